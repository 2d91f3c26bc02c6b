/*
 * Turns layout text into a PanelLayout in two stages: the text is parsed and its root checked,
 * then the root's direct children are walked once, in document order. Pictures collect in the
 * layout during that walk, and a control is matched only against those already collected, so a
 * store must come before the controls that use it. A parse failure travels as data, a layout
 * holding just an error title and message, while a picture that does not decode is listed as
 * dropped and reading goes on.
 */
#include "LayoutReader.h"

#include "LayoutValue.h"
#include "LayoutXmlParser.h"
#include "PictureDecoder.h"
#include "PictureText.h"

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
    // getStringAttribute gives the same empty text for a missing attribute and an empty one, so
    // presence is asked first; the defaults depend on the difference.
    if (!element.hasAttribute(key))
        return std::nullopt;
    return element.getStringAttribute(key);
}

// The fallback serves only a missing attribute. One that is present goes through
// LayoutValue::integer whatever its text.
int integerAttribute(const juce::XmlElement& element, const char* key, int fallback)
{
    const auto text = attribute(element, key);
    return text ? LayoutValue::integer(*text) : fallback;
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

// "36,96" gives 36 to 96 and "-5,200" is limited to 0 to 127. Without a comma the text is the low
// end and the high end is 0; ends in reverse order stay reversed.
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
    // Positions may be negative but sizes may not. With each value limited, x + width and y +
    // height stay within twice the limit.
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

    // "7" is stored as the int 7, but "-3" as the text "-3", which integerIdOf turns down, so a
    // negative number matches no row of the binding tables.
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
    // The mask stays text because its bits may outnumber those of an int.
    if (const auto mask = attribute(element, "9"); mask && *mask != "-1")
        control.groupMask = *mask;
    if (const auto note = attribute(element, "10"); note && note->isNotEmpty())
    {
        const int number = LayoutValue::integer(*note);
        // The range is not limited here: 200 stays 200, and noteOf later refuses it as a key.
        control.noteNumber = number == 0 ? 60 : number;
    }

    for (const int colourId : LayoutControl::colourIds)
    {
        // The key is the decimal sum: colour id 0x1001312 is 16782098, so its attribute is
        // "16782198".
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
        // Text between the picture elements, such as line breaks, arrives as child elements too
        // and is not a picture.
        if (element->isTextElement())
            continue;
        const auto bytes = PictureText::decode(element->getAllSubText());
        auto picture = decoder.decode(bytes.getData(), bytes.getSize());
        if (!picture.isValid())
        {
            layout.droppedPictures.add(element->getTagName());
            continue;
        }
        // Must follow the validity check, since an invalid image has no property set and
        // getProperties returns null.
        picture.getProperties()->set("path", element->getTagName());
        layout.pictures.add(picture);
    }
}
}  // namespace

PanelLayout LayoutReader::read(const std::string& utf8)
{
    return readDocument(parse(utf8));
}

PanelLayout LayoutReader::read(const juce::String& text)
{
    // The view borrows the string's own UTF-8 bytes, without the closing zero; text outlives the
    // call.
    return readDocument(parse(std::string_view(text.toRawUTF8(), text.getNumBytesAsUTF8())));
}

// A null root marks failure, and only then are the title and message filled.
LayoutReader::Document LayoutReader::parse(std::string_view utf8)
{
    auto result = LayoutXmlParser::parse(utf8, maximumNesting);
    if (result.root == nullptr)
        return Document{nullptr, formatErrorTitle, result.error};
    if (!isNamed(*result.root, "Player"))
        return Document{nullptr, noPlayerTitle, noPlayerMessage};
    return Document{std::move(result.root), {}, {}};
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

    // One decoder serves every picture store in the document.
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
                // A fader without a picture number yields nothing and is left out; children
                // matching no table name are passed over as well.
                if (auto control = readControl(*element, kind, layout.pictures))
                    layout.controls.push_back(std::move(*control));
                break;
            }
    }
    return layout;
}
