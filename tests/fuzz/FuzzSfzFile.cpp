// libFuzzer entry: any bytes as an SFZ instrument with the files it includes. The input is split at
// lines "//> NAME": the part before the first such line is the instrument (main.sfz), each later
// part the file NAME in the instrument's folder (a plain relative name; others are dropped). The
// folder lives in a scratch folder of this process, beside a file the reader must never open:
// includes stay inside the instrument's folder. Besides what the sanitizers catch, the reader's
// promises are checked: every location it reports lies in the folder, and on success the regions
// fit the limits.

#include "SfzFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace
{
namespace fs = std::filesystem;

void check(bool condition)
{
    if (!condition)
        std::abort();
}

// What the forbidden files hold: an opcode, which the reader would report with its file's place.
constexpr std::string_view forbiddenOpcode = "outside_only_opcode";

// scratch/outside.sfz (never to be read) and scratch/instrument/ with main.sfz and a subfolder,
// made once per process and removed when it ends normally.
struct Scratch
{
    fs::path root;
    fs::path folder;

    Scratch()
    {
        const char* base = std::getenv("TMPDIR");
        if (base == nullptr)
            base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        std::string pattern = std::string(base) + "/fuzz-sfz-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr)
            std::abort();
        root = pattern;
        folder = root / "instrument";
        fs::create_directories(folder / "common");
        std::ofstream(root / "outside.sfz") << "<region> " << forbiddenOpcode << "=1 sample=outside.wav\n";
        std::ofstream(root / "outside.txt") << "<region> " << forbiddenOpcode << "=2\n";
    }
    ~Scratch()
    {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
};

// A name an input part may be written under: relative, without "..", of plain characters.
bool isPlainName(std::string_view name)
{
    if (name.empty() || name.size() > 64 || name.front() == '/' || name.find("..") != std::string_view::npos)
        return false;
    for (const char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.' || c == '/'))
            return false;
    return name.back() != '/';
}

struct Part
{
    std::string name;
    std::string text;
};

std::vector<Part> partsOf(std::string_view input)
{
    constexpr std::string_view marker = "//> ";
    std::vector<Part> parts{{"main.sfz", {}}};
    size_t pos = 0;
    while (pos <= input.size())
    {
        const size_t end = std::min(input.find('\n', pos), input.size());
        const std::string_view line = input.substr(pos, end - pos);
        if (line.substr(0, marker.size()) == marker)
            parts.push_back({std::string(line.substr(marker.size())), {}});
        else
        {
            parts.back().text.append(line);
            if (end < input.size())
                parts.back().text.push_back('\n');
        }
        pos = end + 1;
    }
    return parts;
}

bool isInside(const std::string& locationFile)
{
    return !locationFile.empty() && locationFile.front() != '/' && locationFile.rfind("..", 0) != 0;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const Scratch scratch;
    const auto parts = partsOf(std::string_view(reinterpret_cast<const char*>(data), size));
    std::vector<fs::path> written;
    for (const auto& part : parts)
    {
        if (!isPlainName(part.name))
            continue;
        const auto path = scratch.folder / part.name;
        std::error_code problem;
        fs::create_directories(path.parent_path(), problem);
        std::ofstream out(path, std::ios::binary);
        if (!out)
            continue;
        out.write(part.text.data(), static_cast<std::streamsize>(part.text.size()));
        written.push_back(path);
    }

    SfzFile::Document document;
    std::string error;
    const bool read = SfzFile::read(scratch.folder / "main.sfz", document, error);

    // The forbidden file's opcode is reported with that file's place, outside the folder.
    for (const auto& [name, where] : document.firstUses)
        check(isInside(where.file));
    // A file system failure names the instrument by its full path; anything else by its place.
    const auto failedAt = error.substr(0, error.find(':'));
    check(error.empty() || isInside(failedAt) || failedAt == (scratch.folder / "main.sfz").generic_string());
    if (read)
    {
        check(error.empty());
        check(document.regions.size() <= SfzFile::maxRegions);
        for (const auto& region : document.regions)
        {
            check(isInside(region.where.file));
            for (const auto& [name, value] : region.opcodes)
                check(isInside(value.where.file) && value.text.size() <= SfzFile::maxLineBytes);
        }
    }
    else
        check(!error.empty() && document.regions.empty());

    // The next input starts from the fixed folder again.
    std::error_code ignored;
    for (const auto& path : written)
        fs::remove(path, ignored);
    for (const auto& entry : fs::directory_iterator(scratch.folder, ignored))
        if (entry.path().filename() != "common")
            fs::remove_all(entry.path(), ignored);
    return 0;
}
