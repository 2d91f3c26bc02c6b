#include "LayoutReader.h"

#include <cctype>

#include "LayoutValue.h"
#include "PictureDecoder.h"
#include "PictureText.h"
#include "XmlNestingProbe.h"

namespace
{
struct ElementName
{
    const char* name;
    LayoutControlKind kind;
};

constexpr ElementName controlElements[] = {
    {"Label", LayoutControlKind::label}, {"keyboard", LayoutControlKind::keyboard}, {"knob", LayoutControlKind::knob},
    {"Combo", LayoutControlKind::combo}, {"Button", LayoutControlKind::button},     {"fader", LayoutControlKind::fader},
    {"meter", LayoutControlKind::meter},
};

// Element names are matched without regard to case, as XmlElement::hasTagName matches them.
bool isNamed(const juce::XmlElement& element, const char* name)
{
    return element.getTagName().equalsIgnoreCase(name);
}

// Attribute values: absent attributes give nothing, present ones their text.
std::optional<juce::String> attribute(const juce::XmlElement& element, const char* key)
{
    if (!element.hasAttribute(key))
        return std::nullopt;
    return element.getStringAttribute(key);
}

int integerAttribute(const juce::XmlElement& element, const char* key, int fallback)
{
    const auto text = attribute(element, key);
    return text ? LayoutValue::integer(*text) : fallback;
}

// JUCE's XML parser steps one character past a hexadecimal character reference that the end of
// its text cuts short: the end of the layout, or the end of an entity name that it parses in place
// as elements ("&<a>&#x41;" gives it "<a>&#x41" to parse). Its decimal reading stops at the end
// instead. So each "&#xH;" (one to eight hex digits) is written as "&#D;", the same character,
// and any other "&#x" becomes text ("&amp;#x").
std::string withDecimalReferences(const std::string& text)
{
    const auto hexDigit = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    std::string mended;
    mended.reserve(text.size());
    for (size_t i = 0; i < text.size();)
    {
        if (text.compare(i, 3, "&#x") != 0 && text.compare(i, 3, "&#X") != 0)
        {
            mended += text[i++];
            continue;
        }
        const auto digits = i + 3;
        auto end = digits;
        while (end < text.size() && end - digits <= 8 && hexDigit(text[end]))
            ++end;
        if (end > digits && end - digits <= 8 && end < text.size() && text[end] == ';')
        {
            mended += "&#" + std::to_string(std::stoul(text.substr(digits, end - digits), nullptr, 16)) + ";";
            i = end + 1;
        }
        else
        {
            mended += "&amp;";
            ++i;
        }
    }
    return mended;
}

// JUCE's XML parser steps over text with two readers that agree only on well-formed UTF-8: on a
// lead byte without its continuation bytes one of them walks past the end of the text. Every
// byte that does not belong to a well-formed sequence is therefore replaced by U+FFFD first.
std::string withValidUtf8(const char* bytes, size_t size)
{
    std::string text;
    text.reserve(size);
    for (size_t i = 0; i < size;)
    {
        const auto byteAt = [&](size_t k) { return k < size ? static_cast<unsigned char>(bytes[k]) : 0u; };
        const unsigned lead = byteAt(i);
        size_t extra = 0;
        unsigned low = 0x80, high = 0xbf;  // the allowed range of the second byte
        if (lead >= 0xc2 && lead <= 0xdf)
            extra = 1;
        else if (lead >= 0xe0 && lead <= 0xef)
        {
            extra = 2;
            low = lead == 0xe0 ? 0xa0 : 0x80;   // no overlong forms
            high = lead == 0xed ? 0x9f : 0xbf;  // no surrogates
        }
        else if (lead >= 0xf0 && lead <= 0xf4)
        {
            extra = 3;
            low = lead == 0xf0 ? 0x90 : 0x80;
            high = lead == 0xf4 ? 0x8f : 0xbf;  // nothing above U+10FFFF
        }
        else if (lead >= 0x80)
        {
            text += "\xef\xbf\xbd";
            ++i;
            continue;
        }

        bool wellFormed = extra == 0 || (byteAt(i + 1) >= low && byteAt(i + 1) <= high);
        for (size_t k = 2; k <= extra; ++k)
            wellFormed = wellFormed && (byteAt(i + k) & 0xc0u) == 0x80u;
        if (!wellFormed)
        {
            text += "\xef\xbf\xbd";
            ++i;
            continue;
        }
        text.append(bytes + i, extra + 1);
        i += extra + 1;
    }
    return text;
}

// The text as the parser may be given it: well-formed UTF-8 without hexadecimal references.
juce::String parserText(const char* bytes, size_t size)
{
    const auto text = withDecimalReferences(withValidUtf8(bytes, size));
    return juce::String::fromUTF8(text.data(), static_cast<int>(text.size()));
}

PanelLayout failure(const juce::String& title, const juce::String& message)
{
    PanelLayout layout;
    layout.errorTitle = title;
    layout.errorMessage = message;
    return layout;
}

bool usesPicture(LayoutControlKind kind)
{
    return kind == LayoutControlKind::knob || kind == LayoutControlKind::button || kind == LayoutControlKind::fader
           || kind == LayoutControlKind::meter;
}

LayoutControl::KeyRange keyRangeOf(const juce::String& text)
{
    const int comma = text.indexOfChar(',');
    const int low = LayoutValue::integer(comma < 0 ? text : text.substring(0, comma));
    const int high = comma < 0 ? 0 : LayoutValue::integer(text.substring(comma + 1));
    return {std::clamp(low, 0, 127), std::clamp(high, 0, 127)};
}

std::optional<LayoutControl> readControl(const juce::XmlElement& element, LayoutControlKind kind,
                                         const juce::Array<juce::Image>& picturesSoFar)
{
    constexpr int limit = LayoutReader::maximumCoordinate;
    LayoutControl control;
    control.kind = kind;
    control.bounds = {std::clamp(integerAttribute(element, "x", 0), -limit, limit),
                      std::clamp(integerAttribute(element, "y", 0), -limit, limit),
                      std::clamp(integerAttribute(element, "width", 50), 0, limit),
                      std::clamp(integerAttribute(element, "height", 50), 0, limit)};

    control.pictureNumber = integerAttribute(element, "1", -1);
    // A fader is its handle picture: without one there is no control.
    if (kind == LayoutControlKind::fader && control.pictureNumber == -1)
        return std::nullopt;
    if (usesPicture(kind) && control.pictureNumber != -1)
        control.picture = PanelLayout::findPicture(picturesSoFar, control.pictureNumber);

    if (const auto binding = attribute(element, "2"))
    {
        const int id = LayoutValue::integer(*binding);
        if (id >= 0)
            control.binding = id;
        else if (binding->isNotEmpty())
            control.binding = *binding;
    }

    control.flag = LayoutValue::flag(element.getStringAttribute("3"));
    if (const auto range = attribute(element, "4"))
        control.keyRange = keyRangeOf(*range);
    control.justification = integerAttribute(element, "5", 0);
    if (const auto name = attribute(element, "6"))
        control.fontName = *name;
    if (const auto height = attribute(element, "7"))
    {
        // "nan" and "inf" read as numbers, and a font of either height would reach integer
        // pixel arithmetic: those keep the default height.
        if (const double value = LayoutValue::real(*height); std::isfinite(value))
            control.fontHeight = value;
    }
    control.text = element.getStringAttribute("8");
    if (const auto mask = attribute(element, "9"); mask && *mask != "-1")
        control.groupMask = *mask;
    if (const auto note = attribute(element, "10"); note && note->isNotEmpty())
    {
        const int number = LayoutValue::integer(*note);
        control.noteNumber = number == 0 ? 60 : number;
    }

    for (const int colourId : LayoutControl::colourIds)
    {
        const auto value = element.getStringAttribute(juce::String(colourId + 100));
        if (value.isNotEmpty())
            control.colours.push_back({colourId, LayoutValue::colour(value)});
    }
    return control;
}

void readPictures(const juce::XmlElement& store, PictureDecoder& decoder, PanelLayout& layout)
{
    for (const auto* element : store.getChildIterator())
    {
        if (element->isTextElement())
            continue;
        const auto bytes = PictureText::decode(element->getAllSubText());
        auto picture = decoder.decode(bytes.getData(), bytes.getSize());
        if (!picture.isValid())
        {
            layout.droppedPictures.add(element->getTagName());
            continue;
        }
        picture.getProperties()->set("path", element->getTagName());
        layout.pictures.add(picture);
    }
}
}  // namespace

PanelLayout LayoutReader::read(const std::string& utf8)
{
    return readDocument(parseValid(parserText(utf8.data(), utf8.size())));
}

PanelLayout LayoutReader::read(const juce::String& text)
{
    return readDocument(parseValid(parserText(text.toRawUTF8(), text.getNumBytesAsUTF8())));
}

LayoutReader::Document LayoutReader::parse(const std::string& utf8)
{
    return parseValid(parserText(utf8.data(), utf8.size()));
}

LayoutReader::Document LayoutReader::parseValid(const juce::String& text)
{
    const auto refuse = [](const juce::String& title, const juce::String& message) {
        return Document{nullptr, title, message};
    };

    if (XmlNestingProbe::declaresEntities(text))
        return refuse(formatErrorTitle, "entity declarations are not supported");
    const auto nesting = XmlNestingProbe::probe(text, maximumNesting);
    if (nesting.deepest > maximumNesting)
        return refuse(formatErrorTitle, "elements nested more than " + juce::String(maximumNesting) + " deep");
    if (nesting.endless)
        return refuse(formatErrorTitle, "text after a processing instruction inside an element");

    juce::XmlDocument parser(text);
    auto root = parser.getDocumentElement();
    if (root == nullptr)
        return refuse(formatErrorTitle, parser.getLastParseError());
    if (!isNamed(*root, "Player"))
        return refuse(noPlayerTitle, noPlayerMessage);
    return Document{std::move(root), {}, {}};
}

PanelLayout LayoutReader::readDocument(const Document& document)
{
    if (document.root == nullptr)
        return failure(document.errorTitle, document.errorMessage);
    const auto& root = document.root;

    PanelLayout layout;
    layout.width = std::clamp(integerAttribute(*root, "width", 600), 0, PanelLayout::maximumWidth);
    layout.height = std::clamp(integerAttribute(*root, "height", 250), 0, PanelLayout::maximumHeight);
    layout.website = root->getStringAttribute("website");

    PictureDecoder decoder;
    for (const auto* element : root->getChildIterator())
    {
        if (isNamed(*element, "Images"))
        {
            readPictures(*element, decoder, layout);
            continue;
        }
        for (const auto& [name, kind] : controlElements)
            if (isNamed(*element, name))
            {
                if (auto control = readControl(*element, kind, layout.pictures))
                    layout.controls.push_back(std::move(*control));
                break;
            }
    }
    return layout;
}
