// The layout reader: the format's edge cases as one table, the default layout, the attributes
// and value types, the picture store, and layouts from strangers' files.

#include "LayoutReader.h"
#include "LayoutValue.h"
#include "PictureFixture.h"
#include "PictureText.h"
#include "format/QDefaultLayout.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
// A small PNG as the store holds it: "<N>" + base-64 text + "</N>".
juce::String pictureElement(const juce::String& tag, int width, int height)
{
    // The width and height passed in let a test tell afterwards which stored picture a control
    // received, because the picture content is otherwise the same kind of drawing.
    const auto png = picturefixture::png(picturefixture::drawing(juce::Image::ARGB, width, height));
    return "<" + tag + ">" + PictureText::encode(png.getData(), png.getSize()) + "</" + tag + ">";
}

// Returns a reference into the layout passed in, so that layout must outlive the use of the
// result. The size check is an EXPECT because GoogleTest's ASSERT macros return without a value
// and cannot be used in a function that returns one.
const LayoutControl& only(const PanelLayout& layout)
{
    EXPECT_EQ(layout.controls.size(), 1u);
    return layout.controls.front();
}

// One row of the table below: the layout text is read by itself, and the check is handed the
// finished panel. Rows share no state, so they can be added or reordered freely.
struct EdgeCase
{
    const char* what;
    juce::String layout;
    std::function<void(const PanelLayout&)> check;
};
}  // namespace

TEST(LayoutReader, EdgeCasesOfTheFormat)
{
    const EdgeCase cases[] = {
        {"an empty player is a 600 x 250 panel without controls or message", "<player/>",
         [](const PanelLayout& l)
         {
             EXPECT_FALSE(l.hasError());
             EXPECT_EQ(l.width, 600);
             EXPECT_EQ(l.height, 250);
             EXPECT_TRUE(l.controls.empty());
         }},
        {"a root named PLAYER in capitals is accepted", "<PLAYER width=\"300\"><LABEL/></PLAYER>",
         [](const PanelLayout& l)
         {
             // Both the root and the LABEL element are in capitals here, so the row covers element
             // names as well as the root name.
             EXPECT_FALSE(l.hasError());
             EXPECT_EQ(l.width, 300);
             EXPECT_EQ(only(l).kind, LayoutControlKind::label);
         }},
        {"a root named Panel gives No Player Node found", "<Panel/>",
         [](const PanelLayout& l)
         {
             EXPECT_EQ(l.errorTitle, "Tessaline");
             EXPECT_EQ(l.errorMessage, "No Player Node found");
         }},
        {"a knob placed before the Images holding its picture does not find it",
         "<player><knob 1=\"5\"/><images>" + pictureElement("5", 8, 16) + "</images><knob 1=\"5\"/></player>",
         [](const PanelLayout& l)
         {
             // An ASSERT inside a lambda leaves that lambda alone, so a wrong count protects the
             // indexing below and the table still goes on to its next row.
             ASSERT_EQ(l.controls.size(), 2u);
             // Pictures are looked up while the document is read from top to bottom. The first
             // knob keeps its number 5 but was read before the store held it; the same knob after
             // the images element gets the picture.
             EXPECT_FALSE(l.controls[0].picture.isValid());
             EXPECT_EQ(l.controls[0].pictureNumber, 5);
             EXPECT_TRUE(l.controls[1].picture.isValid());
         }},
        {"a six-digit label colour is fully transparent", "<player><label 16777957=\"ffffff\"/></player>",
         [](const PanelLayout& l)
         {
             ASSERT_EQ(only(l).colours.size(), 1u);
             // The attribute name is the colour id plus 100, written in decimal: 16777957 - 100 =
             // 16777857, which is 0x1000281. The other colour attributes whose ids are checked in
             // these tests follow the same sum.
             EXPECT_EQ(only(l).colours[0].colourId, 0x1000281);
             // Six digits fill the low 24 bits and leave the alpha byte at zero; no opaque alpha
             // is assumed.
             EXPECT_EQ(only(l).colours[0].colour.getARGB(), 0x00ffffffu);
         }},
        {"#FFFFFFFF is opaque white", "<player><label 16777957=\"#FFFFFFFF\"/></player>",
         [](const PanelLayout& l) { EXPECT_EQ(only(l).colours.at(0).colour.getARGB(), 0xffffffffu); }},
        {"a key range of 48 without a comma is 48 to 0", "<player><keyboard 4=\"48\"/></player>",
         [](const PanelLayout& l)
         {
             // The range is optional, so it must be known to exist before it is dereferenced. The
             // missing second number reads as 0 and the pair is not swapped, which leaves low
             // above high.
             ASSERT_TRUE(only(l).keyRange);
             EXPECT_EQ(only(l).keyRange->low, 48);
             EXPECT_EQ(only(l).keyRange->high, 0);
         }},
        {"a note number of 0 plays 60", "<player><button 10=\"0\"/></player>",
         [](const PanelLayout& l) { EXPECT_EQ(only(l).noteNumber, 60); }},
        {"a note number of letters plays 60", "<player><button 10=\"abc\"/></player>",
         [](const PanelLayout& l) { EXPECT_EQ(only(l).noteNumber, 60); }},
        {"an empty note number keeps no note", "<player><button 10=\"\"/></player>",
         [](const PanelLayout& l) { EXPECT_FALSE(only(l).noteNumber); }},
        {"a binding of -3 keeps the text -3", "<player><button 2=\"-3\"/></player>",
         [](const PanelLayout& l)
         {
             // The type matters as well as the value: a negative binding stays a string, while the
             // row after this one shows that letters become the integer 0.
             EXPECT_TRUE(only(l).binding.isString());
             EXPECT_EQ(only(l).binding.toString(), "-3");
         }},
        {"a binding of letters keeps the int 0", "<player><knob 2=\"abc\"/></player>",
         [](const PanelLayout& l)
         {
             EXPECT_TRUE(only(l).binding.isInt());
             EXPECT_EQ(static_cast<int>(only(l).binding), 0);
         }},
        {"a combo box without width and height is 50 x 50", "<player><combo x=\"7\" y=\"9\" 2=\"1\"/></player>",
         [](const PanelLayout& l) { EXPECT_EQ(only(l).bounds, juce::Rectangle<int>(7, 9, 50, 50)); }},
        {"a flag of yes is true", "<player><button 3=\"yes\"/></player>",
         [](const PanelLayout& l) { EXPECT_TRUE(only(l).flag); }},
        {"a flag of True is true", "<player><button 3=\" True\"/></player>",
         [](const PanelLayout& l) { EXPECT_TRUE(only(l).flag); }},
        {"a flag of on is false", "<player><button 3=\"on\"/></player>",
         [](const PanelLayout& l) { EXPECT_FALSE(only(l).flag); }},
        {"a fader without a picture number creates nothing, and the next element is read",
         "<player><fader 2=\"100\"/><meter 2=\"1\"/></player>",
         [](const PanelLayout& l) { EXPECT_EQ(only(l).kind, LayoutControlKind::meter); }},
    };
    for (const auto& edge : cases)
    {
        // Puts the row's description into any failure message raised by its check, since the line
        // number alone would not say which row was running in the loop.
        SCOPED_TRACE(edge.what);
        // The temporary panel lives until the check returns, which keeps the references handed out
        // by only() valid inside it.
        edge.check(LayoutReader::read(edge.layout));
    }
}

TEST(LayoutReader, DefaultLayoutIsByteForByteAndReadsAsTheDefaultPanel)
{
    const std::string text = defaultLayoutText;
    // The reviewed copy: instruments saved without a layout of their own carry exactly these
    // bytes, thirteen lines and no final line feed.
    const juce::File reviewed(juce::String(TESSALINE_PANEL_LAYOUTS) + "/DefaultLayout.xml");
    ASSERT_TRUE(reviewed.existsAsFile()) << reviewed.getFullPathName();
    juce::MemoryBlock expected;
    // Loaded as raw bytes, so no line-ending or encoding conversion can hide a difference from the
    // built-in text.
    ASSERT_TRUE(reviewed.loadFileAsData(expected));
    // The block is not null-terminated, so the string is built from pointer and size.
    EXPECT_EQ(text, std::string(static_cast<const char*>(expected.getData()), expected.getSize()));
    // A fixed length fails even when the built-in text and the file on disk are edited together,
    // which the comparison above would let through.
    EXPECT_EQ(text.size(), 1036u);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 12);
    EXPECT_NE(text.back(), '\n');

    const auto layout = LayoutReader::read(text);
    ASSERT_FALSE(layout.hasError());
    EXPECT_EQ(layout.width, 593);
    EXPECT_EQ(layout.height, 242);
    EXPECT_TRUE(layout.website.isEmpty());
    EXPECT_TRUE(layout.pictures.isEmpty());

    using K = LayoutControlKind;
    // The kinds and the bindings below are parallel arrays in document order; a control added to
    // the default layout needs an entry in both.
    const K kinds[] = {K::label, K::label, K::keyboard, K::knob,   K::knob,  K::knob,
                       K::knob,  K::knob,  K::knob,     K::button, K::meter, K::meter};
    // -1 marks a control that has no binding at all, as with the keyboard at index 2. It is a
    // marker of this test, not a value in the layout.
    const int bindings[] = {1, 2, -1, 101, 102, 103, 104, 2, 3, 9, 1, 2};
    // This stops the test on a wrong count, because the loop and the fixed indexes further down
    // rely on twelve controls being there.
    ASSERT_EQ(layout.controls.size(), std::size(kinds));
    for (size_t i = 0; i < std::size(kinds); ++i)
    {
        SCOPED_TRACE(i);
        const auto& control = layout.controls[i];
        EXPECT_EQ(control.kind, kinds[i]);
        if (bindings[i] < 0)
        {
            // Void means the attribute was not given, which differs from a binding of 0.
            EXPECT_TRUE(control.binding.isVoid());
        }
        else
        {
            EXPECT_EQ(control.binding, juce::var(bindings[i]));
        }
    }

    const auto& name = layout.controls[0];
    EXPECT_EQ(name.bounds, juce::Rectangle<int>(173, 62, 286, 21));
    EXPECT_EQ(name.colours.at(0).colour, juce::Colours::white);
    const auto& keyboard = layout.controls[2];
    EXPECT_EQ(keyboard.keyRange->low, 36);
    EXPECT_EQ(keyboard.keyRange->high, 95);
    EXPECT_FALSE(keyboard.flag);
    // The channel comes from the binding, and this keyboard has none, so no channel is reported.
    EXPECT_FALSE(keyboard.midiChannel());
    const auto& knob = layout.controls[3];
    // -1 stands for no picture number given. It has to differ from 0, which is a number a picture
    // can have, as the panic button below shows.
    EXPECT_EQ(knob.pictureNumber, -1);
    ASSERT_EQ(knob.colours.size(), 2u);
    // 0x1001312 comes before 0x1001311, so the list is not sorted by id. Code that paints from it
    // must not assume ascending order.
    EXPECT_EQ(knob.colours[0].colourId, 0x1001312);
    EXPECT_EQ(knob.colours[0].colour.getARGB(), 0x66dfc4c4u);
    EXPECT_EQ(knob.colours[1].colourId, 0x1001311);
    EXPECT_EQ(knob.colours[1].colour.getARGB(), 0x7fdadadcu);
    // The panic button names picture 0, which the empty store does not hold: the builder shows
    // the built-in button.
    const auto& panic = layout.controls[9];
    EXPECT_EQ(panic.pictureNumber, 0);
    EXPECT_FALSE(panic.picture.isValid());
    EXPECT_EQ(layout.controls[10].bounds, juce::Rectangle<int>(479, 67, 2, 14));
    EXPECT_EQ(layout.controls[10].pictureNumber, -1);
}

TEST(LayoutReader, TextThatIsNotXmlGivesTheParsersError)
{
    const juce::String text = "<player><label></player>";
    // The expected message is taken from JUCE's own parser, so the test does not depend on the
    // wording of the installed JUCE version.
    juce::XmlDocument parser(text);
    // Parsing has to happen first, since the last error is set by this call.
    EXPECT_EQ(parser.getDocumentElement(), nullptr);
    const auto expected = parser.getLastParseError();
    // Without this, an empty message on both sides would compare equal and the test would prove
    // nothing.
    ASSERT_TRUE(expected.isNotEmpty());

    const auto layout = LayoutReader::read(text);
    EXPECT_EQ(layout.errorTitle, "Layout XML Format Error");
    EXPECT_EQ(layout.errorMessage, expected);
    EXPECT_TRUE(layout.controls.empty());
}

TEST(LayoutReader, EveryAttributeOfAControl)
{
    const auto layout = LayoutReader::read(juce::String(
        "<player width=\"640\" height=\"300\" website=\"https://example.com/x\" colour=\"ignored\">"
        "<unknown/>"
        "<Label x=\"-4\" y=\"12\" width=\"-30\" height=\"20\" 5=\"36\" 6=\"DejaVu Serif\" 7=\"17.5\" 8=\"Hello\" "
        "9=\"5\" 16777957=\"ff102030\" 16780132=\"\"/>"
        "<keyboard 2=\"40\" 3=\"1\" 4=\" -5 , 300\" 16797796=\"ffeeeeee\" 16797800=\"80ff0000\" 16797798=\"ff000000\"/>"
        "<knob 2=\"0\" 9=\"-1\" 7=\"nan\" 16782197=\"ff00ff00\" 16782198=\"ffff0000\"/>"
        "<combo 2=\"102\" 16780900=\"1\" 16779876=\"2\" 16780644=\"3\" 16780388=\"4\" 16780132=\"5\"/>"
        "<button 8=\"Hold\" 16777573=\"ff00ff00\" 16777572=\"ff0000ff\"/>"
        "</player>"));
    ASSERT_FALSE(layout.hasError());
    EXPECT_EQ(layout.website, "https://example.com/x");
    // The root has six child elements but five controls result: the unknown one is skipped without
    // an error, as is the unknown colour attribute on the root.
    ASSERT_EQ(layout.controls.size(), 5u);

    const auto& label = layout.controls[0];
    // A negative position is kept, while the width of -30 is raised to 0.
    EXPECT_EQ(label.bounds, juce::Rectangle<int>(-4, 12, 0, 20));
    EXPECT_EQ(label.justification, 36);
    EXPECT_EQ(label.fontName, "DejaVu Serif");
    EXPECT_DOUBLE_EQ(label.fontHeight, 17.5);
    EXPECT_EQ(label.text, "Hello");
    EXPECT_EQ(label.groupMask, juce::String("5"));
    ASSERT_EQ(label.colours.size(), 1u);  // the empty background colour changes nothing

    const auto& keyboard = layout.controls[1];
    // The binding of 40 is limited to the highest MIDI channel, 16; the knob further down covers
    // the lower end.
    EXPECT_EQ(keyboard.midiChannel(), 16);
    EXPECT_TRUE(keyboard.flag);
    // The text \" -5 , 300\" is split at the comma, spaces around the numbers are ignored, and
    // each end is brought into the MIDI note range: -5 becomes 0 and 300 becomes 127.
    EXPECT_EQ(keyboard.keyRange->low, 0);
    EXPECT_EQ(keyboard.keyRange->high, 127);
    // Colours come in the order they are applied, not the order written.
    ASSERT_EQ(keyboard.colours.size(), 3u);
    // Written as 0x1005000, 0x1005004, 0x1005002 and returned in that same order, which here is
    // also the order of application. The knob, combo box and button below are the cases where the
    // two differ.
    EXPECT_EQ(keyboard.colours[0].colourId, 0x1005000);
    EXPECT_EQ(keyboard.colours[1].colourId, 0x1005004);
    EXPECT_EQ(keyboard.colours[2].colourId, 0x1005002);

    const auto& knob = layout.controls[2];
    EXPECT_EQ(knob.midiChannel(), 1);  // a binding of 0 asks for channel 1
    EXPECT_FALSE(knob.groupMask);      // "-1" is no mask
    // A height of \"nan\" is not usable as a font height, so 12 is used in its place.
    EXPECT_DOUBLE_EQ(knob.fontHeight, 12.0);
    EXPECT_EQ(knob.fontName, "<Sans-Serif>");
    // Written the other way round in the layout: 16782197 is 0x1001311 and comes first there.
    EXPECT_EQ(knob.colours[0].colourId, 0x1001312);
    EXPECT_EQ(knob.colours[1].colourId, 0x1001311);

    const auto& combo = layout.controls[3];
    // Neither the written order, which begins with 0x1000e00, nor numeric order, since 0x1000b00
    // comes last.
    const int comboOrder[] = {0x1000a00, 0x1000c00, 0x1000d00, 0x1000e00, 0x1000b00};
    ASSERT_EQ(combo.colours.size(), std::size(comboOrder));
    for (size_t i = 0; i < std::size(comboOrder); ++i)
        EXPECT_EQ(combo.colours[i].colourId, comboOrder[i]);

    const auto& button = layout.controls[4];
    EXPECT_EQ(button.text, "Hold");
    EXPECT_TRUE(button.binding.isVoid());
    EXPECT_EQ(button.colours[0].colourId, 0x1000100);
    EXPECT_EQ(button.colours[1].colourId, 0x1000101);
}

TEST(LayoutReader, ValueTypes)
{
    // Leading white space and one sign are accepted, then digits up to the first other character.
    // In \"- 4\" the space after the sign ends the number before any digit, giving 0. Values
    // outside the int range stop at its limits instead of wrapping round.
    const std::pair<const char*, int> integers[] = {
        {"42", 42},
        {"  -12abc", -12},
        {"+7", 7},
        {"abc", 0},
        {"", 0},
        {"3.9", 3},
        {"- 4", 0},
        {"\t 8", 8},
        {"99999999999", std::numeric_limits<int>::max()},
        {"-99999999999", std::numeric_limits<int>::min()},
    };
    for (const auto& [text, value] : integers)
        EXPECT_EQ(LayoutValue::integer(text), value) << text;

    // What these rows have in common is the first character after any spaces: 1, t or y in either
    // case. That is why \"1.0\" passes while \"on\", \"-1\" and \"x1\" below do not.
    for (const char* yes : {"1", "true", "T", "y", "Yes", "  yes", "1.0"})
        EXPECT_TRUE(LayoutValue::flag(yes)) << yes;
    for (const char* no : {"", "0", "on", "false", "n", "-1", "x1"})
        EXPECT_FALSE(LayoutValue::flag(no)) << no;

    // Characters that are not hexadecimal digits are skipped and the last eight digits count. So
    // \"12345678ab\" loses its leading 12 and gives 0x345678ab, and \"ff-00-ff-00\" reads as
    // ff00ff00.
    const std::pair<const char*, juce::uint32> colours[] = {
        {"ffffffff", 0xffffffff},   {"#FFFFFFFF", 0xffffffff},   {"ffffff", 0x00ffffff},
        {"12345678ab", 0x345678ab}, {"ff-00-ff-00", 0xff00ff00}, {"zz", 0},
    };
    for (const auto& [text, argb] : colours)
        EXPECT_EQ(LayoutValue::colour(text).getARGB(), argb) << text;

    // Reading stops at the first character that cannot continue the number, so the comma in
    // \"4,5\" ends it at 4 whatever the locale. An exponent far too small gives 0.
    const std::pair<const char*, double> reals[] = {
        {"12.25", 12.25}, {" 8px", 8.0}, {"+4", 4.0},       {"-3e2", -300.0}, {"4,5", 4.0},
        {"abc", 0.0},     {"", 0.0},     {"1e-99999", 0.0}, {".5", 0.5},      {"-0.25x", -0.25},
    };
    for (const auto& [text, value] : reals)
        EXPECT_DOUBLE_EQ(LayoutValue::real(text), value) << text;
    // Exponents too long for the framework's reader, from a fuzzed layout: an infinity, which the
    // reader then refuses as a height.
    EXPECT_EQ(LayoutValue::real("000900e0444444444444444444444444444444444449699999"),
              std::numeric_limits<double>::infinity());
    EXPECT_EQ(LayoutValue::real("-9e99999"), -std::numeric_limits<double>::infinity());
    // NaN compares unequal even to itself, so an equality check could not be used here.
    EXPECT_TRUE(std::isnan(LayoutValue::real("nan")));
}

TEST(LayoutReader, PictureStoreNumbersOrderAndFailures)
{
    // Every decodable picture has its own size, so a width checked below identifies which one was
    // found. The two images elements feed a single store.
    const auto layout = LayoutReader::read(
        "<player><images>" + pictureElement("7", 4, 4) + pictureElement("12abc", 5, 5) + pictureElement("pic", 6, 6)
        + "<3>12.notapicture</3><4>no dot</4></images>" + "<images>" + pictureElement("7", 9, 9) + "</images>"
        + "<knob 1=\"7\"/><button 1=\"12\"/><meter 1=\"0\"/><fader 1=\"3\"/><label 1=\"7\"/></player>");
    ASSERT_FALSE(layout.hasError());
    // The four are 7, 12abc, pic and the second 7. A repeated number is stored again and does not
    // replace the earlier entry; the two that fail to decode are listed by tag instead.
    ASSERT_EQ(layout.pictures.size(), 4);
    EXPECT_EQ(layout.droppedPictures, juce::StringArray("3", "4"));
    // The tag is kept in full as the path, while the number is taken from its leading digits:
    // 12abc gives 12, and pic gives 0.
    EXPECT_EQ((*layout.pictures[1].getProperties())["path"].toString(), "12abc");
    EXPECT_EQ(PanelLayout::numberOf(layout.pictures[1]), 12);
    EXPECT_EQ(PanelLayout::numberOf(layout.pictures[2]), 0);

    ASSERT_EQ(layout.controls.size(), 5u);
    // A width of 4 rather than 9 shows that the search stops at the earliest entry with the
    // number.
    EXPECT_EQ(layout.controls[0].picture.getWidth(), 4);  // the first picture 7 is found
    EXPECT_EQ(layout.controls[1].picture.getWidth(), 5);
    EXPECT_EQ(layout.controls[2].picture.getWidth(), 6);  // a tag without digits is picture 0
    EXPECT_FALSE(layout.controls[3].picture.isValid());   // picture 3 did not decode
    EXPECT_EQ(layout.controls[3].kind, LayoutControlKind::fader);
    EXPECT_FALSE(layout.controls[4].picture.isValid());  // labels take no picture
}

TEST(LayoutReader, StrangersLayouts)
{
    // Sizes beyond a screen are cut to one; controls far outside the panel stay far outside.
    auto layout = LayoutReader::read("<player width=\"100000\" height=\"100000\">"
                                     "<knob x=\"99999999999\" y=\"-99999999999\" width=\"2000000000\"/></player>");
    EXPECT_EQ(layout.width, PanelLayout::maximumWidth);
    EXPECT_EQ(layout.height, PanelLayout::maximumHeight);
    // The x and y texts do not fit an int, so they first stop at its limits and are then cut to
    // the coordinate limit with their signs kept. The missing height takes the usual 50.
    EXPECT_EQ(layout.controls.at(0).bounds,
              juce::Rectangle<int>(LayoutReader::maximumCoordinate, -LayoutReader::maximumCoordinate,
                                   LayoutReader::maximumCoordinate, 50));
    // A negative width becomes 0 and does not fall back to the default of 600.
    EXPECT_EQ(LayoutReader::read("<player width=\"-5\"/>").width, 0);

    // Nesting: the document element is level 1; 64 levels are read, 65 are refused.
    const auto nested = [](int levels)
    {
        // The root counts as one level, so levels - 1 inner elements are opened. The label follows
        // after they are closed, at level 2, and does not add to the depth.
        return "<player>" + juce::String::repeatedString("<a>", levels - 1)
               + juce::String::repeatedString("</a>", levels - 1) + "<label/></player>";
    };
    EXPECT_FALSE(LayoutReader::read(nested(LayoutReader::maximumNesting)).hasError());
    layout = LayoutReader::read(nested(LayoutReader::maximumNesting + 1));
    EXPECT_EQ(layout.errorTitle, "Layout XML Format Error");
    // The 200000 elements are also left unclosed. What matters is that the reader comes back with
    // an error for such depth.
    EXPECT_TRUE(LayoutReader::read("<player>" + juce::String::repeatedString("<a>", 200000) + "</player>").hasError());

    // Entity declarations would be expanded without bound; they are refused.
    layout = LayoutReader::read("<!DOCTYPE player [<!ENTITY a \"&a;&a;\">]><player>&a;</player>");
    EXPECT_EQ(layout.errorTitle, "Layout XML Format Error");
    EXPECT_TRUE(layout.errorMessage.contains("entity"));
    // A DOCTYPE without entity declarations is still accepted, and so are predefined, numeric and
    // undeclared references; the refusal above is limited to declarations.
    EXPECT_FALSE(LayoutReader::read("<!DOCTYPE player><player>&amp;&#65;&unknown;</player>").hasError());

    // A processing instruction followed by text inside an element (where JUCE's parser went round
    // forever) is left out, and the text after it read.
    const auto instruction = LayoutReader::parse("<player><?x?>text<label/></player>");
    // The tree is inspected directly because a finished panel would not show whether the text
    // survived.
    ASSERT_NE(instruction.root, nullptr);
    // The two children are the text node and the label; the instruction leaves no node behind.
    EXPECT_EQ(instruction.root->getNumChildElements(), 2);
    EXPECT_EQ(instruction.root->getAllSubText(), "text");
    EXPECT_FALSE(LayoutReader::read("<player><?x?><label/> text</player>").hasError());

    // Bytes that are not UTF-8 become U+FFFD, one for each byte.
    layout = LayoutReader::read(std::string("<player><label 8=\"a\xff\xc3\"/></player>"));
    ASSERT_FALSE(layout.hasError());
    // 0xff can never occur in UTF-8, and 0xc3 needs a continuation byte but is followed by the
    // closing quote. Each is replaced by the three bytes ef bf bd, and the quote still ends the
    // attribute.
    EXPECT_EQ(layout.controls.at(0).text, juce::String::fromUTF8("a\xef\xbf\xbd\xef\xbf\xbd"));

    // Hexadecimal character references are read; a '&' that starts no reference is text, and one
    // cut short by the text's end is refused as the end of the text inside an element.
    layout = LayoutReader::read(std::string("<player><label 8=\"&#x41;&#X263a;&#x;&#x123456789;\"/></player>"));
    ASSERT_FALSE(layout.hasError());
    // 0x41 is A, and 0x263a is the character encoded as e2 98 ba, here with a capital X in the
    // reference. One reference without digits and one beyond the Unicode range stay in the text as
    // written.
    EXPECT_EQ(layout.controls.at(0).text, juce::String::fromUTF8("A\xe2\x98\xba&#x;&#x123456789;"));
    EXPECT_TRUE(LayoutReader::read(std::string("<player><label/>&#x")).hasError());
    EXPECT_TRUE(LayoutReader::read(std::string("<player><label 8=\"&#x4")).hasError());
    layout = LayoutReader::read(std::string("<player>&<label/>&#x41;<label/></player>"));
    // The lone ampersand and the character reference become text between the elements, so neither
    // label is swallowed.
    EXPECT_EQ(layout.controls.size(), 2u);

    // Thousands of controls are read, all of them.
    juce::String many = "<player>";
    for (int i = 0; i < 5000; ++i)
        many << "<knob x=\"" << (i % 50) * 10 << "\" 2=\"" << 200 + i % 128 << "\"/>";
    layout = LayoutReader::read(many + "</player>");
    EXPECT_EQ(layout.controls.size(), 5000u);
}
