/*
 * Turns JSON text into instrument descriptions and checks the resulting records, the values filled
 * in from the sounds, and the message given for each kind of mistake. The build() helpers chain
 * JsonDescription::parse and fromJson and return success, error and description together, so a
 * test sees one result whichever step failed. Parser errors start with a line and column, later
 * ones with a JSON path beginning with "$", and the tables compare only the start of a message.
 * Other tests read the built layout back through LayoutReader, or send a description through
 * toJson and build it again.
 */
#include "JsonDescription.h"
#include "LayoutReader.h"
#include "PictureFixture.h"
#include "ToolTestSupport.h"
#include "format/QInstrumentWriter.h"
#include "instrument/QInstrument.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>

namespace
{
// The result of both steps. The error is worth reading only when ok is false, and the description
// is complete only when ok is true.
struct Built
{
    bool ok = false;
    std::string error;
    QInstrumentDescription description;
};

// The description as qse-build reads it: parsed, then built.
Built build(const juce::File& folder, const std::string& text)
{
    Built built;
    nlohmann::json json;
    // The && keeps fromJson from running on text that did not parse, so the error is that of the
    // first step to fail and the description then stays at its defaults.
    built.ok = JsonDescription::parse(text, json, built.error)
               && JsonDescription::fromJson(json, folder, folder, built.description, built.error);
    return built;
}

// Writes the description to a file first and uses that file's folder as the base for relative
// names. The cases count on description.json and sine.wav being there when the description is
// built.
Built build(const wavfixture::TempFolder& folder, const juce::String& text)
{
    const auto file = tooltest::writeDescription(folder, text);
    return build(file.getParentDirectory(), text.toStdString());
}

TEST(JsonDescription, ZonesStartFromTheirSoundAndTakeGivenFields)
{
    wavfixture::TempFolder folder;
    // The fragment starts with a comma because it continues the zone object that descriptionText
    // has already begun.
    const auto built = build(folder, tooltest::descriptionText(R"(, "tune": -5.5, "loopMode": "OneShot")"));
    ASSERT_TRUE(built.ok) << built.error;
    ASSERT_EQ(built.description.groups.size(), 1u);
    const auto& zone = built.description.groups[0].zones.at(0);
    EXPECT_EQ(zone.sampleName, "sine.wav");
    EXPECT_EQ(zone.settings.rootKey, 69);                  // from the WAV's sampler chunk
    // The end is the last frame played, not one past it: a sound of 44100 frames ends at 44099,
    // and the table below has 44100 refused.
    EXPECT_EQ(zone.settings.end, 44099u);                  // the whole sound
    EXPECT_EQ(zone.settings.loopStart, 4410u);             // the sound's loop
    EXPECT_EQ(zone.settings.loopMode, LoopMode::OneShot);  // given, over the sound's Forward
    EXPECT_FLOAT_EQ(zone.settings.tune, -5.5f);
    EXPECT_FLOAT_EQ(zone.settings.release, 100.0f);
    EXPECT_EQ(built.description.settings.requestedDiskStreaming, 0);
    EXPECT_EQ(built.description.name, "Sine");
    EXPECT_EQ(built.description.company, "Quorvik");
}

TEST(JsonDescription, MistakesNameTheirJsonPath)
{
    struct Case
    {
        const char* json;
        // How the error must start: the JSON path, then enough of the message to tell the mistakes
        // apart.
        const char* path;
    };
    // Where a list comes into it, the path counts from 0: an empty group is valid, so the bad key
    // in the second group is reported under groups[1]. A number outside its range is an error here
    // and is not clamped.
    const Case cases[] = {
        {R"({ "nmae": "x" })", "$.nmae: unknown key"},
        {R"({ "gain": 40 })", "$.gain: value 40 is outside"},
        {R"({ "gain": "loud" })", "$.gain: expected a number"},
        {R"({ "interpolation": "Best" })", "$.interpolation: unknown value \"Best\""},
        {R"({ "voiceCount": 2.5 })", "$.voiceCount: expected a whole number"},
        {R"({ "colour": "#XYZ" })", "$.colour: expected a colour"},
        {R"({ "groups": {} })", "$.groups: expected an array"},
        {R"({ "groups": [ { "output": 16 } ] })", "$.groups[0].output: value 16 is outside"},
        {R"({ "groups": [ { "zones": [ { "keyLow": 1 } ] } ] })", "$.groups[0].zones[0].sample: missing"},
        {R"({ "groups": [ { "zones": [ { "sample": "gone.wav" } ] } ] })", "$.groups[0].zones[0].sample: no such file"},
        {R"({ "groups": [ {}, { "zones": [ { "sample": "sine.wav", "keyHigh": 128 } ] } ] })",
         "$.groups[1].zones[0].keyHigh: value 128 is outside"},
        {R"({ "groups": [ { "zones": [ { "sample": "sine.wav", "end": 44100 } ] } ] })",
         "$.groups[0].zones[0].end: beyond the last frame"},
        {R"({ "groups": [ { "zones": [ { "sample": "description.json" } ] } ] })",
         "$.groups[0].zones[0].sample: not a readable WAV file"},
        {R"({ "layout": "nowhere.xml" })", "$.layout: no such file"},
        {R"([ 1, 2 ])", "$: expected an object"},
    };
    for (const auto& c : cases)
    {
        wavfixture::TempFolder folder;
        const auto built = build(folder, c.json);
        EXPECT_FALSE(built.ok) << c.json;
        // Searching backwards from position 0 can match only at position 0, so this tests for a
        // prefix without scanning the message.
        EXPECT_EQ(built.error.rfind(c.path, 0), 0u) << c.json << "\n  gave: " << built.error;
    }
}

// A small PNG in the folder, for the "images" list.
void writePicture(const wavfixture::TempFolder& folder, const char* name, int width, int height)
{
    // The picture is drawn at the given size, so a test can tell by its bounds which file a
    // control was given.
    const auto png = picturefixture::png(picturefixture::drawing(juce::Image::ARGB, width, height));
    juce::File(juce::String(folder.file(name).string())).replaceWithData(png.getData(), png.getSize());
}

TEST(JsonDescription, ImagesGoIntoTheLayoutsStoreBeforeEveryControl)
{
    wavfixture::TempFolder folder;
    writePicture(folder, "knob.png", 20, 200);
    writePicture(folder, "other.png", 6, 6);
    // The knob asks for picture 7 before the images element that defines it, and the layout's own
    // entry 7 holds no picture. The meter asks for picture 3, which only the JSON list supplies.
    juce::File(juce::String(folder.file("panel.xml").string()))
        .replaceWithText("<player width=\"300\"><knob 1=\"7\" 2=\"2\"/><images><7>1.AB</7></images>"
                         "<meter 1=\"3\"/></player>");
    // The two entries give number and file in opposite orders, as the order of keys must not
    // matter.
    const auto built = build(folder, R"({ "layout": "panel.xml", "images": [ { "number": 7, "file": "knob.png" },
        { "file": "other.png", "number": 3 } ] })");
    ASSERT_TRUE(built.ok) << built.error;

    const auto layout = LayoutReader::read(built.description.layout);
    ASSERT_FALSE(layout.hasError()) << layout.errorMessage;
    EXPECT_EQ(layout.width, 300);
    // Both pictures come from the JSON list, 7 and 3; the layout's own entry is not counted.
    ASSERT_EQ(layout.pictures.size(), 2);
    EXPECT_EQ(layout.droppedPictures, juce::StringArray("7"));  // the layout's own picture 7 is no picture
    ASSERT_EQ(layout.controls.size(), 2u);
    EXPECT_EQ(layout.controls[0].picture.getBounds(), juce::Rectangle<int>(20, 200));  // found, though placed first
    EXPECT_EQ(layout.controls[1].picture.getBounds(), juce::Rectangle<int>(6, 6));

    // Images without a layout of its own go into the default layout.
    const auto withDefault = build(folder, R"({ "images": [ { "number": 0, "file": "other.png" } ] })");
    ASSERT_TRUE(withDefault.ok) << withDefault.error;
    // Control 9 is the tenth of the default layout. The checked at() throws if that layout becomes
    // shorter, where plain indexing would read past the end.
    const auto panic = LayoutReader::read(withDefault.description.layout).controls.at(9);
    EXPECT_EQ(panic.kind, LayoutControlKind::button);
    EXPECT_TRUE(panic.picture.isValid());
}

TEST(JsonDescription, LayoutAndImageMistakesNameTheirJsonPath)
{
    struct Case
    {
        // Null means that no panel.xml is written for the case.
        const char* layout;
        const char* json;
        const char* error;
    };
    // A picture number has to be a whole number of at least 0 given as a JSON number: -1, 2.5 and
    // the string "4" all get the same message. When a number comes twice, the second entry is the
    // one named. A layout without a player node is refused with the same error whether or not
    // images are given.
    const Case cases[] = {
        {nullptr, R"({ "images": {} })", "$.images: expected an array"},
        {nullptr, R"({ "images": [ 3 ] })", "$.images[0]: expected an object"},
        {nullptr, R"({ "images": [ { "number": 1, "file": "p.png", "size": 2 } ] })", "$.images[0].size: unknown key"},
        {nullptr, R"({ "images": [ { "file": "p.png" } ] })", "$.images[0].number: missing"},
        {nullptr, R"({ "images": [ { "number": 1 } ] })", "$.images[0].file: missing"},
        {nullptr, R"({ "images": [ { "number": -1, "file": "p.png" } ] })", "$.images[0].number: expected a whole"},
        {nullptr, R"({ "images": [ { "number": 2.5, "file": "p.png" } ] })", "$.images[0].number: expected a whole"},
        {nullptr, R"({ "images": [ { "number": "4", "file": "p.png" } ] })", "$.images[0].number: expected a whole"},
        {nullptr, R"({ "images": [ { "number": 1, "file": "gone.png" } ] })", "$.images[0].file: no such file"},
        {nullptr, R"({ "images": [ { "number": 1, "file": "sine.wav" } ] })", "$.images[0].file: not a picture"},
        {nullptr, R"({ "images": [ { "number": 1, "file": "p.png" }, { "number": 1, "file": "p.png" } ] })",
         "$.images[1].number: picture 1 is given twice"},
        {"<player><label></player>", R"({ "layout": "panel.xml" })", "$.layout: Layout XML Format Error: "},
        {"<panel/>", R"({ "layout": "panel.xml" })", "$.layout: Tessaline: No Player Node found"},
        {"<panel/>", R"({ "images": [ { "number": 1, "file": "p.png" } ], "layout": "panel.xml" })",
         "$.layout: Tessaline: No Player Node found"},
    };
    for (const auto& c : cases)
    {
        wavfixture::TempFolder folder;
        // The picture is there for each case, so a "no such file" comes from the name in the JSON
        // and not from a missing fixture.
        writePicture(folder, "p.png", 4, 4);
        if (c.layout != nullptr)
            juce::File(juce::String(folder.file("panel.xml").string())).replaceWithText(c.layout);
        const auto built = build(folder, c.json);
        EXPECT_FALSE(built.ok) << c.json;
        EXPECT_EQ(built.error.rfind(c.error, 0), 0u) << c.json << "\n  gave: " << built.error;
    }
}

// What qse-info --json prints, qse-build reads back into the same records.
TEST(JsonDescription, PrintedDescriptionReadsBackToTheSameRecords)
{
    wavfixture::TempFolder folder;
    const auto built = build(folder, R"({ "name": "Round", "colour": "#80FF0000", "playMode": "Legato", "glideTime": 80,
        "groups": [ { "name": "Fl\u00fcgel \ud83c\udfb9", "mode": "RoundRobin", "transpose": -12,
                      "zones": [ { "sample": "sine.wav", "keyLow": 10, "keyHigh": 20, "velocityLow": 5, "velocityHigh": 99,
                                   "pan": -0.25, "exclusiveGroup": 3 } ] } ] })");
    ASSERT_TRUE(built.ok) << built.error;

    const auto printed = juce::JSON::toString(JsonDescription::toJson(built.description));
    // Builds straight from the printed text, with the folder of the first build as the base, so
    // that the name sine.wav still leads to the same sound.
    const auto read = build(juce::File(juce::String(folder.path().string())), printed.toStdString());
    ASSERT_TRUE(read.ok) << read.error << printed;
    const auto& again = read.description;

    // Comparing whole records also catches a field that toJson leaves out, provided its value
    // differs from the one fromJson fills in by itself.
    EXPECT_EQ(std::memcmp(&again.settings, &built.description.settings, sizeof again.settings), 0);
    ASSERT_EQ(again.groups.size(), 1u);
    EXPECT_EQ(std::memcmp(&again.groups[0].settings, &built.description.groups[0].settings, sizeof(QGroupSettings)), 0);
    EXPECT_EQ(std::memcmp(&again.groups[0].zones[0].settings, &built.description.groups[0].zones[0].settings,
                          sizeof(QZoneSettings)),
              0);
    EXPECT_EQ(again.name, "Round");
    EXPECT_EQ(again.groups[0].name, "Fl\xc3\xbcgel \xf0\x9f\x8e\xb9");  // printed as the framework escapes it
    // The record keeps the colour as a signed number, and 0x80FF0000 is beyond the positive range
    // of 32 bits, hence the cast before comparing.
    EXPECT_EQ(static_cast<juce::uint32>(again.settings.colour), 0x80FF0000u);
}

TEST(JsonDescription, NamesFromAnInstrumentFileThatAreNotShortestUtf8PrintByteByByte)
{
    // An instrument file's names are a stranger's bytes: an overlong character (four bytes for
    // what needs two) is printed a character a byte, never handed to the framework as UTF-8.
    QInstrumentDescription description;
    // The literal is split because B is a hexadecimal digit and would otherwise be read as part of
    // the escape before it.
    description.name = "A\xf0\x80\x82\xbf"
                       "B";
    description.groups.emplace_back().name = "\xc0\x80";
    const auto json = JsonDescription::toJson(description);
    // The expected name has six characters: A, one for each of the four bytes, and B.
    juce::String byteByByte = "A";
    for (const juce::juce_wchar byte : {0xf0, 0x80, 0x82, 0xbf})
        byteByByte += juce::String::charToString(byte);
    EXPECT_EQ(json["name"].toString(), byteByByte + "B");
    // Two bytes give two characters. Decoded as a sequence they would have given one at most.
    EXPECT_EQ(json["groups"][0]["name"].toString().length(), 2);
}
}  // namespace

// Text the parser refuses ends with the line and column where it stopped (the column counted in
// characters); values it takes that no field can hold end with their JSON path.
TEST(JsonDescription, TextThatIsNoDescriptionIsRefusedWithWhereItWentWrong)
{
    // Parentheses matter here: they select the constructor that repeats a character, where braces
    // would make a string of two characters.
    const auto nest = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
    struct Case
    {
        // A std::string rather than a pointer, since some texts are put together at run time and
        // one has a zero byte in the middle.
        std::string text;
        const char* error;  // how the error starts; null: builds
    };
    // The column is that of the character that stopped the parser, or one past the end when text
    // is missing: a minus sign at column 10 with nothing after it gives 1:11. A four-byte
    // character counts as one column, so the broken literal on the second line is at 30, not 33.
    // Nesting counts objects too: after one brace the 64th bracket is level 65, hence 2:64.
    const Case cases[] = {
        {R"({"gain": -1.5e1, "colour": 4294967295, "name": "e1234567 [[[["})", nullptr},
        {R"({"gain": -1e0000000000000000001, "pan": 2.0E-3})", nullptr},
        {R"({"gain": 123456789012345678.12345678901234567890})", "$.gain: value "},
        // Numbers beyond a double's range are refused by the parser; integers beyond 64 bits are
        // read as doubles, and exponents too small for a double give 0.
        {"{\"gain\": 1e3444444444444444444444444444}", "1:39: error: a number beyond the range of a double"},
        {R"({"gain": 18888888888888888889e300})", "1:33: error: a number beyond the range of a double"},
        {"{\n\"pan\": 0.5E-1234567}", nullptr},
        {R"({"colour": -4294444444444444444444})", "$.colour: value "},
        {R"({"gain": 1888888888888888888.0})", "$.gain: value "},
        {R"({"voiceCount": 99999999999999999999999999999999999})", "$.voiceCount: value "},
        // Nesting is bounded while parsing, before the deeper level is built.
        {nest(JsonDescription::maxNesting), "$: expected an object"},
        {nest(JsonDescription::maxNesting + 1), "1:65: error: nested deeper than 64 levels"},
        {nest(100001), "1:65: error: nested deeper than 64 levels"},
        {"{\"a\":\n" + std::string(100000, '['), "2:64: error: nested deeper than 64 levels"},
        {R"({"name": "\"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[["})", nullptr},
        // Text cut short.
        {"{\"name\": ", "1:10: error: syntax error while parsing value - unexpected end of input"},
        {R"({ "groups": [ { "zones": [ { "sample": "sine.)",
         "1:46: error: syntax error while parsing value - invalid string: missing closing quote"},
        {"", "1:1: error: syntax error while parsing value - unexpected end of input"},
        {"{\"name\": \"Fl\xc3\xbcgel \xf0\x9f\x8e\xb9\", \"gain\": 1}", nullptr},
        {"\xef\xbb\xbf{\"gain\": 1}", nullptr},  // a UTF-8 byte order mark
        {"{\"name\": \"Fl\xc3\xbcgel\",\n  \"auxText\": \"\xf0\x9f\x8e\xb9\", \"gain\": tru }",
         "2:30: error: syntax error while parsing value - invalid literal"},
        // Bytes that are not UTF-8: outside a string no byte above 127 is JSON, inside one the
        // parser checks every sequence.
        {"{\"gain\":\xed"
         "2.88888888888888888888}",
         "1:9: error: syntax error while parsing value - invalid literal"},
        {"{\"name\": \"\xff\"}",
         "1:11: error: syntax error while parsing value - invalid string: ill-formed UTF-8 byte"},
        {"{\"name\": \"\xe2\x82\"}",
         "1:12: error: syntax error while parsing value - invalid string: ill-formed UTF-8"},
        {"{\"name\": \"\xf8\x88\x80\x80\x80\"}",
         "1:11: error: syntax error while parsing value - invalid string: ill-formed"},
        {"{\"name\": \"\xed\xa0\x80\"}", "1:12: error: syntax error while parsing value - invalid string: ill-formed"},
        {"\xff\xfe{\0\"\0", "1:1: error: syntax error while parsing value - invalid literal"},  // UTF-16
        {"{\"name\": \"a\\u0000b\"}", "$.name: a string holds the character U+0000"},
        // A minus sign needs a digit after it: not the end of the text, a zero byte, a space or a
        // letter.
        {R"({"gain": -0.5, "pan": -1e-2, "name": "-"})", nullptr},
        {R"({"gain": -)", "1:11: error: syntax error while parsing value - invalid number; expected digit after '-'"},
        {std::string("{\"gain\": -") + '\0' + ", \"pan\": 18888888888888888888888}",
         "1:11: error: syntax error while parsing value - invalid number"},
        {R"({"gain": - 1})", "1:11: error: syntax error while parsing value - invalid number"},
        {R"({"gain": -x188888888888888888})", "1:11: error: syntax error while parsing value - invalid number"},
        // What the framework's parser took but JSON is not: single quotes, leading zeros, a point
        // without digits after it, commas before a closing bracket, comments, text after the value.
        {R"({"a": '"', "gain": 1888888888888888888888})",
         "1:7: error: syntax error while parsing value - invalid literal"},
        {R"({"name": 'x"[[[[', "gain": 1})", "1:10: error: syntax error while parsing value - invalid literal"},
        {R"({"colour": 000999})", "1:13: error: syntax error while parsing object - unexpected number literal"},
        {R"({"pan": 2.E-3})",
         "1:11: error: syntax error while parsing value - invalid number; expected digit after '.'"},
        {R"({"gain": 1,})", "1:12: error: syntax error while parsing object key - unexpected '}'"},
        {R"({"groups": [ {}, ]})", "1:18: error: syntax error while parsing value - unexpected ']'"},
        {"{\"gain\": 1 // loud\n}", "1:12: error: syntax error while parsing object - invalid literal"},
        {R"({"gain": 1} {})", "1:13: error: syntax error while parsing value - unexpected '{'; expected end of input"},
    };
    // The folder stays empty, as none of the texts that build names a file.
    wavfixture::TempFolder folder;
    const juce::File base(juce::String(folder.path().string()));
    for (const auto& c : cases)
    {
        // Some texts run to 100000 brackets and more, so only the first 60 bytes go into the
        // trace.
        SCOPED_TRACE(c.text.substr(0, 60));
        const auto built = build(base, c.text);
        // Compares both ways: a text with an expected error must fail, and one without must build.
        // A text wrongly accepted also fails the prefix check below, as its error is empty.
        EXPECT_EQ(built.ok, c.error == nullptr) << built.error;
        if (c.error != nullptr)
            EXPECT_EQ(built.error.rfind(c.error, 0), 0u) << built.error;
    }
}
