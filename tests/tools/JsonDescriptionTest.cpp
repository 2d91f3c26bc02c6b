/*
 * Turns JSON texts into instrument descriptions and checks the outcome, either the records that
 * come out or the start of the error message. Most tests go through build, which writes the text
 * into a temporary folder, parses it and resolves sample, layout and image names against that
 * folder. Pictures and layouts must therefore be written there before build is called. A further
 * test prints a description and reads it back, and the last one checks the text scan that runs
 * before the JSON parser.
 */
#include "JsonDescription.h"
#include "LayoutReader.h"
#include "PictureFixture.h"
#include "ToolTestSupport.h"
#include "format/QInstrumentWriter.h"
#include "instrument/QInstrument.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// When ok is false, error holds the message and the description should not be relied on.
struct Built
{
    bool ok = false;
    std::string error;
    QInstrumentDescription description;
};

// The cases below count on sine.wav and description.json being in the folder. The text is parsed
// here directly by JUCE, without the checks of JsonDescription::parse, so callers must pass JSON
// that JUCE can read.
Built build(const wavfixture::TempFolder& folder, const juce::String& text)
{
    const auto file = tooltest::writeDescription(folder, text);
    Built built;
    built.ok = JsonDescription::fromJson(juce::JSON::parse(text), file.getParentDirectory(), file.getParentDirectory(),
                                         built.description, built.error);
    return built;
}

TEST(JsonDescription, ZonesStartFromTheirSoundAndTakeGivenFields)
{
    wavfixture::TempFolder folder;
    // The added text goes into the zone, after the fields the helper already writes, and so has to
    // begin with a comma.
    const auto built = build(folder, tooltest::descriptionText(R"(, "tune": -5.5, "loopMode": "OneShot")"));
    ASSERT_TRUE(built.ok) << built.error;
    ASSERT_EQ(built.description.groups.size(), 1u);
    const auto& zone = built.description.groups[0].zones.at(0);
    EXPECT_EQ(zone.sampleName, "sine.wav");
    EXPECT_EQ(zone.settings.rootKey, 69);                  // from the WAV's sampler chunk
    // The end is the index of the last frame, not a count: 44100 frames end at 44099. The value
    // 44100 is refused as beyond the last frame in the next test.
    EXPECT_EQ(zone.settings.end, 44099u);                  // the whole sound
    EXPECT_EQ(zone.settings.loopStart, 4410u);             // the sound's loop
    EXPECT_EQ(zone.settings.loopMode, LoopMode::OneShot);  // given, over the sound's Forward
    EXPECT_FLOAT_EQ(zone.settings.tune, -5.5f);
    EXPECT_FLOAT_EQ(zone.settings.release, 100.0f);
    EXPECT_EQ(built.description.settings.requestedDiskStreaming, 0);
    EXPECT_EQ(built.description.name, "Sine");
    EXPECT_EQ(built.description.company, "Quorvik");
}

// An error must lead with the place of the mistake, counting array entries from 0, so that it can
// be found in a long description.
TEST(JsonDescription, MistakesNameTheirJsonPath)
{
    struct Case
    {
        const char* json;
        const char* path;
    };
    // Each text holds one mistake, so the expected message does not depend on the order of the
    // checks. The valid empty group before the bad one shows that the index counts: the path reads
    // groups[1].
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
        // rfind with position 0 looks only at the start of the string, so this passes when the
        // error begins with the expected text. The wording after it may change freely.
        EXPECT_EQ(built.error.rfind(c.path, 0), 0u) << c.json << "\n  gave: " << built.error;
    }
}

// A small PNG in the folder, for the "images" list.
void writePicture(const wavfixture::TempFolder& folder, const char* name, int width, int height)
{
    // Encodes a real PNG, because a file that does not decode as a picture is refused with an
    // error.
    const auto png = picturefixture::png(picturefixture::drawing(juce::Image::ARGB, width, height));
    juce::File(juce::String(folder.file(name).string())).replaceWithData(png.getData(), png.getSize());
}

TEST(JsonDescription, ImagesGoIntoTheLayoutsStoreBeforeEveryControl)
{
    wavfixture::TempFolder folder;
    // The two sizes differ, so the bounds checked below tell which picture each control was given.
    writePicture(folder, "knob.png", 20, 200);
    writePicture(folder, "other.png", 6, 6);
    // The knob stands before the layout's own images element and asks for picture 7, which that
    // element also defines. The supplied images must come ahead of both: the knob then finds its
    // picture, and the layout's later 7 is dropped.
    juce::File(juce::String(folder.file("panel.xml").string()))
        .replaceWithText("<player width=\"300\"><knob 1=\"7\" 2=\"2\"/><images><7>1.AB</7></images>"
                         "<meter 1=\"3\"/></player>");
    // The second entry gives its file before its number, so the order of keys must not matter.
    const auto built = build(folder, R"({ "layout": "panel.xml", "images": [ { "number": 7, "file": "knob.png" },
        { "file": "other.png", "number": 3 } ] })");
    ASSERT_TRUE(built.ok) << built.error;

    const auto layout = LayoutReader::read(built.description.layout);
    ASSERT_FALSE(layout.hasError()) << layout.errorMessage;
    EXPECT_EQ(layout.width, 300);
    // Pictures 7 and 3 from the JSON list. The layout's own entry adds none.
    ASSERT_EQ(layout.pictures.size(), 2);
    EXPECT_EQ(layout.droppedPictures, juce::StringArray("7"));  // the layout's own picture 7 is no picture
    ASSERT_EQ(layout.controls.size(), 2u);
    EXPECT_EQ(layout.controls[0].picture.getBounds(), juce::Rectangle<int>(20, 200));  // found, though placed first
    EXPECT_EQ(layout.controls[1].picture.getBounds(), juce::Rectangle<int>(6, 6));

    // Images without a layout of its own go into the default layout.
    const auto withDefault = build(folder, R"({ "images": [ { "number": 0, "file": "other.png" } ] })");
    ASSERT_TRUE(withDefault.ok) << withDefault.error;
    // The control at index 9 of the default layout is a button that shows picture 0. Reordering
    // the default layout would break this index, and at() throws if there are fewer controls.
    const auto panic = LayoutReader::read(withDefault.description.layout).controls.at(9);
    EXPECT_EQ(panic.kind, LayoutControlKind::button);
    EXPECT_TRUE(panic.picture.isValid());
}

TEST(JsonDescription, LayoutAndImageMistakesNameTheirJsonPath)
{
    struct Case
    {
        // Null when the case needs no panel.xml.
        const char* layout;
        const char* json;
        const char* error;
    };
    // A picture number must be a whole number, not negative, and given as a number: -1, 2.5 and
    // "4" all fail with the same message. For a repeated number the second entry is blamed, hence
    // images[1]. A layout without a player node gives the same error with images as without them.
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
        // Written for every case, so that entries naming p.png fail for their own mistake and not
        // for a missing file.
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
    // Uses values away from the usual ones, such as a negative transpose and pan, so a field lost
    // in printing would show up as a difference.
    const auto built = build(folder, R"({ "name": "Round", "colour": "#80FF0000", "playMode": "Legato", "glideTime": 80,
        "groups": [ { "name": "A", "mode": "RoundRobin", "transpose": -12,
                      "zones": [ { "sample": "sine.wav", "keyLow": 10, "keyHigh": 20, "velocityLow": 5, "velocityHigh": 99,
                                   "pan": -0.25, "exclusiveGroup": 3 } ] } ] })");
    ASSERT_TRUE(built.ok) << built.error;

    const auto printed = juce::JSON::toString(JsonDescription::toJson(built.description));
    QInstrumentDescription again;
    std::string error;
    // The printed text names the sample by file, so it has to be read against the folder that
    // still holds sine.wav.
    const juce::File base(juce::String(folder.path().string()));
    ASSERT_TRUE(JsonDescription::fromJson(juce::JSON::parse(printed), base, base, again, error)) << error << printed;

    // Comparing whole records also covers fields the JSON above never mentions. A field that
    // toJson leaves out passes only if reading fills in the same value.
    EXPECT_EQ(std::memcmp(&again.settings, &built.description.settings, sizeof again.settings), 0);
    ASSERT_EQ(again.groups.size(), 1u);
    EXPECT_EQ(std::memcmp(&again.groups[0].settings, &built.description.groups[0].settings, sizeof(QGroupSettings)), 0);
    EXPECT_EQ(std::memcmp(&again.groups[0].zones[0].settings, &built.description.groups[0].zones[0].settings,
                          sizeof(QZoneSettings)),
              0);
    EXPECT_EQ(again.name, "Round");
    // The record keeps the colour in a signed integer and 0x80FF0000 has the top bit set, so it is
    // cast before the comparison.
    EXPECT_EQ(static_cast<juce::uint32>(again.settings.colour), 0x80FF0000u);
}
}  // namespace

TEST(JsonDescription, TextTheJsonParserCannotTakeSafelyIsRefusedFirst)
{
    // Opens and closes the same number of arrays, so the text is valid JSON at any depth and only
    // the depth can be at fault.
    const auto nest = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
    struct Case
    {
        // A std::string, not a char pointer, because one text contains a zero byte and others are
        // built at run time.
        std::string text;
        const char* error;  // null: parses
    };
    const Case cases[] = {
        {R"({"gain": -1.5e1, "colour": 4294967295, "name": "e1234567 [[[["})", nullptr},
        {R"({"gain": 1e0000000000000000001, "pan": 2.E-3})", nullptr},
        {"{\"gain\": 1e3444444444444444444444444444}", "1:39: error: a number's exponent has more than 6 digits"},
        {"{\n\"pan\": 0.5E-1234567}", "2:19: error: a number's exponent has more than 6 digits"},
        {R"({"colour": 000999999999999999999, "gain": 123456789012345678.12345678901234567890})", nullptr},
        {R"({"colour": -4294444444444444444444})", "1:34: error: a number has more than 18 digits before its point"},
        {R"({"gain": 1888888888888888888.0})", "1:28: error: a number has more than 18 digits before its point"},
        {R"({"gain": 18888888888888888889e300})", "1:29: error: a number has more than 18 digits before its point"},
        {nest(JsonDescription::maxNesting), nullptr},
        {nest(JsonDescription::maxNesting + 1), "1:65: error: nested deeper than 64 levels"},
        {"[" + nest(100000) + "]", "1:65: error: nested deeper than 64 levels"},
        {R"({"name": "\"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[["})", nullptr},
        {"{\"name\": ", "1:"},  // the parser's own message
        {"{\"name\": \"Fl\xc3\xbcgel \xf0\x9f\x8e\xb9\", \"gain\": 1}", nullptr},
        // A lead byte the parser would step over with the two bytes after it, leaving 20 digits.
        {"{\"gain\":\xed"
         "2.88888888888888888888}",
         "1:9: error: the text is not UTF-8 here"},
        {"{\"name\": \"\xff\"}", "1:11: error: the text is not UTF-8 here"},
        {"{\"name\": \"\xe2\x82\"}", "1:11: error: the text is not UTF-8 here"},
        {"{\"name\": \"\xf8\x88\x80\x80\x80\"}", "1:11: error: the text is not UTF-8 here"},
        // The parser reads whatever follows a minus sign as its first digit: the end of the text,
        // a zero byte (after which it read on into text that was never measured) or a letter
        // (which it counts as a digit worth 72 before the 18 that follow).
        {R"({"gain": -0.5, "pan": -1e-2, "name": "-"})", nullptr},
        {R"({"gain": -)", "1:10: error: a minus sign is not followed by a digit"},
        {std::string("{\"gain\": -") + '\0' + ", \"pan\": 18888888888888888888888}", "1:10: error: a minus sign"},
        {R"({"gain": - 1})", "1:10: error: a minus sign"},
        {R"({"gain": -x188888888888888888})", "1:10: error: a minus sign"},
        // A single-quoted string, which the parser takes, holding a double quote.
        {R"({"a": '"', "gain": 1888888888888888888888})", "1:41: error: a number has more than 18 digits"},
        {R"({"name": 'x"[[[[', "gain": 1})", nullptr},
    };
    for (const auto& c : cases)
    {
        // Shortened because the deepest nesting case is over 200000 characters long.
        SCOPED_TRACE(c.text.substr(0, 60));
        juce::var json;
        std::string error;
        // Passes the length explicitly, so the text is not cut at its zero byte before the call.
        // The result must be true exactly when no error is expected.
        EXPECT_EQ(
            JsonDescription::parse(juce::String::fromUTF8(c.text.data(), static_cast<int>(c.text.size())), json, error),
            c.error == nullptr);
        // Only the beginning is compared, so for the unfinished object "1:" checks that the
        // parser's own message carries a line number and leaves its wording open.
        if (c.error != nullptr)
            EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    }
}
