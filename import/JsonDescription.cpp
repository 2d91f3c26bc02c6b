#include "JsonDescription.h"

#include "FileText.h"

#include "LayoutReader.h"
#include "PictureDecoder.h"
#include "PictureText.h"
#include "SampleName.h"
#include "SettingsFields.h"
#include "format/QDefaultLayout.h"
#include "instrument/QZone.h"
#include "platform/QPlatform.h"
#include "sound/QWaveFile.h"

#include <nlohmann/json.hpp>

#include <iterator>

namespace JsonDescription
{
namespace
{
using SettingsFields::Field;
using SettingsFields::Kind;
using Json = nlohmann::json;

// Thrown inside this file only, to unwind to fromJson with the culprit's path.
struct Invalid
{
    std::string message;
};

// Does not return, so callers go on after a failed check without a return of their own, as
// zoneFromJson does when it uses a pointer it has just tested for null.
[[noreturn]] void fail(const juce::String& path, const juce::String& what)
{
    throw Invalid{(path + ": " + what).toStdString()};
}

juce::String textOf(const Json& v, const juce::String& path)
{
    if (!v.is_string())
        fail(path, "expected a string");
    const auto& text = v.get_ref<const std::string&>();
    // JSON lets a string hold U+0000 (as \u0000); a file name or a name stored in the instrument
    // would end there.
    if (text.find('\0') != std::string::npos)
        fail(path, "a string holds the character U+0000");
    return juce::String::fromUTF8(text.data(), static_cast<int>(text.size()));
}

// Pads to eight digits so that the alpha part is always written: 255 gives "#000000FF" and -1
// gives "#FFFFFFFF". colourValue reads this form back.
juce::String colourText(int32_t colour)
{
    return "#" + juce::String::toHexString(static_cast<juce::uint32>(colour)).paddedLeft('0', 8).toUpperCase();
}

double colourValue(const Json& v, const juce::String& path)
{
    if (v.is_number())
        return v.get<double>();
    const auto text = textOf(v, path);
    const auto digits = text.startsWithChar('#') ? text.substring(1) : text;
    if (digits.length() < 1 || digits.length() > 8 || !digits.containsOnly("0123456789abcdefABCDEF"))
        fail(path, "expected a colour as \"#AARRGGBB\" or a number");
    return static_cast<double>(static_cast<juce::uint32>(digits.getHexValue64()));
}

// Writes one named field from JSON into a record, checking type and range.
void applyField(const Field& field, const Json& value, const juce::String& path, void* record)
{
    double number = 0;
    if (field.kind == Kind::Enum && value.is_string())
    {
        const auto found = SettingsFields::enumValue(field, value.get_ref<const std::string&>());
        if (!found)
        {
            juce::StringArray names;
            for (const auto* name : field.enumNames)
                names.add(name);
            fail(path, "unknown value \"" + textOf(value, path) + "\" (one of " + names.joinIntoString(", ") + ")");
        }
        number = *found;
    }
    else if (field.kind == Kind::Flag && value.is_boolean())
        number = value.get<bool>() ? 1 : 0;
    else if (std::string_view(field.name) == "colour")
        number = colourValue(value, path);
    else if (value.is_number())
        number = value.get<double>();
    else
        fail(path, "expected a number");

    if (field.kind != Kind::Float && number != std::floor(number))
        fail(path, "expected a whole number");
    if (!(number >= field.minimum && number <= field.maximum))
        fail(path, "value " + juce::String(number) + " is outside " + juce::String(field.minimum) + " to "
                       + juce::String(field.maximum));

    SettingsFields::write(field, record, number);
}

// Applies every property of a JSON object: the special keys go to onSpecial, the rest must be
// fields of the record.
template <typename OnSpecial>
void applyObject(const Json& object, const juce::String& path, std::span<const Field> fields, void* record,
                 std::initializer_list<const char*> specialKeys, OnSpecial&& onSpecial)
{
    if (!object.is_object())
        fail(path, "expected an object");

    for (const auto& [key, value] : object.get_ref<const Json::object_t&>())
    {
        const auto keyPath = path + "." + juce::String::fromUTF8(key.data(), static_cast<int>(key.size()));
        if (std::find(specialKeys.begin(), specialKeys.end(), key) != specialKeys.end())
            onSpecial(key, value, keyPath);
        else if (const auto* field = SettingsFields::find(fields, key))
            applyField(*field, value, keyPath, record);
        else
            fail(keyPath, "unknown key");
    }
}

juce::File existingFile(const juce::File& folder, const Json& value, const juce::String& path)
{
    const auto name = textOf(value, path);
    const auto file = folder.getChildFile(name);
    if (!file.existsAsFile())
        fail(path, "no such file: " + file.getFullPathName());
    return file;
}

// The whole of the file a description names, read only when it is a regular file of at most
// maxBytes.
std::string namedFileText(const juce::File& folder, const Json& value, const juce::String& path, uint64_t maxBytes)
{
    std::string contents;
    std::string error;
    if (!JsonDescription::readNamedFile(existingFile(folder, value, path), maxBytes, contents, error))
        fail(path, error);
    return contents;
}

QZoneDescription zoneFromJson(const Json& json, const juce::String& path, const juce::File& descriptionFolder,
                              const juce::File& instrumentFolder)
{
    if (!json.is_object())
        fail(path, "expected an object");
    if (!json.contains("sample"))
        fail(path + ".sample", "missing: every zone names its WAV file");

    const auto wav = existingFile(descriptionFolder, json.at("sample"), path + ".sample");

    QZoneDescription zone;
    zone.samplePath = wav.getFullPathName().toStdString();
    zone.sampleName = sampleNameFor(wav, instrumentFolder);

    QWaveFile sound;
    if (!sound.open(zone.samplePath, nullptr, 0))
        fail(path + ".sample", "not a readable WAV file (integer PCM, one or two channels): " + wav.getFullPathName());
    zone.settings = QZone::soundDefaults(sound);
    const auto frames = sound.frameCount();
    sound.close();

    applyObject(json, path, SettingsFields::zoneFields(), &zone.settings, {"sample"},
                [](const std::string&, const Json&, const juce::String&) {});

    for (const char* name : {"start", "end", "loopStart", "loopEnd"})
    {
        const auto* field = SettingsFields::find(SettingsFields::zoneFields(), name);
        if (SettingsFields::read(*field, &zone.settings) >= static_cast<double>(frames))
            fail(path + "." + name, "beyond the last frame of the sample (" + juce::String(frames - 1) + ")");
    }
    return zone;
}

QGroupDescription groupFromJson(const Json& json, const juce::String& path, int index,
                                const juce::File& descriptionFolder, const juce::File& instrumentFolder)
{
    QGroupDescription group;
    group.name = "Group " + std::to_string(index + 1);
    applyObject(json, path, SettingsFields::groupFields(), &group.settings, {"name", "zones"},
                [&](const std::string& key, const Json& value, const juce::String& keyPath)
                {
                    if (key == "name")
                        group.name = textOf(value, keyPath).toStdString();
                    else if (!value.is_array())
                        fail(keyPath, "expected an array of zones");
                    else
                        for (size_t z = 0; z < value.size(); ++z)
                            group.zones.push_back(zoneFromJson(value[z], keyPath + "[" + juce::String(z) + "]",
                                                               descriptionFolder, instrumentFolder));
                });
    return group;
}

// A picture for the layout's store, from the description's "images" list.
struct StorePicture
{
    int number = 0;
    juce::MemoryBlock bytes;
};

std::vector<StorePicture> picturesFromJson(const Json& json, const juce::String& path,
                                           const juce::File& descriptionFolder)
{
    if (!json.is_array())
        fail(path, "expected an array of pictures");
    std::vector<StorePicture> pictures;
    // One decoder for all, as the panel decodes one layout's store: together they must fit its
    // budget too.
    PictureDecoder decoder;
    for (size_t i = 0; i < json.size(); ++i)
    {
        const auto entryPath = path + "[" + juce::String(i) + "]";
        const auto& entry = json[i];
        if (!entry.is_object())
            fail(entryPath, "expected an object with \"number\" and \"file\"");
        for (const auto& [key, value] : entry.get_ref<const Json::object_t&>())
            if (key != "number" && key != "file")
                fail(entryPath + "." + juce::String::fromUTF8(key.data(), static_cast<int>(key.size())), "unknown key");
        if (!entry.contains("number"))
            fail(entryPath + ".number", "missing");
        if (!entry.contains("file"))
            fail(entryPath + ".file", "missing");

        const auto& number = entry.at("number");
        const double value = number.is_number() ? number.get<double>() : -1.0;
        if (!(value >= 0.0 && value <= std::numeric_limits<int>::max()) || value != std::floor(value))
            fail(entryPath + ".number", "expected a whole number from 0 to 2147483647");
        StorePicture picture;
        picture.number = static_cast<int>(value);
        for (const auto& earlier : pictures)
            if (earlier.number == picture.number)
                fail(entryPath + ".number", "picture " + juce::String(picture.number) + " is given twice");

        const std::string bytes =
            namedFileText(descriptionFolder, entry.at("file"), entryPath + ".file", maxPictureBytes);
        picture.bytes.replaceAll(bytes.data(), bytes.size());
        if (!decoder.decode(picture.bytes.getData(), picture.bytes.getSize()).isValid())
            fail(entryPath + ".file", "not a picture the panel can show (a PNG, JPEG or GIF file of at most "
                                          + juce::String(PictureDecoder::maximumPixels) + " pixels, "
                                          + juce::String(PictureDecoder::maximumTotalPixels)
                                          + " for all pictures together)");
        pictures.push_back(std::move(picture));
    }
    return pictures;
}

// The layout with a picture store holding the pictures put first under its root, so every
// control finds them (and finds them before any of the same number the layout holds itself).
std::string withPictures(juce::XmlElement& root, const std::vector<StorePicture>& pictures)
{
    // The root takes ownership of this element when it is inserted below, so it is not deleted
    // here. The tree passed in is changed, not copied.
    auto* store = new juce::XmlElement("images");
    for (const auto& picture : pictures)
    {
        // Each picture is one child element named by its number, with the encoded bytes as its
        // text: picture 12 becomes an element called 12.
        auto* element = store->createNewChildElement(juce::String(picture.number));
        element->addTextElement(PictureText::encode(picture.bytes.getData(), picture.bytes.getSize()));
    }
    root.insertChildElement(store, 0);
    juce::XmlElement::TextFormat format;
    // JUCE ends lines with a carriage return and a line feed unless told otherwise; this keeps
    // plain line feeds.
    format.newLineChars = "\n";
    return root.toString(format).toStdString();
}

// The counterpart of applyField: each form written here is one that it reads. Flags go out as 0 or
// 1, which it takes as numbers.
void putFields(juce::DynamicObject& object, std::span<const Field> fields, const void* record)
{
    for (const auto& field : fields)
    {
        const double value = SettingsFields::read(field, record);
        // Tested before the kind, as in applyField, because colours are told apart by field name
        // and would otherwise be written as plain integers.
        if (std::string_view(field.name) == "colour")
            object.setProperty("colour", colourText(static_cast<int32_t>(value)));
        else if (field.kind == Kind::Enum)
        {
            // A stored value with no name is written as its number, so nothing is lost for a
            // record holding an unlisted value.
            const auto name = SettingsFields::enumName(field, static_cast<int>(value));
            object.setProperty(field.name, name ? juce::var(juce::String(*name)) : juce::var(static_cast<int>(value)));
        }
        else if (field.kind == Kind::Float)
            object.setProperty(field.name, value);
        else
            object.setProperty(field.name, static_cast<juce::int64>(value));
    }
}

// The description's bytes as the parser reads them, one at a time, keeping how far it has read
// where parse sees it: a refusal made while parsing (a nest too deep) is then placed in the text
// as the parser places its own errors.
class ReadingPoint
{
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    ReadingPoint(const char* byte, const char** readUpTo) : at(byte), readTo(readUpTo) {}

    reference operator*() const { return *at; }
    ReadingPoint& operator++()
    {
        *readTo = ++at;
        return *this;
    }
    ReadingPoint operator++(int)
    {
        auto before = *this;
        ++*this;
        return before;
    }
    bool operator==(const ReadingPoint& other) const { return at == other.at; }

private:
    const char* at;
    const char** readTo;
};

// Builds the parsed value as nlohmann's own builder does, but opens no level beyond maxNesting.
// The parser and the value's destructor keep their levels on heap stacks, but copying, comparing
// or printing a value recurses as deep as it is nested, and no description needs more than a few
// levels. Keeps the parser's first error.
class BoundedBuilder : public nlohmann::detail::json_sax_dom_parser<Json>
{
    using Builder = nlohmann::detail::json_sax_dom_parser<Json>;

public:
    explicit BoundedBuilder(Json& result) : Builder(result, false) {}

    bool start_object(std::size_t size) { return enter() && Builder::start_object(size); }
    bool end_object()
    {
        --depth;
        return Builder::end_object();
    }
    bool start_array(std::size_t size) { return enter() && Builder::start_array(size); }
    bool end_array()
    {
        --depth;
        return Builder::end_array();
    }

    template <class Exception>
    bool parse_error(std::size_t bytesRead, const std::string& lastRead, const Exception& exception)
    {
        errorBytesRead = bytesRead;
        message = errorText(exception, lastRead);
        return false;
    }

    bool tooDeep = false;
    std::size_t errorBytesRead = 0;  // the parser's count, the byte it refused included
    std::string message;

private:
    bool enter()
    {
        if (++depth <= maxNesting)
            return true;
        tooDeep = true;
        message = "nested deeper than " + std::to_string(maxNesting) + " levels";
        return false;
    }

    // The parser's message without its own prefix ("[json.exception.parse_error.101] parse error
    // at line 1, column 9: ", a column in bytes) and without the text it last read, which may be
    // as long as the description and need not be UTF-8; the line and column put before it point
    // there.
    template <class Exception>
    static std::string errorText(const Exception& exception, const std::string& lastRead)
    {
        constexpr int numberOverflow = 406;
        if (exception.id == numberOverflow)
            return "a number beyond the range of a double (about 1.8e308)";
        std::string_view what = exception.what();
        if (const auto end = what.find("] "); end != std::string_view::npos)
            what.remove_prefix(end + 2);
        if (const auto colon = what.find(": "); what.starts_with("parse error") && colon != std::string_view::npos)
            what.remove_prefix(colon + 2);
        std::string text(what);
        const auto lastReadText = "; last read: '" + lastRead + "'";
        if (const auto at = text.find(lastReadText); at != std::string::npos)
            text.erase(at, lastReadText.size());
        return text;
    }

    int depth = 0;
};

// "line:column" (from 1, the column in characters) of the last of the first bytesRead bytes,
// where the parser stopped; bytesRead is one beyond the text when it stopped at its end.
std::string placeOf(std::string_view text, std::size_t bytesRead)
{
    const auto before = text.substr(0, std::min(bytesRead > 0 ? bytesRead - 1 : 0, text.size()));
    const auto lineStart = before.rfind('\n');
    const auto lastLine = lineStart == std::string_view::npos ? before : before.substr(lineStart + 1);
    const auto line = 1 + std::count(before.begin(), before.end(), '\n');
    // Every byte but a UTF-8 continuation byte starts a character.
    const auto column = 1
                        + std::count_if(lastLine.begin(), lastLine.end(),
                                        [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
    return std::to_string(line) + ":" + std::to_string(column);
}
}  // namespace

bool parse(std::string_view text, Json& json, std::string& error)
{
    const char* readTo = text.data();
    BoundedBuilder builder(json);
    if (Json::sax_parse(ReadingPoint(text.data(), &readTo), ReadingPoint(text.data() + text.size(), &readTo), &builder))
        return true;

    json = nullptr;  // what was built up to the error
    // The parser has read a nest's opening bracket, and nothing after it, when the builder refuses
    // to open it.
    const auto bytesRead = builder.tooDeep ? static_cast<std::size_t>(readTo - text.data()) : builder.errorBytesRead;
    error = placeOf(text, bytesRead) + ": error: " + builder.message;
    return false;
}

bool fromJson(const Json& json, const juce::File& descriptionFolder, const juce::File& instrumentFolder,
              QInstrumentDescription& description, std::string& error)
{
    description = {};
    description.name = "Untitled";
    description.company = "Quorvik";
    description.layout = defaultLayoutText;

    try
    {
        bool layoutGiven = false;
        std::vector<StorePicture> pictures;
        applyObject(
            json, "$", SettingsFields::instrumentFields(), &description.settings,
            {"name", "company", "auxText", "background", "layout", "images", "groups"},
            [&](const std::string& key, const Json& value, const juce::String& path)
            {
                if (key == "name")
                    description.name = textOf(value, path).toStdString();
                else if (key == "company")
                    description.company = textOf(value, path).toStdString();
                else if (key == "auxText")
                    description.auxText = textOf(value, path).toStdString();
                else if (key == "background")
                {
                    const std::string bytes = namedFileText(descriptionFolder, value, path, maxPictureBytes);
                    description.image.assign(bytes.begin(), bytes.end());
                }
                else if (key == "layout")
                {
                    // Read as the framework reads text files: UTF-8, or UTF-16 by its mark.
                    const std::string bytes = namedFileText(descriptionFolder, value, path, maxLayoutBytes);
                    description.layout =
                        juce::String::createStringFromData(bytes.data(), static_cast<int>(bytes.size())).toStdString();
                    layoutGiven = true;
                }
                else if (key == "images")
                    pictures = picturesFromJson(value, path, descriptionFolder);
                else if (!value.is_array())
                    fail(path, "expected an array of groups");
                else
                    for (size_t g = 0; g < value.size(); ++g)
                        description.groups.push_back(groupFromJson(value[g], path + "[" + juce::String(g) + "]",
                                                                   static_cast<int>(g), descriptionFolder,
                                                                   instrumentFolder));
            });

        // A layout that the panel could not read fails here, where its maker can mend it.
        if (layoutGiven || !pictures.empty())
        {
            const auto document = LayoutReader::parse(description.layout);
            if (document.root == nullptr)
                fail("$.layout", document.errorTitle + ": " + document.errorMessage);
            if (!pictures.empty())
                description.layout = withPictures(*document.root, pictures);
        }
    }
    catch (const Invalid& invalid)
    {
        error = invalid.message;
        return false;
    }
    return true;
}

juce::var toJson(const QInstrumentDescription& description)
{
    auto* root = new juce::DynamicObject();
    juce::var result(root);
    root->setProperty("name", FileText::toString(description.name));
    root->setProperty("company", FileText::toString(description.company));
    if (!description.auxText.empty())
        root->setProperty("auxText", FileText::toString(description.auxText));
    putFields(*root, SettingsFields::instrumentFields(), &description.settings);

    juce::Array<juce::var> groups;
    for (const auto& group : description.groups)
    {
        auto* g = new juce::DynamicObject();
        g->setProperty("name", FileText::toString(group.name));
        putFields(*g, SettingsFields::groupFields(), &group.settings);

        juce::Array<juce::var> zones;
        for (const auto& zone : group.zones)
        {
            auto* z = new juce::DynamicObject();
            z->setProperty("sample", FileText::toString(zone.sampleName).replaceCharacter('\\', '/'));
            putFields(*z, SettingsFields::zoneFields(), &zone.settings);
            zones.add(juce::var(z));
        }
        g->setProperty("zones", zones);
        groups.add(juce::var(g));
    }
    root->setProperty("groups", groups);
    return result;
}
}  // namespace JsonDescription

bool JsonDescription::readNamedFile(const juce::File& file, uint64_t maxBytes, std::string& contents,
                                    std::string& error)
{
    std::string why;
    if (QPlatform::readRegularFile(file.getFullPathName().toStdString(), maxBytes, contents, why))
        return true;
    error = why + ": " + file.getFullPathName().toStdString();
    return false;
}
