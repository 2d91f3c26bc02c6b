// libFuzzer entry: any bytes as a JSON description, turned into an instrument the way qse-build
// does it (parse, build the description, write the instrument file), inside a scratch folder of
// this process. The folder holds the description's neighbours a description may name: sine.wav,
// a picture (picture.png) and a layout (layout.xml); instruments are written to its "out" folder
// (embedded when the input's length is odd). Besides what the sanitizers catch, a description that
// builds must write, and the file must read back with its groups and zones.

#include "JsonDescription.h"
#include "WavFixture.h"
#include "format/QInstrumentWriter.h"
#include "instrument/QInstrument.h"

#include <juce_graphics/juce_graphics.h>
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unistd.h>

namespace
{
void check(bool condition)
{
    if (!condition)
        std::abort();
}

struct Scratch
{
    juce::File root;
    juce::File out;

    Scratch()
    {
        const char* base = std::getenv("TMPDIR");
        if (base == nullptr)
            base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        std::string pattern = std::string(base) + "/fuzz-json-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr)
            std::abort();
        root = juce::File(pattern);
        out = root.getChildFile("out");
        out.createDirectory();

        wavfixture::WavSpec sine;
        sine.channels = 1;
        sine.frames = 64;
        sine.sample = [](uint64_t frame, int) { return static_cast<int64_t>(frame % 16) * 1000 - 8000; };
        sine.unityNote = 60;
        sine.loops = {{8, 40}};
        wavfixture::writeFile(root.getChildFile("sine.wav").getFullPathName().toStdString(),
                              wavfixture::buildWav(sine));
        juce::Image picture(juce::Image::ARGB, 4, 3, true);
        picture.setPixelAt(1, 1, juce::Colours::red);
        juce::MemoryOutputStream png;
        juce::PNGImageFormat().writeImageToStream(picture, png);
        root.getChildFile("picture.png").replaceWithData(png.getData(), png.getDataSize());
        root.getChildFile("layout.xml").replaceWithText("<Player/>");
    }
    ~Scratch() { root.deleteRecursively(); }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const Scratch scratch;

    nlohmann::json json;
    std::string error;
    if (!JsonDescription::parse(std::string_view(reinterpret_cast<const char*>(data), size), json, error))
    {
        check(!error.empty());
        return 0;
    }

    QInstrumentDescription description;
    if (!JsonDescription::fromJson(json, scratch.root, scratch.out, description, error))
    {
        check(!error.empty());
        return 0;
    }

    const auto target = scratch.out.getChildFile("built.qse").getFullPathName().toStdString();
    if (!writeInstrument(description, target, size % 2 == 1, error))
    {
        check(!error.empty());
        return 0;
    }

    static QInstrument instrument;
    instrument.setSuspended(true);
    check(instrument.loadFile(target, QInstrument::LoadPurpose::inspect));
    check(instrument.groupCount() == static_cast<int>(description.groups.size()));
    for (int g = 0; g < instrument.groupCount(); ++g)
        check(instrument.groupAt(g)->zoneCount()
              == static_cast<int>(description.groups[static_cast<size_t>(g)].zones.size()));
    return 0;
}
