/*
 * Renders a short two-note song through a small instrument with OfflineRender::render and checks
 * the WAV file, the reported result and the error text. The helpers write the instrument, the song
 * and the output path into a temporary folder, and each test then changes only the options it is
 * about. Renders within a test share one output path, so a file's bytes are read into memory
 * before the next render replaces them. Comparing those bytes shows whether a setting changes the
 * sound or leaves it identical.
 */
#include "OfflineRender.h"
#include "JsonDescription.h"
#include "ToolTestSupport.h"
#include "format/QInstrumentWriter.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <nlohmann/json.hpp>

namespace
{
// Takes the path a user's instrument takes: JSON text is parsed, turned into a description with
// the JSON's own folder as both base directories, then written as sine.qse beside it. The checks
// are EXPECT because gtest's ASSERT macros return without a value and so cannot be used in a
// function that returns one; after a failure the caller still gets the path.
juce::File writeInstrument(const wavfixture::TempFolder& folder)
{
    const auto description = tooltest::writeDescription(folder);
    QInstrumentDescription built;
    std::string error;
    const auto base = description.getParentDirectory();
    nlohmann::json json;
    EXPECT_TRUE(JsonDescription::parse(description.loadFileAsString().toStdString(), json, error)) << error;
    EXPECT_TRUE(JsonDescription::fromJson(json, base, base, built, error)) << error;
    const auto instrument = base.getChildFile("sine.qse");
    EXPECT_TRUE(writeInstrument(built, instrument.getFullPathName().toStdString(), true, error)) << error;
    return instrument;
}

OfflineRender::Options optionsIn(const wavfixture::TempFolder& folder)
{
    OfflineRender::Options options;
    options.instrument = writeInstrument(folder);
    // Each note is key, start and length in seconds: key 69 sounds from 0.1 to 0.6 and key 81 from
    // 0.3 to 0.8, so they overlap for 0.3 s and the song ends at 0.8 s.
    options.midi = tooltest::writeSong(folder, {{69, 0.1, 0.5}, {81, 0.3, 0.5}});
    options.output = juce::File(juce::String(folder.file("out.wav").string()));
    options.tailSeconds = 0.5;
    options.seed = 7;
    return options;
}

TEST(OfflineRender, PlaysTheSongAtItsTimesAndRepeatsExactly)
{
    wavfixture::TempFolder folder;
    auto options = optionsIn(folder);
    options.bitsPerSample = 32;

    OfflineRender::Result result;
    std::string error;
    ASSERT_TRUE(OfflineRender::render(options, result, error)) << error;
    EXPECT_NEAR(result.audioSeconds, 0.8 + 0.5, 0.01);
    EXPECT_EQ(result.peakVoices, 2);

    juce::MemoryBlock first;
    ASSERT_TRUE(options.output.loadFileAsData(first));

    juce::WavAudioFormat wav;
    // The reader takes over the released stream; passing true has JUCE delete the stream also when
    // no reader can be made.
    std::unique_ptr<juce::AudioFormatReader> reader(
        wav.createReaderFor(options.output.createInputStream().release(), true));
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->numChannels, 2u);
    juce::AudioBuffer<float> audio(2, static_cast<int>(reader->lengthInSamples));
    reader->read(&audio, 0, audio.getNumSamples(), 0, true, true);

    // Silence before the first note at 0.1 s (4410 samples), sound right after it.
    EXPECT_EQ(audio.getMagnitude(0, 0, 4410), 0.0f);
    EXPECT_GT(audio.getMagnitude(0, 4410, 64), 0.0f);

    // Between 0.1 s and 0.3 s only the root-key note plays: 441 Hz, 100 frames a period, so
    // rising zero crossings 2000 samples apart span 20 periods.
    int firstRise = -1, lastRise = -1, rises = 0;
    // Samples 6000 to 12000 are about 0.136 to 0.272 s, clear of the first note's onset and of the
    // second note at sample 13230.
    for (int i = 6000; i < 12000; ++i)
        if (audio.getSample(0, i - 1) < 0.0f && audio.getSample(0, i) >= 0.0f)
        {
            if (firstRise < 0)
                firstRise = i;
            lastRise = i;
            ++rises;
        }
    // The division below needs at least two crossings.
    ASSERT_GT(rises, 1);
    // N crossings enclose N - 1 periods: 60 of them spanning 5900 samples give 100. Averaging over
    // the span evens out the rounding of each crossing to a whole sample.
    EXPECT_NEAR((lastRise - firstRise) / double(rises - 1), 100.0, 0.5);

    ASSERT_TRUE(OfflineRender::render(options, result, error)) << error;
    juce::MemoryBlock second;
    ASSERT_TRUE(options.output.loadFileAsData(second));
    EXPECT_TRUE(first == second) << "the same inputs must render the same file";
}

TEST(OfflineRender, VoicesAndQualityOverrideTheInstrumentsOwn)
{
    wavfixture::TempFolder folder;
    auto options = optionsIn(folder);
    OfflineRender::Result result;
    std::string error;

    // The song overlaps two notes: one voice plays them one after the other.
    options.voices = 1;
    ASSERT_TRUE(OfflineRender::render(options, result, error)) << error;
    EXPECT_EQ(result.peakVoices, 1);

    // A semitone above the root reads between the samples, where the interpolation shows.
    options.midi = tooltest::writeSong(folder, {{70, 0.1, 0.3}});
    ASSERT_TRUE(OfflineRender::render(options, result, error)) << error;
    juce::MemoryBlock high;
    ASSERT_TRUE(options.output.loadFileAsData(high));
    // Nothing else changes between the two renders, so a difference in the bytes comes from the
    // quality; the voice limit of 1 still holds for both.
    options.quality = InterpolationQuality::Low;
    ASSERT_TRUE(OfflineRender::render(options, result, error)) << error;
    juce::MemoryBlock low;
    ASSERT_TRUE(options.output.loadFileAsData(low));
    EXPECT_FALSE(high == low);
}

TEST(OfflineRender, BadInputsFailWithoutLeavingAFile)
{
    struct Case
    {
        const char* what;
        // Breaks one path in options that would otherwise render.
        std::function<void(OfflineRender::Options&, const wavfixture::TempFolder&)> spoil;
        const char* message;
    };
    const Case cases[] = {
        {"missing instrument", [](auto& o, auto&) { o.instrument = o.instrument.getSiblingFile("none.qse"); },
         "cannot load instrument"},
        {"not an instrument", [](auto& o, auto&) { o.instrument = o.midi; }, "cannot load instrument"},
        {"missing song", [](auto& o, auto&) { o.midi = o.midi.getSiblingFile("none.mid"); }, "cannot open MIDI file"},
        {"not a song", [](auto& o, auto&) { o.midi = o.instrument; }, "not a Standard MIDI File"},
        {"unwritable output",
         [](auto& o, auto&) { o.output = o.output.getSiblingFile("no-folder").getChildFile("x.wav"); },
         "cannot write output file"},
    };
    for (const auto& c : cases)
    {
        wavfixture::TempFolder folder;
        auto options = optionsIn(folder);
        c.spoil(options, folder);
        // Counted after the options are spoiled and before the render, through all subfolders, so
        // a stray file is noticed whatever its name.
        const auto before =
            juce::File(juce::String(folder.path().string())).findChildFiles(juce::File::findFiles, true).size();

        OfflineRender::Result result;
        std::string error;
        EXPECT_FALSE(OfflineRender::render(options, result, error)) << c.what;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
        EXPECT_FALSE(options.output.exists()) << c.what;
        EXPECT_EQ(juce::File(juce::String(folder.path().string())).findChildFiles(juce::File::findFiles, true).size(),
                  before)
            << c.what << ": something was left behind";
    }
}

TEST(OfflineRender, ThroughThePluginItRendersWhatTheEngineRenders)
{
    wavfixture::TempFolder folder;
    auto options = optionsIn(folder);
    options.bitsPerSample = 32;
    // Set before both renders, so the engine and the plugin write the same output layout and only
    // throughPlugin differs.
    options.allOutputs = true;

    OfflineRender::Result result;
    std::string error;
    ASSERT_TRUE(OfflineRender::render(options, result, error)) << error;
    juce::MemoryBlock fromEngine;
    ASSERT_TRUE(options.output.loadFileAsData(fromEngine));

    options.throughPlugin = true;
    ASSERT_TRUE(OfflineRender::render(options, result, error)) << error;
    EXPECT_EQ(result.peakVoices, 2);
    juce::MemoryBlock fromPlugin;
    ASSERT_TRUE(options.output.loadFileAsData(fromPlugin));
    EXPECT_TRUE(fromEngine == fromPlugin) << "the processor adds nothing to what the engine renders";

    // throughPlugin is still on, so this checks that a load failure inside the plugin path reaches
    // the caller with the engine path's message.
    options.instrument = options.instrument.getSiblingFile("none.qse");
    EXPECT_FALSE(OfflineRender::render(options, result, error));
    EXPECT_NE(error.find("cannot load instrument"), std::string::npos) << error;
}
}  // namespace
