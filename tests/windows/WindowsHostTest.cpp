// Loads the Windows VST3 as a Windows host does: the module file inside its bundle
// (Tessaline.vst3\Contents\x86_64-win\Tessaline.vst3), from a copy of the bundle in a folder whose
// name is not ASCII, with instruments that the Windows qse-build made in the folder beside the
// bundle, its sample in a non-ASCII subfolder. Every file the plug-in opens on the way (module
// path, instrument folder, instrument, sample, settings) goes through wide-character paths.
#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "WavFixture.h"
#include "ZeroCrossingPitch.h"
#include "instrument/QInstrument.h"

#include <cmath>
#include <cstdio>
#include <memory>

namespace
{
constexpr double rate = 44100.0;
constexpr int blockSize = 512;
constexpr int channels = 32;
constexpr int period = 100;  // frames per cycle of the test sine: 441 Hz at 44.1 kHz
constexpr double sineHz = rate / period;

const juce::String flugel(juce::CharPointer_UTF8("Fl\xc3\xbcgel"));  // "Flügel"
const juce::String klange(juce::CharPointer_UTF8("Kl\xc3\xa4nge"));  // "Klänge"

juce::File workFolder()
{
    return juce::File(TESSALINE_WORK_FOLDER);
}
juce::File pluginFolder()
{
    return workFolder().getChildFile("Plug-Ins " + flugel);
}
juce::File bundle()
{
    return pluginFolder().getChildFile("Tessaline.vst3");
}
juce::File moduleFile()
{
    return bundle().getChildFile("Contents\\x86_64-win\\Tessaline.vst3");
}
juce::File instrumentFolder()
{
    return pluginFolder().getChildFile("Tessaline.instruments");
}
juce::File libraryFolder()
{
    return instrumentFolder().getChildFile(flugel);
}
juce::File wavFile()
{
    return libraryFolder().getChildFile(klange + "\\" + flugel + ".wav");
}

// Two instruments on the same sample, so that a host sees programs: JUCE's VST3 client
// announces a program list only when there is more than one program. "A" plays the sine at its
// own pitch on key 69, "B" an octave up.
struct Instrument
{
    juce::String fileName;
    juce::String name;
    int rootKey;
    double hz;
};
const Instrument instruments[] = {
    {"A " + flugel + ".qse", flugel + " Sine", 69, sineHz},
    {"B " + flugel + ".qse", flugel + " Octave", 57, 2.0 * sineHz},
};
juce::File instrumentFile(const Instrument& i)
{
    return libraryFolder().getChildFile(i.fileName);
}

juce::File settingsFile()
{
    return juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
        .getChildFile("Tessaline\\pluginsettings.dat");
}

// A looped sine at 441 Hz, in a non-ASCII subfolder of the library.
void makeSample()
{
    const auto wav = wavFile();
    ASSERT_TRUE(wav.getParentDirectory().createDirectory());

    wavfixture::WavSpec sine;
    sine.channels = 1;
    sine.frames = 44100;
    sine.sample = [](uint64_t frame, int)
    {
        return static_cast<int64_t>(std::lround(
            12000.0 * std::sin(2.0 * juce::MathConstants<double>::pi * static_cast<double>(frame % period) / period)));
    };
    const auto bytes = wavfixture::buildWav(sine);
    ASSERT_TRUE(wav.replaceWithData(bytes.data(), bytes.size()));
}

// A description that the Windows qse-build turns into an instrument referring to the sample by
// a path relative to itself.
void makeInstrument(const Instrument& instrument)
{
    juce::DynamicObject::Ptr zone(new juce::DynamicObject());
    zone->setProperty("sample", klange + "/" + flugel + ".wav");
    zone->setProperty("rootKey", instrument.rootKey);
    zone->setProperty("keyLow", 0);
    zone->setProperty("keyHigh", 127);
    zone->setProperty("velocityLow", 0);
    zone->setProperty("velocityHigh", 127);
    zone->setProperty("loopMode", "Forward");
    zone->setProperty("loopStart", 0);
    zone->setProperty("loopEnd", 44099);
    juce::DynamicObject::Ptr group(new juce::DynamicObject());
    group->setProperty("name", "Sine");
    group->setProperty("zones", juce::Array<juce::var>{juce::var(zone.get())});
    juce::DynamicObject::Ptr description(new juce::DynamicObject());
    description->setProperty("name", instrument.name);
    description->setProperty("company", "Quorvik");
    description->setProperty("requestedDiskStreaming", 0);
    description->setProperty("groups", juce::Array<juce::var>{juce::var(group.get())});
    const auto json = libraryFolder().getChildFile(instrument.fileName + ".json");
    ASSERT_TRUE(json.replaceWithText(juce::JSON::toString(juce::var(description.get()))));

    juce::ChildProcess build;
    ASSERT_TRUE(build.start(juce::StringArray{juce::File(QSE_BUILD_PROGRAM).getFullPathName(), json.getFullPathName(),
                                              "-o", instrumentFile(instrument).getFullPathName()}));
    const auto output = build.readAllProcessOutput();
    ASSERT_EQ(build.getExitCode(), 0u) << output;
    ASSERT_TRUE(instrumentFile(instrument).existsAsFile()) << output;
}

// The bundle copied into the non-ASCII folder with the instrument beside it, and no settings
// file left from an earlier run (it could name another instrument folder).
class WindowsHostEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        workFolder().deleteRecursively();
        ASSERT_TRUE(pluginFolder().createDirectory());
        ASSERT_TRUE(juce::File(TESSALINE_VST3_BUNDLE).copyDirectoryTo(bundle()));
        ASSERT_TRUE(moduleFile().existsAsFile());
        settingsFile().deleteFile();
        makeSample();
        for (const auto& instrument : instruments)
            makeInstrument(instrument);
    }
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new WindowsHostEnvironment());

struct HostedPlugin
{
    juce::VST3PluginFormat format;
    juce::PluginDescription description;
    std::unique_ptr<juce::AudioPluginInstance> instance;
};

std::unique_ptr<HostedPlugin> load(bool prepared = true)
{
    auto hosted = std::make_unique<HostedPlugin>();
    juce::OwnedArray<juce::PluginDescription> types;
    hosted->format.findAllTypesForFile(types, moduleFile().getFullPathName());
    if (types.size() != 1)
        return nullptr;
    hosted->description = *types[0];
    juce::String error;
    hosted->instance = hosted->format.createInstanceFromDescription(hosted->description, rate, blockSize, error);
    if (hosted->instance == nullptr)
        return nullptr;
    if (!prepared)
        return hosted;
    hosted->instance->setPlayConfigDetails(0, channels, rate, blockSize);
    hosted->instance->prepareToPlay(rate, blockSize);
    return hosted;
}

// Renders `samples` samples (whole blocks), with a note-on of key 69 at the start if asked.
juce::AudioBuffer<float> play(juce::AudioPluginInstance& plugin, int samples, bool noteOn = true)
{
    juce::AudioBuffer<float> result(channels, samples);
    juce::AudioBuffer<float> block(channels, blockSize);
    for (int start = 0; start < samples; start += blockSize)
    {
        juce::MidiBuffer midi;
        if (start == 0 && noteOn)
            midi.addEvent(juce::MidiMessage::noteOn(1, 69, (juce::uint8)100), 0);
        plugin.processBlock(block, midi);
        for (int c = 0; c < channels; ++c)
            result.copyFrom(c, start, block, c, 0, blockSize);
    }
    return result;
}

// A note-off, then a second of blocks without MIDI: every note has ended.
void quiesce(juce::AudioPluginInstance& plugin)
{
    juce::AudioBuffer<float> block(channels, blockSize);
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOff(1, 69), 0);
    plugin.processBlock(block, midi);
    play(plugin, 86 * blockSize, false);
}

// Plays until "Output 1" sounds at the pitch expected: the loader thread has then put the
// instrument in place. False if it never does (a safeguard, not a measure of speed).
bool waitUntilPlaying(juce::AudioPluginInstance& plugin, double hz)
{
    const auto end = juce::Time::getMillisecondCounter() + 60000;
    while (juce::Time::getMillisecondCounter() < end)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
        const auto heard = play(plugin, 8 * blockSize);
        quiesce(plugin);
        // One crossing more or less over the window: well under 2 %.
        if (std::abs(frequencyOf(heard, 0, rate) - hz) < hz * 0.02)
            return true;
    }
    return false;
}

// What the engine itself renders for the same note from the same file, in this process.
juce::AudioBuffer<float> engineReference(const Instrument& instrument, int samples)
{
    QInstrument engine;
    juce::AudioBuffer<float> result(channels, samples);
    if (!engine.loadFile(instrumentFile(instrument).getFullPathName().toStdString()))
        return {};
    engine.setSampleRate(static_cast<float>(rate));
    engine.queueMidi(0x90, 0, 69, 100, 0);
    juce::AudioBuffer<float> block(channels, blockSize);
    for (int start = 0; start < samples; start += blockSize)
    {
        engine.render(block.getArrayOfWritePointers(), channels, blockSize);
        for (int c = 0; c < channels; ++c)
            result.copyFrom(c, start, block, c, 0, blockSize);
    }
    return result;
}

TEST(WindowsHost, FindsTheModuleInsideItsBundle)
{
    auto hosted = load();
    ASSERT_NE(hosted, nullptr) << "no plug-in in " << moduleFile().getFullPathName();
    const auto& d = hosted->description;
    EXPECT_EQ(d.name, "Tessaline");
    EXPECT_EQ(d.manufacturerName, "Quorvik");
    EXPECT_EQ(d.version, "2.8.4");
    EXPECT_EQ(d.category, "Instrument");
    EXPECT_TRUE(d.isInstrument);
    EXPECT_EQ(d.numInputChannels, 0);
    EXPECT_EQ(d.numOutputChannels, channels);
    EXPECT_EQ(hosted->instance->getName(), "Tessaline");
    // The module and this program share the system's C runtime, whose limit of open streams
    // (512 until raised) the plug-in raises when the host creates an instance.
    EXPECT_GE(_getmaxstdio(), 2048);
}

TEST(WindowsHost, SixteenStereoOutputsAndSevenParameters)
{
    auto hosted = load(false);
    ASSERT_NE(hosted, nullptr);
    auto& plugin = *hosted->instance;
    EXPECT_EQ(plugin.getBusCount(true), 0);
    ASSERT_EQ(plugin.getBusCount(false), 16);
    for (int b = 0; b < 16; ++b)
    {
        EXPECT_EQ(plugin.getBus(false, b)->getName(), "Output " + juce::String(b + 1));
        EXPECT_EQ(plugin.getBus(false, b)->getCurrentLayout(), juce::AudioChannelSet::stereo()) << "bus " << b;
    }

    const juce::StringArray expected{"Gain",     "Pan",      "Reverb", "Glide Time", "Filter Cutoff Frequency",
                                     "LFO Rate", "LFO Depth"};
    juce::StringArray names;
    for (const auto* group : plugin.getParameterTree().getSubgroups(true))
        if (group->getName() == "Instrument Parameters")
            for (const auto* parameter : group->getParameters(false))
                names.add(parameter->getName(100));
    EXPECT_EQ(names, expected);
}

TEST(WindowsHost, PlaysTheInstrumentFromTheFolderBesideTheBundle)
{
    auto hosted = load();
    ASSERT_NE(hosted, nullptr);
    auto& plugin = *hosted->instance;
    ASSERT_EQ(plugin.getNumPrograms(), 2);
    EXPECT_EQ(plugin.getProgramName(0), instruments[0].name);
    EXPECT_EQ(plugin.getProgramName(1), instruments[1].name);

    // The first instrument loads by itself; a program change brings the other one.
    ASSERT_TRUE(waitUntilPlaying(plugin, instruments[0].hz));
    plugin.setCurrentProgram(1);
    ASSERT_TRUE(waitUntilPlaying(plugin, instruments[1].hz));

    const int samples = 16 * blockSize;
    const auto heard = play(plugin, samples);
    const auto expected = engineReference(instruments[1], samples);
    ASSERT_EQ(expected.getNumChannels(), channels)
        << "the engine could not load " << instrumentFile(instruments[1]).getFullPathName();
    EXPECT_NEAR(frequencyOf(heard, 0, rate), instruments[1].hz, instruments[1].hz * 0.02);
    // Both rendered the same note from the same file with the same settings; the plug-in has
    // already played notes, which leaves nothing behind after quiesce, so the levels agree to
    // well within 1 %.
    for (int c = 0; c < 2; ++c)
    {
        const float level = heard.getMagnitude(c, 0, samples);
        EXPECT_GT(level, 0.1f) << "channel " << c;
        EXPECT_NEAR(level, expected.getMagnitude(c, 0, samples), 0.01f * level) << "channel " << c;
    }
    for (int c = 2; c < channels; ++c)
        EXPECT_EQ(heard.getMagnitude(c, 0, samples), 0.0f) << "channel " << c;
}

TEST(WindowsHost, RemembersTheFolderInTheApplicationDataFolder)
{
    {
        auto hosted = load();
        ASSERT_NE(hosted, nullptr);
        ASSERT_EQ(hosted->instance->getNumPrograms(), 2);
    }
    ASSERT_TRUE(settingsFile().existsAsFile()) << settingsFile().getFullPathName();

    auto options = juce::PropertiesFile::Options();
    options.storageFormat = juce::PropertiesFile::storeAsBinary;
    options.ignoreCaseOfKeyNames = true;
    juce::PropertiesFile settings(settingsFile(), options);
    // The plug-in code "626P" read as a big-endian number, then ".instruments".
    EXPECT_EQ(settings.getValue("909260368.instruments"), instrumentFolder().getFullPathName());
}

TEST(WindowsHost, StateSavedByOneInstanceRendersTheSameInAnother)
{
    auto first = load();
    ASSERT_NE(first, nullptr);
    auto& saver = *first->instance;
    ASSERT_TRUE(waitUntilPlaying(saver, instruments[0].hz));
    saver.setCurrentProgram(1);
    ASSERT_TRUE(waitUntilPlaying(saver, instruments[1].hz));
    for (auto* parameter : saver.getParameters())
        if (parameter->getName(100) == "Gain")
            parameter->setValueNotifyingHost(0.75f);
    quiesce(saver);

    juce::MemoryBlock state;
    saver.getStateInformation(state);

    auto second = load();
    ASSERT_NE(second, nullptr);
    auto& restorer = *second->instance;
    restorer.setStateInformation(state.getData(), (int)state.getSize());
    ASSERT_TRUE(waitUntilPlaying(restorer, instruments[1].hz));
    quiesce(restorer);

    const auto expected = play(saver, 16 * blockSize);
    const auto heard = play(restorer, 16 * blockSize);
    EXPECT_GT(expected.getMagnitude(0, 0, expected.getNumSamples()), 0.0f);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < expected.getNumSamples(); ++i)
            ASSERT_EQ(heard.getSample(c, i), expected.getSample(c, i)) << "channel " << c << ", sample " << i;
}
}  // namespace
