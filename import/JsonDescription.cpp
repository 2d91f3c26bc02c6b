#include "JsonDescription.h"

#include "LayoutReader.h"
#include "PictureDecoder.h"
#include "PictureText.h"
#include "SampleName.h"
#include "SettingsFields.h"
#include "format/QDefaultLayout.h"
#include "instrument/QZone.h"
#include "platform/QPlatform.h"
#include "sound/QWaveFile.h"

#include <bit>

namespace JsonDescription
{
namespace
{
using SettingsFields::Field;
using SettingsFields::Kind;

// Thrown inside this file only, to unwind to fromJson with the culprit's path.
struct Invalid
{
    std::string message;
};

[[noreturn]] void fail(const juce::String& path, const juce::String& what)
{
    throw Invalid{(path + ": " + what).toStdString()};
}

bool isNumber(const juce::var& v)
{
    return v.isInt() || v.isInt64() || v.isDouble();
}

juce::String textOf(const juce::var& v, const juce::String& path)
{
    if (!v.isString())
        fail(path, "expected a string");
    return v.toString();
}

juce::String colourText(int32_t colour)
{
    return "#" + juce::String::toHexString(static_cast<juce::uint32>(colour)).paddedLeft('0', 8).toUpperCase();
}

double colourValue(const juce::var& v, const juce::String& path)
{
    if (isNumber(v))
        return static_cast<double>(v);
    const auto text = textOf(v, path);
    const auto digits = text.startsWithChar('#') ? text.substring(1) : text;
    if (digits.length() < 1 || digits.length() > 8 || !digits.containsOnly("0123456789abcdefABCDEF"))
        fail(path, "expected a colour as \"#AARRGGBB\" or a number");
    return static_cast<double>(static_cast<juce::uint32>(digits.getHexValue64()));
}

// Writes one named field from JSON into a record, checking type and range.
void applyField(const Field& field, const juce::var& value, const juce::String& path, void* record)
{
    double number = 0;
    if (field.kind == Kind::Enum && value.isString())
    {
        const auto found = SettingsFields::enumValue(field, value.toString().toStdString());
        if (!found)
        {
            juce::StringArray names;
            for (const auto* name : field.enumNames)
                names.add(name);
            fail(path, "unknown value \"" + value.toString() + "\" (one of " + names.joinIntoString(", ") + ")");
        }
        number = *found;
    }
    else if (field.kind == Kind::Flag && value.isBool())
        number = static_cast<bool>(value) ? 1 : 0;
    else if (std::string_view(field.name) == "colour")
        number = colourValue(value, path);
    else if (isNumber(value))
        number = static_cast<double>(value);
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
void applyObject(const juce::var& object, const juce::String& path, std::span<const Field> fields, void* record,
                 std::initializer_list<const char*> specialKeys, OnSpecial&& onSpecial)
{
    auto* properties = object.getDynamicObject();
    if (properties == nullptr || object.isArray())
        fail(path, "expected an object");

    for (const auto& property : properties->getProperties())
    {
        const auto key = property.name.toString();
        const auto keyPath = path + "." + key;
        if (std::find_if(specialKeys.begin(), specialKeys.end(), [&](const char* k) { return key == k; })
            != specialKeys.end())
            onSpecial(key, property.value, keyPath);
        else if (const auto* field = SettingsFields::find(fields, key.toStdString()))
            applyField(*field, property.value, keyPath, record);
        else
            fail(keyPath, "unknown key");
    }
}

juce::File existingFile(const juce::File& folder, const juce::var& value, const juce::String& path)
{
    const auto name = textOf(value, path);
    const auto file = folder.getChildFile(name);
    if (!file.existsAsFile())
        fail(path, "no such file: " + file.getFullPathName());
    return file;
}

// The whole of the file a description names, read only when it is a regular file of at most
// maxBytes.
std::string namedFileText(const juce::File& folder, const juce::var& value, const juce::String& path, uint64_t maxBytes)
{
    std::string contents;
    std::string error;
    if (!JsonDescription::readNamedFile(existingFile(folder, value, path), maxBytes, contents, error))
        fail(path, error);
    return contents;
}

QZoneDescription zoneFromJson(const juce::var& json, const juce::String& path, const juce::File& descriptionFolder,
                              const juce::File& instrumentFolder)
{
    auto* properties = json.getDynamicObject();
    if (properties == nullptr)
        fail(path, "expected an object");
    if (!properties->hasProperty("sample"))
        fail(path + ".sample", "missing: every zone names its WAV file");

    const auto wav = existingFile(descriptionFolder, properties->getProperty("sample"), path + ".sample");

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
                [](const juce::String&, const juce::var&, const juce::String&) {});

    for (const char* name : {"start", "end", "loopStart", "loopEnd"})
    {
        const auto* field = SettingsFields::find(SettingsFields::zoneFields(), name);
        if (SettingsFields::read(*field, &zone.settings) >= static_cast<double>(frames))
            fail(path + "." + name, "beyond the last frame of the sample (" + juce::String(frames - 1) + ")");
    }
    return zone;
}

QGroupDescription groupFromJson(const juce::var& json, const juce::String& path, int index,
                                const juce::File& descriptionFolder, const juce::File& instrumentFolder)
{
    QGroupDescription group;
    group.name = "Group " + std::to_string(index + 1);
    applyObject(json, path, SettingsFields::groupFields(), &group.settings, {"name", "zones"},
                [&](const juce::String& key, const juce::var& value, const juce::String& keyPath)
                {
                    if (key == "name")
                        group.name = textOf(value, keyPath).toStdString();
                    else if (!value.isArray())
                        fail(keyPath, "expected an array of zones");
                    else
                        for (int z = 0; z < value.size(); ++z)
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

std::vector<StorePicture> picturesFromJson(const juce::var& json, const juce::String& path,
                                           const juce::File& descriptionFolder)
{
    if (!json.isArray())
        fail(path, "expected an array of pictures");
    std::vector<StorePicture> pictures;
    // One decoder for all, as the panel decodes one layout's store: together they must fit its
    // budget too.
    PictureDecoder decoder;
    for (int i = 0; i < json.size(); ++i)
    {
        const auto entryPath = path + "[" + juce::String(i) + "]";
        auto* entry = json[i].getDynamicObject();
        if (entry == nullptr || json[i].isArray())
            fail(entryPath, "expected an object with \"number\" and \"file\"");
        for (const auto& property : entry->getProperties())
            if (property.name.toString() != "number" && property.name.toString() != "file")
                fail(entryPath + "." + property.name.toString(), "unknown key");
        if (!entry->hasProperty("number"))
            fail(entryPath + ".number", "missing");
        if (!entry->hasProperty("file"))
            fail(entryPath + ".file", "missing");

        const auto number = entry->getProperty("number");
        const double value = isNumber(number) ? static_cast<double>(number) : -1.0;
        if (!(value >= 0.0 && value <= std::numeric_limits<int>::max()) || value != std::floor(value))
            fail(entryPath + ".number", "expected a whole number from 0 to 2147483647");
        StorePicture picture;
        picture.number = static_cast<int>(value);
        for (const auto& earlier : pictures)
            if (earlier.number == picture.number)
                fail(entryPath + ".number", "picture " + juce::String(picture.number) + " is given twice");

        const std::string bytes =
            namedFileText(descriptionFolder, entry->getProperty("file"), entryPath + ".file", maxPictureBytes);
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
    auto* store = new juce::XmlElement("images");
    for (const auto& picture : pictures)
    {
        auto* element = store->createNewChildElement(juce::String(picture.number));
        element->addTextElement(PictureText::encode(picture.bytes.getData(), picture.bytes.getSize()));
    }
    root.insertChildElement(store, 0);
    juce::XmlElement::TextFormat format;
    format.newLineChars = "\n";
    return root.toString(format).toStdString();
}

void putFields(juce::DynamicObject& object, std::span<const Field> fields, const void* record)
{
    for (const auto& field : fields)
    {
        const double value = SettingsFields::read(field, record);
        if (std::string_view(field.name) == "colour")
            object.setProperty("colour", colourText(static_cast<int32_t>(value)));
        else if (field.kind == Kind::Enum)
        {
            const auto name = SettingsFields::enumName(field, static_cast<int>(value));
            object.setProperty(field.name, name ? juce::var(juce::String(*name)) : juce::var(static_cast<int>(value)));
        }
        else if (field.kind == Kind::Float)
            object.setProperty(field.name, value);
        else
            object.setProperty(field.name, static_cast<juce::int64>(value));
    }
}

// Whether a whole UTF-8 character starts at p. The parser steps over a broken sequence differently
// from the way it reads one, so text that is not UTF-8 would be measured here and parsed there as
// different numbers.
bool startsCharacter(const char* p)
{
    const auto lead = static_cast<unsigned char>(*p);
    const int length = lead < 0x80 ? 1 : std::countl_one(lead);
    return length <= 4 && juce::CharPointer_UTF8::isValidString(p, length);
}
}  // namespace

bool parse(const juce::String& text, juce::var& json, std::string& error)
{
    // Strings, in double or single quotes as the parser takes them, are stepped over (their
    // brackets and digits are text); outside them each bracket opens or closes a level and each
    // number is measured.
    int line = 1, column = 0;
    int depth = 0;
    juce::juce_wchar quote = 0;  // the string being stepped over ends with this
    auto c = text.getCharPointer();
    const auto next = [&]
    {
        const auto character = c.getAndAdvance();
        ++column;
        if (character == '\n')
            ++line, column = 0;
        return character;
    };
    const auto isDigit = [](juce::juce_wchar character) { return character >= '0' && character <= '9'; };
    const auto refuse = [&](const std::string& what)
    {
        error = std::to_string(line) + ":" + std::to_string(column) + ": error: " + what;
        return false;
    };
    while (!c.isEmpty())
    {
        if (!startsCharacter(c.getAddress()))
        {
            ++column;
            return refuse("the text is not UTF-8 here (a description is UTF-8 text)");
        }
        const auto character = next();
        if (quote != 0)
        {
            if (character == '\\' && !c.isEmpty())
                next();
            else if (character == quote)
                quote = 0;
        }
        else if (character == '"' || character == '\'')
            quote = character;
        else if (character == '-' && !isDigit(*c))
            // The parser would take whatever follows (even the text's end) as the first digit.
            return refuse("a minus sign is not followed by a digit");
        else if (character == '[' || character == '{')
        {
            if (++depth > maxNesting)
                return refuse("nested deeper than " + std::to_string(maxNesting) + " levels");
        }
        else if (character == ']' || character == '}')
            --depth;
        else if (isDigit(character))
        {
            // Digits after the leading zeros: the integer part (which the parser adds up even when
            // a fraction or an exponent follows), then the exponent's.
            int integerDigits = character == '0' ? 0 : 1;
            for (; isDigit(*c); next())
                integerDigits += integerDigits > 0 || *c != '0' ? 1 : 0;
            if (integerDigits > maxIntegerDigits)
                return refuse("a number has more than " + std::to_string(maxIntegerDigits)
                              + " digits before its point");
            if (*c == '.')
                for (next(); isDigit(*c);)
                    next();
            if (*c == 'e' || *c == 'E')
            {
                next();
                if (*c == '+' || *c == '-')
                    next();
                int exponentDigits = 0;
                for (; isDigit(*c); next())
                    exponentDigits += exponentDigits > 0 || *c != '0' ? 1 : 0;
                if (exponentDigits > maxExponentDigits)
                    return refuse("a number's exponent has more than " + std::to_string(maxExponentDigits) + " digits");
            }
        }
    }

    const auto parsed = juce::JSON::parse(text, json);
    if (parsed.failed())
    {
        error = parsed.getErrorMessage().toStdString();
        return false;
    }
    return true;
}

bool fromJson(const juce::var& json, const juce::File& descriptionFolder, const juce::File& instrumentFolder,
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
            [&](const juce::String& key, const juce::var& value, const juce::String& path)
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
                else if (!value.isArray())
                    fail(path, "expected an array of groups");
                else
                    for (int g = 0; g < value.size(); ++g)
                        description.groups.push_back(groupFromJson(value[g], path + "[" + juce::String(g) + "]", g,
                                                                   descriptionFolder, instrumentFolder));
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
    root->setProperty("name", juce::String::fromUTF8(description.name.c_str()));
    root->setProperty("company", juce::String::fromUTF8(description.company.c_str()));
    if (!description.auxText.empty())
        root->setProperty("auxText", juce::String::fromUTF8(description.auxText.c_str()));
    putFields(*root, SettingsFields::instrumentFields(), &description.settings);

    juce::Array<juce::var> groups;
    for (const auto& group : description.groups)
    {
        auto* g = new juce::DynamicObject();
        g->setProperty("name", juce::String::fromUTF8(group.name.c_str()));
        putFields(*g, SettingsFields::groupFields(), &group.settings);

        juce::Array<juce::var> zones;
        for (const auto& zone : group.zones)
        {
            auto* z = new juce::DynamicObject();
            z->setProperty("sample", juce::String::fromUTF8(zone.sampleName.c_str()).replaceCharacter('\\', '/'));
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
