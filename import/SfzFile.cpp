/*
 * Turns SFZ text into a Document of merged regions, and reads key numbers and note names. read()
 * hands the first file to a Reader, which checks and loads it, blanks its comments and goes
 * through it line by line: directives define names or read another file in place, other lines are
 * substituted and split into headers and opcodes. Opcodes collect in one map per header level, and
 * the next header or the end of the input closes an open region by merging those maps. One Reader
 * serves the first file and its includes, so definitions, the current header and the counts behind
 * the limits carry over between them.
 */
#include "SfzFile.h"

#include "platform/QPlatform.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>

namespace SfzFile
{
namespace
{
namespace fs = std::filesystem;

// Unwinds to read() with "file:line: message"; never leaves this file.
struct Invalid
{
    std::string message;
};

// Does not return, so the code after a failed check may rely on the check.
[[noreturn]] void fail(const Location& where, const std::string& what)
{
    throw Invalid{where.text() + ": " + what};
}

// The cast is needed because std::isalnum is undefined for negative values, which bytes above 127
// are where char is signed.
bool isNameChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

// Counts '\r' as space, so trimming a line also drops what a Windows line end leaves after
// std::getline.
bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}

std::string trimmed(std::string_view text)
{
    size_t first = 0, last = text.size();
    while (first < last && isSpace(text[first]))
        ++first;
    while (last > first && isSpace(text[last - 1]))
        --last;
    return std::string(text.substr(first, last - first));
}

// Length of the "<name>" header at pos, or 0 when there is none.
size_t headerLength(std::string_view line, size_t pos)
{
    if (pos >= line.size() || line[pos] != '<')
        return 0;
    size_t end = pos + 1;
    while (end < line.size() && isNameChar(line[end]))
        ++end;
    // "<region>" at 0 stops with end at 7 and answers 8, both brackets included. "<>" and a name
    // without '>' answer 0.
    return end > pos + 1 && end < line.size() && line[end] == '>' ? end + 1 - pos : 0;
}

// True when an opcode ("name=") starts at pos.
bool opcodeStartsAt(std::string_view line, size_t pos)
{
    size_t end = pos;
    while (end < line.size() && isNameChar(line[end]))
        ++end;
    // The '=' must follow the name directly: "lokey =60" is not an opcode.
    return end > pos && end < line.size() && line[end] == '=';
}

// Comments become spaces, line breaks stay, so every line keeps its number.
std::string withoutComments(std::string text, const std::string& file)
{
    int line = 1;
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] == '\n')
            ++line;
        else if (text[i] == '/' && i + 1 < text.size() && text[i + 1] == '/')
        {
            // Stops in front of the line break, which has to survive for the line count.
            while (i < text.size() && text[i] != '\n')
                text[i++] = ' ';
            // Undoes the loop's own step, so the next round sees the line break and counts it.
            --i;
        }
        else if (text[i] == '/' && i + 1 < text.size() && text[i + 1] == '*')
        {
            const auto close = text.find("*/", i + 2);
            if (close == std::string::npos)
                fail({file, line}, "comment '/*' is never closed");
            for (; i < close + 2; ++i)
                if (text[i] == '\n')
                    ++line;
                else
                    text[i] = ' ';
            --i;
        }
    }
    return text;
}

// True when the path, with links and ".." resolved, lies in the (resolved) folder or below it.
bool liesInside(const fs::path& path, const fs::path& resolvedFolder)
{
    const auto resolved = fs::weakly_canonical(path);
    const auto [folderEnd, pathEnd] =
        std::mismatch(resolvedFolder.begin(), resolvedFolder.end(), resolved.begin(), resolved.end());
    // Compares whole path components, not text, so "/a/piano2/x.sfz" is not taken to lie in
    // "/a/piano". The folder itself does not count as inside either.
    return folderEnd == resolvedFolder.end() && pathEnd != resolved.end();
}

// The order is the order of inheritance: finishRegion() lets a later level override an earlier
// one, and header() clears from the named level to the last.
enum Level
{
    control,
    global,
    master,
    group,
    region,
    levelCount
};

std::optional<Level> levelNamed(std::string_view name)
{
    // The index found here is cast to Level, so the names must stand in the order of the enum.
    static constexpr std::array<std::string_view, levelCount> names{"control", "global", "master", "group", "region"};
    const auto found = std::find(names.begin(), names.end(), name);
    if (found == names.end())
        return std::nullopt;
    return static_cast<Level>(found - names.begin());
}

// The state of one read over all its files. Call readFile() for the first file, then finish(), or
// the last region is lost.
class Reader
{
public:
    // Takes the folder from the document, so document.folder must be set before a Reader is made.
    explicit Reader(Document& d) : document(d), resolvedFolder(fs::weakly_canonical(d.folder)) {}

    // Trouble with the file itself is reported at `includedFrom`, the #include line that asked for
    // it.
    void readFile(const fs::path& path, const Location& includedFrom, int depth)
    {
        const auto identity = fs::weakly_canonical(path);
        const auto display = displayName(path);
        // The first file has depth 0, so 16 nested includes pass and the 17th fails.
        if (depth > maxIncludeDepth)
            fail(includedFrom, "includes nest deeper than " + std::to_string(maxIncludeDepth) + " files");
        // Only files still being read are listed: including a file twice in a row is allowed,
        // including it from within itself is not. Resolved paths make a link to an open file count
        // as that file.
        if (std::find(openFiles.begin(), openFiles.end(), identity) != openFiles.end())
            fail(includedFrom, "'" + display + "' includes itself");

        std::error_code problem;
        const auto size = fs::file_size(path, problem);
        if (problem || !fs::is_regular_file(path, problem))
            fail(includedFrom, "cannot read '" + display + "'");
        if (size > maxFileBytes)
            fail(includedFrom, "'" + display + "' is larger than " + std::to_string(maxFileBytes >> 20) + " MB");
        // Depth alone does not bound the work: files that each include the next one twice double
        // the reads at every level, and 16 levels would make 65536 of them at the bottom.
        if (++filesRead > maxIncludes)
            fail(includedFrom, "more than " + std::to_string(maxIncludes) + " includes");
        totalBytes += size;
        if (totalBytes > maxTotalBytes)
            fail(includedFrom,
                 "the includes add up to more than " + std::to_string(maxTotalBytes >> 20) + " MB of text");

        std::string text;
        std::string why;
        const auto name = path.u8string();
        if (!QPlatform::readRegularFile(std::string(name.begin(), name.end()), maxFileBytes, text, why))
            fail(includedFrom, "cannot read '" + display + "': " + why);
        // A UTF-8 byte order mark would otherwise hide the header or directive that starts the
        // first line.
        if (text.rfind("\xEF\xBB\xBF", 0) == 0)
            text.erase(0, 3);

        // Pushed before any line is read, so that an #include further down finds this file among
        // the open ones.
        openFiles.push_back(identity);
        // Done on the whole text before it is split, because a block comment may span lines.
        text = withoutComments(std::move(text), display);
        std::istringstream lines(text);
        std::string line;
        for (int number = 1; std::getline(lines, line); ++number)
            readLine(line, {display, number}, path.parent_path(), depth);
        openFiles.pop_back();
    }

    // No header follows the last region, so it is closed here.
    void finish() { finishRegion(); }

private:
    std::string displayName(const fs::path& path) const
    {
        // Works on the path as written, without resolving links. lexically_relative answers an
        // empty path when there is no relative form, as between two drives; the full path is shown
        // then.
        const auto relative = path.lexically_normal().lexically_relative(document.folder);
        return relative.empty() ? path.generic_string() : relative.generic_string();
    }

    void readLine(const std::string& raw, const Location& where, const fs::path& folder, int depth)
    {
        if (raw.find('\0') != std::string::npos)
            fail(where, "not a text file (it holds a zero byte)");
        const auto line = trimmed(raw);
        if (line.empty())
            return;
        // A #define is handled before substitution, or the "$NAME" it introduces would itself be
        // looked up. Its value is therefore stored as written, and a '$' in it is not expanded
        // later.
        if (line.rfind("#define", 0) == 0)
            return define(line.substr(7), where);
        // The file name is substituted first, so it may contain a $NAME.
        if (line.rfind("#include", 0) == 0)
            return include(substituted(line.substr(8), where), where, folder, depth);
        if (line[0] == '#')
            fail(where, "unknown directive '" + line.substr(0, line.find_first_of(" \t")) + "'");
        readStatements(substituted(line, where), where);
    }

    void define(const std::string& rest, const Location& where)
    {
        const auto text = trimmed(rest);
        size_t nameEnd = 1;
        while (nameEnd < text.size() && isNameChar(text[nameEnd]))
            ++nameEnd;
        // For "$KEY 36" nameEnd is 4, the name "KEY" and the value "36". As the text is trimmed, a
        // space at nameEnd means that a value follows.
        if (text.size() < 2 || text[0] != '$' || nameEnd == 1 || nameEnd == text.size() || !isSpace(text[nameEnd]))
            fail(where, "#define needs '$NAME value'");
        if (nameEnd - 1 > maxDefinedName)
            fail(where, "#define name is longer than " + std::to_string(maxDefinedName) + " characters");
        const auto value = trimmed(std::string_view(text).substr(nameEnd));
        if (value.size() > maxLineBytes)
            fail(where, "#define value is too long");
        // A later definition of the same name replaces this one for the lines read after it, in
        // whichever file they are.
        definitions[text.substr(1, nameEnd - 1)] = value;
    }

    void include(const std::string& rest, const Location& where, const fs::path& folder, int depth)
    {
        const auto text = trimmed(rest);
        if (text.size() < 3 || text.front() != '"' || text.back() != '"')
            fail(where, "#include needs a quoted file name");
        const auto written = text.substr(1, text.size() - 2);
        auto name = written;
        std::replace(name.begin(), name.end(), '\\', '/');
        // An absolute name replaces `folder` altogether here, so the check must be made on the
        // joined path.
        const auto path = folder / fs::path(name);
        if (!liesInside(path, resolvedFolder))
            fail(where, "#include \"" + written.substr(0, 200) + "\" leads outside the instrument's folder");
        readFile(path, where, depth + 1);
    }

    // Replaces each $NAME by its definition: the longest defined name the identifier starts with,
    // so "$KEYc4" finds $KEY when only that is defined.
    std::string substituted(const std::string& line, const Location& where) const
    {
        if (line.find('$') == std::string::npos)
            return line;
        std::string out;
        for (size_t i = 0; i < line.size();)
        {
            if (line[i] != '$')
            {
                out += line[i++];
                continue;
            }
            size_t end = i + 1;
            while (end < line.size() && isNameChar(line[end]))
                ++end;
            auto name = line.substr(i + 1, std::min(end - i - 1, maxDefinedName));
            while (!name.empty() && definitions.find(name) == definitions.end())
                name.pop_back();
            if (name.empty())
                fail(where, "'" + line.substr(i, std::min<size_t>(end - i, 40)) + "' is not defined");
            out += definitions.at(name);
            // Skips only the '$' and the part that matched: with $KEY defined as 36, "$KEYc4"
            // becomes "36c4".
            i += 1 + name.size();
            // Checked after every replacement, not at the end, so the text outgrows the limit by
            // one value at most.
            if (out.size() > maxLineBytes)
                fail(where, "line is longer than " + std::to_string(maxLineBytes >> 20) + " MB after substitution");
        }
        return out;
    }

    // Headers and opcodes. An opcode's value runs to the next opcode or header on the line, so
    // sample names may hold spaces: "sample=My Piano C4.wav lokey=60".
    void readStatements(std::string_view line, const Location& where)
    {
        size_t pos = 0;
        while (pos < line.size())
        {
            if (isSpace(line[pos]))
            {
                ++pos;
                continue;
            }
            if (const auto length = headerLength(line, pos))
            {
                header(line.substr(pos + 1, length - 2), where);
                pos += length;
                continue;
            }
            if (line[pos] == '<')
                fail(where, "header '" + std::string(line.substr(pos, 40)) + "' is not closed with '>'");
            if (!opcodeStartsAt(line, pos))
                fail(where, "expected opcode=value at '" + trimmed(line.substr(pos, 40)) + "'");

            const auto equals = line.find('=', pos);
            auto next = equals + 1;
            // A header ends the value anywhere, an opcode only after a space. So "sample=a=b.wav"
            // keeps "a=b.wav" whole, while "sample=a.wav lokey=60" ends before lokey.
            while (next < line.size()
                   && !(headerLength(line, next) != 0 || (isSpace(line[next - 1]) && opcodeStartsAt(line, next))))
                ++next;
            const std::string name(line.substr(pos, equals - pos));
            const auto value = trimmed(line.substr(equals + 1, next - equals - 1));
            // Also met by "sample= lokey=60", where the next opcode starts at once.
            if (value.empty())
                fail(where, "opcode '" + name + "' has no value");
            opcode(name, value, where);
            pos = next;
        }
    }

    void header(std::string_view name, const Location& where)
    {
        // Must come first: the lines below clear the levels and change the group number that the
        // open region still needs.
        finishRegion();
        const auto found = levelNamed(name);
        if (!found)
        {
            // The levels stay as they are, so a <region> after an unknown header still inherits
            // from the group before it.
            current = std::nullopt;
            ignoring = true;
            warnOnce("<" + std::string(name) + ">", where,
                     "unsupported header '<" + std::string(name) + ">', its opcodes are ignored");
            return;
        }
        ignoring = false;
        current = *found;
        // A new <group> drops the opcodes of the last group and region but keeps <global> and
        // <master>; a <control> clears every level.
        for (int level = *found; level < levelCount; ++level)
            levels[static_cast<size_t>(level)].clear();
        // Numbers count up over the whole document and are not reused. A header above <group> ends
        // the group, so regions right after it get 0.
        if (*found == group)
            groupHeader = ++groupHeaders;
        else if (*found < group)
            groupHeader = 0;
        if (*found == region)
        {
            if (document.regions.size() >= maxRegions)
                fail(where, "more than " + std::to_string(maxRegions) + " regions");
            // Only marks the region as open. It is built in finishRegion(), once its own opcodes
            // are known.
            regionOpen = true;
            regionWhere = where;
        }
    }

    void opcode(const std::string& name, const std::string& value, const Location& where)
    {
        if (ignoring)
            return;
        if (!current)
        {
            warnOnce("opcode outside header", where, "opcodes before the first header are ignored");
            return;
        }
        static const std::map<std::string, std::string, std::less<>> oldSpellings{
            {"loopstart", "loop_start"}, {"loopend", "loop_end"}, {"loopmode", "loop_mode"}};
        const auto old = oldSpellings.find(name);
        const auto& canonical = old != oldSpellings.end() ? old->second : name;
        if (usedNames.insert(canonical).second)
            document.firstUses.emplace_back(canonical, where);

        auto& opcodes = levels[static_cast<size_t>(*current)];
        // The last one written on a level wins. So "key=60 lokey=50" gives lokey 50, and "lokey=50
        // key=60" gives 60.
        opcodes[canonical] = {value, where};
        if (canonical == "key")
            for (const char* implied : {"lokey", "hikey", "pitch_keycenter"})
                opcodes[implied] = {value, where};
    }

    void finishRegion()
    {
        if (!regionOpen)
            return;
        regionOpen = false;
        Region made;
        made.where = regionWhere;
        made.groupHeader = groupHeader;
        // Goes from <control> to <region>, so the assignment lets the nearer level win.
        for (const auto& level : levels)
            for (const auto& [name, value] : level)
                made.opcodes[name] = value;
        // Inherited opcodes count again for every region: 1000 opcodes in a group over 5000
        // regions make 5000000 copies, from only a short text.
        regionOpcodes += made.opcodes.size();
        if (regionOpcodes > maxRegionOpcodes)
            fail(made.where, "the regions hold more than " + std::to_string(maxRegionOpcodes) + " opcodes");
        document.regions.push_back(std::move(made));
    }

    // `key` decides what counts as the same warning; only the first place is named.
    void warnOnce(const std::string& key, const Location& where, const std::string& message)
    {
        if (warned.insert(key).second)
            document.warnings.push_back(where.text() + ": " + message);
    }

    Document& document;
    const fs::path resolvedFolder;  // the first file's folder, links and ".." resolved
    std::map<std::string, std::string, std::less<>> definitions;
    std::array<Opcodes, levelCount> levels;
    // Empty before the first header and under an unknown one.
    std::optional<Level> current;
    bool ignoring = false;
    bool regionOpen = false;
    Location regionWhere;
    // groupHeaders counts the <group> headers so far; groupHeader is the number the open region
    // gets.
    int groupHeaders = 0;
    int groupHeader = 0;
    std::vector<fs::path> openFiles;
    std::uintmax_t totalBytes = 0;
    int filesRead = 0;
    size_t regionOpcodes = 0;
    std::set<std::string, std::less<>> usedNames;
    std::set<std::string, std::less<>> warned;
};
}  // namespace

// On failure the regions are dropped, while first uses and warnings gathered so far stay in the
// document.
bool read(const std::filesystem::path& file, Document& document, std::string& error)
{
    document = {};
    // Made absolute so that a bare "piano.sfz" has a parent folder too.
    const auto absolute = std::filesystem::absolute(file).lexically_normal();
    document.folder = absolute.parent_path();
    try
    {
        Reader reader(document);
        reader.readFile(absolute, {absolute.filename().generic_string(), 0}, 0);
        reader.finish();
    }
    catch (const Invalid& invalid)
    {
        error = invalid.message;
        document.regions.clear();
        return false;
    }
    catch (const std::exception& e)  // a file system failure while resolving a path
    {
        error = file.generic_string() + ": " + e.what();
        document.regions.clear();
        return false;
    }
    return true;
}

// A leading letter means a note name, anything else a number. `key` is written only on success.
bool parseKey(const std::string& text, int& key)
{
    static constexpr std::array<int, 7> pitchClass{9, 11, 0, 2, 4, 5, 7};  // a b c d e f g
    int value = 0;
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    if (!text.empty() && std::isalpha(static_cast<unsigned char>(text[0])))
    {
        const auto letter = std::tolower(static_cast<unsigned char>(text[0]));
        if (letter < 'a' || letter > 'g')
            return false;
        // May leave 0 to 11 after a sharp or flat: "cb4" gives -1, and 5 * 12 - 1 = 59, the b
        // below c4.
        int semitone = pitchClass[static_cast<size_t>(letter - 'a')];
        ++begin;
        if (begin < end && *begin == '#')
            ++semitone, ++begin;
        else if (begin < end && *begin == 'b')
            --semitone, ++begin;
        int octave = 0;
        const auto [stop, problem] = std::from_chars(begin, end, octave);
        if (problem != std::errc() || stop != end || octave < -1 || octave > 9)
            return false;
        value = (octave + 1) * 12 + semitone;  // c4 is 60
    }
    else
    {
        const auto [stop, problem] = std::from_chars(begin, end, value);
        if (problem != std::errc() || stop != end)
            return false;
    }
    // Needed for names as well: "g9" is 127, but "g#9" comes to 128.
    if (value < -1 || value > 127)
        return false;
    key = value;
    return true;
}
}  // namespace SfzFile
