// Loads the built plug-in bundles the way a host does, through JUCE's plug-in hosting, and checks
// what a host sees: identity, buses, layouts, MIDI and a first rendered block; with instruments
// beside the bundle, its programs, parameters, playing and saved state; the window, and the demo
// instrument's panel in it played by the host and by the pointer.
#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "PictureCheck.h"
#include "WavFixture.h"
#include "X11Screen.h"
#include "ZeroCrossingPitch.h"
#include "format/QInstrumentWriter.h"

#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstunits.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

namespace
{
struct HostedPlugin
{
    std::unique_ptr<juce::AudioPluginFormat> format;
    juce::PluginDescription description;
    std::unique_ptr<juce::AudioPluginInstance> instance;

    // The instance may use its format's state (the LV2 world): it goes first.
    ~HostedPlugin() { instance.reset(); }
};

std::unique_ptr<HostedPlugin> loadVst3()
{
    auto hosted = std::make_unique<HostedPlugin>();
    hosted->format = std::make_unique<juce::VST3PluginFormat>();
    const auto bundle = juce::File(TESSALINE_VST3_BUNDLE).getFullPathName();

    juce::OwnedArray<juce::PluginDescription> types;
    hosted->format->findAllTypesForFile(types, bundle);
    if (types.size() != 1)
        return nullptr;
    hosted->description = *types[0];
    return hosted;
}

// The VST3 found and instantiated, not yet prepared (a host may still change its layout); null
// when either step fails.
std::unique_ptr<HostedPlugin> instantiateVst3(double sampleRate, int blockSize)
{
    auto hosted = loadVst3();
    if (hosted == nullptr)
        return nullptr;
    juce::String error;
    hosted->instance = hosted->format->createInstanceFromDescription(hosted->description, sampleRate, blockSize, error);
    if (hosted->instance == nullptr)
        return nullptr;
    return hosted;
}

std::unique_ptr<HostedPlugin> loadLv2()
{
    auto hosted = std::make_unique<HostedPlugin>();
    hosted->format = std::make_unique<juce::LV2PluginFormat>();
    const juce::FileSearchPath folder(juce::File(TESSALINE_LV2_FOLDER).getFullPathName());

    for (const auto& uri : hosted->format->searchPathsForPlugins(folder, false, false))
    {
        juce::OwnedArray<juce::PluginDescription> types;
        hosted->format->findAllTypesForFile(types, uri);
        for (auto* type : types)
            if (type->name == "Tessaline")
                hosted->description = *type;
    }
    if (hosted->description.name.isEmpty())
        return nullptr;
    return hosted;
}

// What each format lets a host see: LV2 has fixed ports, so a host cannot re-lay out the outputs,
// and JUCE's LV2 hosting reports neither version nor category.
struct Format
{
    const char* name;
    bool hostSeesVersionAndCategory;
    bool outputsCanBeRelaidOut;
};

void PrintTo(const Format& format, std::ostream* out)
{
    *out << format.name;
}

class PluginHostTest : public ::testing::TestWithParam<Format>
{
protected:
    void SetUp() override
    {
        const juce::String kind(GetParam().name);
        hosted = kind == "VST3" ? loadVst3() : loadLv2();
        ASSERT_NE(hosted, nullptr) << "the built " << kind << " bundle was not found by the host";

        juce::String error;
        hosted->instance = hosted->format->createInstanceFromDescription(hosted->description, 44100.0, 512, error);
        ASSERT_NE(hosted->instance, nullptr) << error;
    }

    juce::AudioPluginInstance& plugin() { return *hosted->instance; }

    std::unique_ptr<HostedPlugin> hosted;
};

TEST_P(PluginHostTest, DescribesItselfAsTheInstrument)
{
    const auto& d = hosted->description;
    EXPECT_EQ(d.name, "Tessaline");
    EXPECT_EQ(d.manufacturerName, "Quorvik");
    EXPECT_TRUE(d.isInstrument);
    EXPECT_EQ(d.numInputChannels, 0);
    EXPECT_EQ(d.numOutputChannels, 32);
    if (GetParam().hostSeesVersionAndCategory)
    {
        EXPECT_EQ(d.version, "2.8.4");
        EXPECT_EQ(d.category, "Instrument");
    }

    EXPECT_EQ(plugin().getName(), "Tessaline");
    EXPECT_TRUE(plugin().acceptsMidi());
    EXPECT_FALSE(plugin().producesMidi());
    EXPECT_EQ(plugin().getTailLengthSeconds(), 0.0);
}

TEST_P(PluginHostTest, HasSixteenStereoOutputsAndNoInput)
{
    EXPECT_EQ(plugin().getBusCount(true), 0);
    ASSERT_EQ(plugin().getBusCount(false), 16);

    for (int b = 0; b < 16; ++b)
    {
        const auto* bus = plugin().getBus(false, b);
        ASSERT_NE(bus, nullptr);
        EXPECT_EQ(bus->getName(), "Output " + juce::String(b + 1));
        EXPECT_EQ(bus->getCurrentLayout(), juce::AudioChannelSet::stereo()) << "bus " << b;
        EXPECT_TRUE(bus->isEnabled()) << "bus " << b;
    }
}

TEST_P(PluginHostTest, EachOutputIsStereoOrDisabled)
{
    using Set = juce::AudioChannelSet;
    struct Case
    {
        const char* what;
        int bus;
        juce::AudioChannelSet layout;
        bool accepted;
    };
    const Case cases[] = {
        {"mono main output", 0, Set::mono(), false},
        {"mono second output", 1, Set::mono(), false},
        {"LCR third output", 2, Set::createLCR(), false},
        {"quadraphonic fourth output", 3, Set::quadraphonic(), false},
        {"5.1 fifth output", 4, Set::create5point1(), false},
        {"7.1 last output", 15, Set::create7point1(), false},
        {"disabled second output", 1, Set::disabled(), true},
        {"disabled last output", 15, Set::disabled(), true},
        {"stereo last output", 15, Set::stereo(), true},
    };

    for (const auto& c : cases)
    {
        if (c.accepted && !GetParam().outputsCanBeRelaidOut)
            continue;
        auto layout = plugin().getBusesLayout();
        layout.getChannelSet(false, c.bus) = c.layout;
        EXPECT_EQ(plugin().checkBusesLayoutSupported(layout), c.accepted) << c.what;
    }
}

// Every format shows the seven parameters by name, each under an identifier of its own: over LV2
// the identifier ends in a readable word (the symbol in the plug-in's description).
TEST_P(PluginHostTest, SevenParametersEachWithAnIdentifierOfItsOwn)
{
    struct Expected
    {
        const char* name;
        const char* word;
        float minimum, maximum;
    };
    const Expected expected[] = {
        {"Gain", "gain", -60.0f, 6.0f},
        {"Pan", "pan", -1.0f, 1.0f},
        {"Reverb", "reverb", 0.0f, 1.0f},
        {"Glide Time", "glideTime", 0.0f, 1.0f},
        {"Filter Cutoff Frequency", "filterCutoff", 0.0f, 1.0f},
        {"LFO Rate", "lfoRate", 0.001f, 20.0f},
        {"LFO Depth", "lfoDepth", 0.0f, 1.0f},
    };
    const bool lv2 = juce::String(GetParam().name) == "LV2";
    // Hosts add parameters of their own (VST3: MIDI controllers and bypass): ours go by name.
    const auto findByName = [this](const char* name)
    {
        juce::HostedAudioProcessorParameter* found = nullptr;
        for (auto* candidate : plugin().getParameters())
            if (candidate->getName(100) == name)
                found = found == nullptr ? dynamic_cast<juce::HostedAudioProcessorParameter*>(candidate) : nullptr;
        return found;
    };
    juce::StringArray identifiers;
    for (const auto& e : expected)
    {
        auto* parameter = findByName(e.name);
        ASSERT_NE(parameter, nullptr) << "no single parameter named " << e.name;
        identifiers.addIfNotAlreadyThere(parameter->getParameterID());
        if (lv2)
        {
            EXPECT_TRUE(parameter->getParameterID().endsWith(juce::String("#") + e.word)
                        || parameter->getParameterID().endsWith(juce::String(":") + e.word)
                        || parameter->getParameterID() == e.word)
                << parameter->getParameterID();
            // JUCE's LV2 hosting prints values as plain numbers: the ends of the range.
            EXPECT_NEAR(parameter->getText(0.0f, 100).getFloatValue(), e.minimum, 1e-3f) << e.name;
            EXPECT_NEAR(parameter->getText(1.0f, 100).getFloatValue(), e.maximum, 1e-3f) << e.name;
        }
    }
    EXPECT_EQ(identifiers.size(), 7) << identifiers.joinIntoString(", ");
}

TEST_P(PluginHostTest, RendersSilenceWithANoteAndNoInstrument)
{
    constexpr int blockSize = 512;
    plugin().setPlayConfigDetails(0, 32, 44100.0, blockSize);
    plugin().prepareToPlay(44100.0, blockSize);

    juce::AudioBuffer<float> buffer(32, blockSize);
    for (int block = 0; block < 4; ++block)
    {
        // Garbage in the buffer shows whether every channel is really written.
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            juce::FloatVectorOperations::fill(buffer.getWritePointer(ch), 0.5f, blockSize);

        juce::MidiBuffer midi;
        if (block == 0)
            midi.addEvent(juce::MidiMessage::noteOn(1, 60, (juce::uint8)100), 10);
        if (block == 2)
            midi.addEvent(juce::MidiMessage::noteOff(1, 60), 0);

        plugin().processBlock(buffer, midi);

        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            EXPECT_EQ(buffer.getMagnitude(ch, 0, blockSize), 0.0f) << "block " << block << " channel " << ch;
    }
    plugin().releaseResources();
}

INSTANTIATE_TEST_SUITE_P(Formats, PluginHostTest,
                         ::testing::Values(Format{"VST3", true, true}, Format{"LV2", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });
}  // namespace

namespace
{
// The folder a freshly installed plug-in lists: beside its bundle, named after it. Made for the
// test and removed after it; the host tests hold a lock on it, so none runs while it exists
// unless it expects it.
class InstrumentsBesideTheBundle
{
public:
    struct Instrument
    {
        const char* fileName;
        const char* name;
        int rootKey;
        const char* layout;  // the panel's layout; left out, an empty panel of the default size
        int output;          // the output its group plays on, from 0 (left out, the first)
    };

    // By default the same looped sine twice: at its own pitch on key 69 in "Low", an octave up
    // in "High".
    explicit InstrumentsBesideTheBundle(std::vector<Instrument> instruments = {{"A Low.qse", "Low Sine", 69},
                                                                               {"B High.qse", "High Sine", 57}})
        : folder(juce::File(TESSALINE_VST3_BUNDLE).getParentDirectory().getChildFile("Tessaline.instruments"))
    {
        folder.deleteRecursively();
        folder.createDirectory();
        const auto wavPath = folder.getChildFile("sine.wav").getFullPathName().toStdString();
        wavfixture::writeFile(wavPath, wavfixture::buildWav(sine()));
        for (const auto& instrument : instruments)
            write(instrument, wavPath);
    }
    ~InstrumentsBesideTheBundle() { folder.deleteRecursively(); }

    // Puts a copy of an instrument file made elsewhere beside the others.
    bool add(const juce::File& instrument) const
    {
        return instrument.copyFileTo(folder.getChildFile(instrument.getFileName()));
    }

    static constexpr int period = 100;  // frames per cycle: 441 Hz at 44.1 kHz

private:
    static wavfixture::WavSpec sine()
    {
        wavfixture::WavSpec recipe;
        recipe.channels = 1;
        recipe.frames = 44100;
        recipe.sample = [](uint64_t frame, int)
        {
            return static_cast<int64_t>(std::lround(
                12000.0
                * std::sin(2.0 * juce::MathConstants<double>::pi * static_cast<double>(frame % period) / period)));
        };
        return recipe;
    }

    void write(const Instrument& instrument, const std::string& wavPath)
    {
        QInstrumentDescription description;
        description.name = instrument.name;
        description.settings.diskStreaming = description.settings.requestedDiskStreaming = 0;
        description.layout = instrument.layout != nullptr ? instrument.layout : "<Player/>";
        QGroupDescription group;
        group.name = "Sine";
        group.settings.active = 1;
        group.settings.output = instrument.output;
        QZoneDescription zone;
        zone.sampleName = "sine.wav";
        zone.samplePath = wavPath;
        auto& z = zone.settings;
        z.rootKey = instrument.rootKey;
        z.keyHigh = 127;
        z.velocityHigh = 127;
        z.loopMode = LoopMode::Forward;
        z.end = z.loopEnd = 44099;
        group.zones.push_back(zone);
        description.groups.push_back(group);
        std::string error;
        EXPECT_TRUE(writeInstrument(
            description, folder.getChildFile(instrument.fileName).getFullPathName().toStdString(), true, error))
            << error;
    }

    juce::File folder;
};

constexpr double rate = 44100.0;
constexpr int blockSize = 512;

class HostedInstrumentTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        first = makeInstance();
        ASSERT_NE(first, nullptr);
    }

    std::unique_ptr<HostedPlugin> makeInstance()
    {
        auto hosted = instantiateVst3(rate, blockSize);
        if (hosted == nullptr)
            return nullptr;
        hosted->instance->setPlayConfigDetails(0, 32, rate, blockSize);
        hosted->instance->prepareToPlay(rate, blockSize);
        return hosted;
    }

    // Renders `samples` samples (a whole number of blocks) with a note-on at the start; the result.
    static juce::AudioBuffer<float> play(juce::AudioPluginInstance& plugin, int key, int samples, bool noteOn = true)
    {
        juce::AudioBuffer<float> result(32, samples);
        juce::AudioBuffer<float> block(32, blockSize);
        for (int start = 0; start < samples; start += blockSize)
        {
            juce::MidiBuffer midi;
            if (start == 0 && noteOn)
                midi.addEvent(juce::MidiMessage::noteOn(1, key, (juce::uint8)100), 0);
            plugin.processBlock(block, midi);
            for (int c = 0; c < 32; ++c)
                result.copyFrom(c, start, block, c, 0, blockSize);
        }
        return result;
    }

    // Lets every note end: a note-off, then a second of blocks without MIDI.
    static void quiesce(juce::AudioPluginInstance& plugin, int key)
    {
        juce::AudioBuffer<float> block(32, blockSize);
        juce::MidiBuffer midi;
        midi.addEvent(juce::MidiMessage::noteOff(1, key), 0);
        plugin.processBlock(block, midi);
        play(plugin, key, 86 * blockSize, false);
    }

    // Plays key 69 until "Output 1" sounds at the expected pitch: the loader thread has then put
    // the instrument in place. False if it never does (a safeguard, not a measure of speed).
    static bool waitUntilPlaying(juce::AudioPluginInstance& plugin, double expectedHz)
    {
        const auto end = juce::Time::getMillisecondCounter() + 60000;
        while (juce::Time::getMillisecondCounter() < end)
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
            const auto heard = play(plugin, 69, 8 * blockSize);
            quiesce(plugin, 69);
            // One crossing more or less over the window: well under 2 %.
            if (std::abs(frequencyOf(heard, 0, rate) - expectedHz) < expectedHz * 0.02)
                return true;
        }
        return false;
    }

    InstrumentsBesideTheBundle instruments;
    std::unique_ptr<HostedPlugin> first;
};

constexpr double lowHz = rate / InstrumentsBesideTheBundle::period;
constexpr double highHz = 2.0 * lowHz;

// A host that switches an output off hands over fewer channels; the outputs after it keep their
// sound, on their own channels of the smaller buffer.
TEST(HostedOutputsTest, AGroupOnTheThirdOutputIsHeardThereWhenTheSecondIsOff)
{
    InstrumentsBesideTheBundle instruments({{"A Third.qse", "Third Output", 69, nullptr, 2}});
    auto hosted = instantiateVst3(rate, blockSize);
    ASSERT_NE(hosted, nullptr) << "the built VST3 bundle did not load";
    auto& plugin = *hosted->instance;

    auto layout = plugin.getBusesLayout();
    layout.getChannelSet(false, 1) = juce::AudioChannelSet::disabled();
    ASSERT_TRUE(plugin.setBusesLayout(layout));
    const int channels = plugin.getTotalNumOutputChannels();
    ASSERT_EQ(channels, 30);
    const int third = plugin.getChannelIndexInProcessBlockBuffer(false, 2, 0);
    ASSERT_EQ(third, 2);
    plugin.prepareToPlay(rate, blockSize);

    juce::AudioBuffer<float> heard(channels, 8 * blockSize);
    const auto end = juce::Time::getMillisecondCounter() + 60000;
    bool sounding = false;
    while (!sounding && juce::Time::getMillisecondCounter() < end)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
        juce::AudioBuffer<float> block(channels, blockSize);
        for (int start = 0; start < heard.getNumSamples(); start += blockSize)
        {
            juce::MidiBuffer midi;
            if (start == 0)
                midi.addEvent(juce::MidiMessage::noteOn(1, 69, (juce::uint8)100), 0);
            plugin.processBlock(block, midi);
            for (int c = 0; c < channels; ++c)
                heard.copyFrom(c, start, block, c, 0, blockSize);
        }
        juce::MidiBuffer off;
        off.addEvent(juce::MidiMessage::noteOff(1, 69), 0);
        plugin.processBlock(block, off);
        sounding = heard.getMagnitude(third, 0, heard.getNumSamples()) > 0.1f;
    }
    ASSERT_TRUE(sounding) << "the third output never sounded";
    EXPECT_GT(heard.getMagnitude(third + 1, 0, heard.getNumSamples()), 0.1f);
    EXPECT_NEAR(frequencyOf(heard, third, rate), rate / InstrumentsBesideTheBundle::period, 0.02 * 441.0);
    for (int c = 0; c < channels; ++c)
        if (c != third && c != third + 1)
            EXPECT_EQ(heard.getMagnitude(c, 0, heard.getNumSamples()), 0.0f) << "channel " << c;
    plugin.releaseResources();
}

TEST_F(HostedInstrumentTest, ProgramsAreTheInstrumentsAndAProgramChangePlaysIt)
{
    auto& plugin = *first->instance;
    ASSERT_EQ(plugin.getNumPrograms(), 2);
    EXPECT_EQ(plugin.getProgramName(0), "Low Sine");
    EXPECT_EQ(plugin.getProgramName(1), "High Sine");

    // The first instrument loads by itself; a program change brings the other one.
    ASSERT_TRUE(waitUntilPlaying(plugin, lowHz));
    plugin.setCurrentProgram(1);
    ASSERT_TRUE(waitUntilPlaying(plugin, highHz));

    const auto heard = play(plugin, 69, 8 * blockSize);
    EXPECT_GT(heard.getMagnitude(0, 0, heard.getNumSamples()), 0.1f) << "Output 1 left";
    EXPECT_GT(heard.getMagnitude(1, 0, heard.getNumSamples()), 0.1f) << "Output 1 right";
    for (int c = 2; c < 32; ++c)
        EXPECT_EQ(heard.getMagnitude(c, 0, heard.getNumSamples()), 0.0f) << "channel " << c;
    EXPECT_NEAR(frequencyOf(heard, 0, rate), highHz, highHz * 0.02);
}

TEST_F(HostedInstrumentTest, SevenParametersInTheUnitInstrumentParameters)
{
    auto& plugin = *first->instance;
    const char* const ids[] = {"2", "3", "6", "1", "10", "4", "5"};
    const char* const names[] = {"Gain",     "Pan",      "Reverb", "Glide Time", "Filter Cutoff Frequency",
                                 "LFO Rate", "LFO Depth"};
    const char* const labels[] = {"dB", "", "", "s", "", "hz", ""};

    const juce::AudioProcessorParameterGroup* unit = nullptr;
    for (const auto* group : plugin.getParameterTree().getSubgroups(true))
        if (group->getName() == "Instrument Parameters")
            unit = group;
    ASSERT_NE(unit, nullptr);
    const auto inUnit = unit->getParameters(false);
    ASSERT_EQ(inUnit.size(), 7);

    for (int i = 0; i < 7; ++i)
    {
        // A VST3 host sees the framework's number for each identifier: its hash, top bit clear.
        const auto vstId = static_cast<juce::uint32>(juce::String(ids[i]).hashCode()) & 0x7FFFFFFFu;
        auto* parameter = dynamic_cast<juce::HostedAudioProcessorParameter*>(inUnit[i]);
        ASSERT_NE(parameter, nullptr);
        EXPECT_EQ(parameter->getParameterID(), juce::String(vstId)) << ids[i];
        EXPECT_EQ(parameter->getName(100), names[i]) << ids[i];
        EXPECT_EQ(parameter->getLabel(), labels[i]) << ids[i];
    }
}

TEST_F(HostedInstrumentTest, StateSavedByOneInstanceRendersTheSameInAnother)
{
    auto& saver = *first->instance;
    ASSERT_TRUE(waitUntilPlaying(saver, lowHz));
    saver.setCurrentProgram(1);
    ASSERT_TRUE(waitUntilPlaying(saver, highHz));

    // A gain the host set, through its parameter.
    for (auto* parameter : saver.getParameters())
        if (parameter->getName(100) == "Gain")
            parameter->setValueNotifyingHost(0.75f);
    quiesce(saver, 69);

    juce::MemoryBlock state;
    saver.getStateInformation(state);

    auto second = makeInstance();
    ASSERT_NE(second, nullptr);
    auto& restorer = *second->instance;
    restorer.setStateInformation(state.getData(), (int)state.getSize());
    ASSERT_TRUE(waitUntilPlaying(restorer, highHz));
    quiesce(restorer, 69);

    const auto expected = play(saver, 69, 16 * blockSize);
    const auto heard = play(restorer, 69, 16 * blockSize);
    EXPECT_GT(expected.getMagnitude(0, 0, expected.getNumSamples()), 0.0f);
    for (int c = 0; c < 32; ++c)
        for (int i = 0; i < expected.getNumSamples(); ++i)
            ASSERT_EQ(heard.getSample(c, i), expected.getSample(c, i)) << "channel " << c << ", sample " << i;
}

// What the framework's VST3 client announces as programs, read from its unit interface the way a
// host or validator reads it: every announced program has a name.
TEST(HostedProgramListTest, EveryAnnouncedProgramHasAName)
{
    struct Case
    {
        const char* what;
        std::vector<InstrumentsBesideTheBundle::Instrument> instruments;
        juce::StringArray programs;
    };
    const Case cases[] = {
        {"empty folder", {}, {}},
        {"one nameless instrument", {{"Only One.qse", "", 69}}, {"Only One"}},
        {"two instruments", {{"A.qse", "First", 69}, {"B.qse", "", 57}}, {"First", "B"}},
    };
    for (const auto& c : cases)
    {
        InstrumentsBesideTheBundle instruments(c.instruments);
        auto hosted = loadVst3();
        ASSERT_NE(hosted, nullptr);
        juce::String error;
        hosted->instance = hosted->format->createInstanceFromDescription(hosted->description, rate, blockSize, error);
        ASSERT_NE(hosted->instance, nullptr) << error;

        auto* component = static_cast<Steinberg::Vst::IComponent*>(hosted->instance->getPlatformSpecificData());
        ASSERT_NE(component, nullptr);
        Steinberg::FUnknownPtr<Steinberg::Vst::IUnitInfo> units(component);
        ASSERT_TRUE(units) << c.what;

        juce::StringArray announced;
        for (Steinberg::int32 list = 0; list < units->getProgramListCount(); ++list)
        {
            Steinberg::Vst::ProgramListInfo info{};
            ASSERT_EQ(units->getProgramListInfo(list, info), Steinberg::kResultTrue) << c.what;
            for (Steinberg::int32 program = 0; program < info.programCount; ++program)
            {
                Steinberg::Vst::String128 name{};
                ASSERT_EQ(units->getProgramName(info.id, program, name), Steinberg::kResultTrue) << c.what;
                announced.add(juce::String(
                    juce::CharPointer_UTF16(reinterpret_cast<const juce::CharPointer_UTF16::CharType*>(name))));
            }
        }
        EXPECT_EQ(announced, c.programs) << c.what;
        for (const auto& name : announced)
            EXPECT_TRUE(name.isNotEmpty()) << c.what;
    }
}

// The plug-in's window as a host shows it: on screen (the tests' own X server), embedded in the
// host's window, while the host's audio thread plays.
class HostedEditorTest : public ::testing::Test
{
protected:
    // Opens the plug-in's view in a window of the host's own and waits until it is attached.
    static std::unique_ptr<juce::AudioProcessorEditor> openEditor(juce::AudioPluginInstance& plugin)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor(plugin.createEditorIfNeeded());
        if (editor == nullptr)
            return nullptr;
        editor->addToDesktop(juce::ComponentPeer::windowHasTitleBar);
        editor->setVisible(true);
        return editor;
    }

    // Turns the message loop until the host's window has the size; false if it never does (a
    // safeguard, not a measure of speed).
    static bool waitForSize(juce::Component& window, int width, int height)
    {
        const auto end = juce::Time::getMillisecondCounter() + 60000;
        while (juce::Time::getMillisecondCounter() < end)
        {
            if (window.getWidth() == width && window.getHeight() == height)
                return true;
            juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
        }
        return false;
    }

    static void closeEditor(std::unique_ptr<juce::AudioProcessorEditor>& editor)
    {
        editor.reset();
        juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    }
};

TEST_F(HostedEditorTest, TheWindowTakesEachInstrumentsPanelSizeAndDoublesUnderAScaleOfTwo)
{
    InstrumentsBesideTheBundle instruments({{"A.qse", "Wide", 69, "<Player width=\"640\" height=\"300\"/>"},
                                            {"B.qse", "Narrow", 57, "<Player width=\"420\" height=\"180\"/>"}});
    auto hosted = instantiateVst3(rate, blockSize);
    ASSERT_NE(hosted, nullptr) << "the built VST3 bundle did not load";
    auto& plugin = *hosted->instance;
    plugin.setPlayConfigDetails(0, 32, rate, blockSize);
    plugin.prepareToPlay(rate, blockSize);

    // The host's audio thread plays notes all along.
    std::atomic<bool> playing{true};
    std::atomic<int> blocks{0};
    std::thread audio(
        [&]
        {
            juce::AudioBuffer<float> buffer(32, blockSize);
            for (int block = 0; playing; ++block)
            {
                juce::MidiBuffer midi;
                midi.addEvent(juce::MidiMessage::noteOn(1, 60 + block % 12, (juce::uint8)90), 0);
                midi.addEvent(juce::MidiMessage::noteOff(1, 60 + (block + 6) % 12), 64);
                plugin.processBlock(buffer, midi);
                ++blocks;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });

    // The first instrument loads by itself: the window shows its panel (after the loading
    // overlay, when it opened during the load).
    auto editor = openEditor(plugin);
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(waitForSize(*editor, 640, 300)) << editor->getWidth() << " x " << editor->getHeight();

    // Another instrument: the window takes its panel's size.
    plugin.setCurrentProgram(1);
    EXPECT_TRUE(waitForSize(*editor, 420, 180)) << editor->getWidth() << " x " << editor->getHeight();

    // A host that scales its plug-in windows by two gets a window twice as large.
    editor->setScaleFactor(2.0f);
    EXPECT_TRUE(waitForSize(*editor, 840, 360)) << editor->getWidth() << " x " << editor->getHeight();

    closeEditor(editor);
    // The host's audio thread plays on once the window has gone.
    const int before = blocks.load();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (blocks.load() < before + 3 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GE(blocks.load(), before + 3) << "no three blocks rendered in a minute after the window closed";
    playing = false;
    audio.join();
}

TEST_F(HostedEditorTest, WithoutInstrumentsTheWindowIs600By250)
{
    InstrumentsBesideTheBundle instruments(std::vector<InstrumentsBesideTheBundle::Instrument>{});
    auto hosted = instantiateVst3(rate, blockSize);
    ASSERT_NE(hosted, nullptr) << "the built VST3 bundle did not load";

    auto editor = openEditor(*hosted->instance);
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(waitForSize(*editor, 600, 250)) << editor->getWidth() << " x " << editor->getHeight();
    closeEditor(editor);
}
}  // namespace

namespace
{
// The demo instrument beside the bundle, its panel in the host's window on the tests' own X
// server, the host playing it. Places are the demo layout's (resources/demo/DemoPanel.xml).
class HostedDemoPanelTest : public HostedEditorTest
{
protected:
    static constexpr int panelWidth = 760;
    static constexpr int panelHeight = 420;

    void SetUp() override
    {
        instruments =
            std::make_unique<InstrumentsBesideTheBundle>(std::vector<InstrumentsBesideTheBundle::Instrument>{});
        ASSERT_TRUE(instruments->add(juce::File(TESSALINE_DEMO_INSTRUMENT)));
        hosted = loadVst3();
        ASSERT_NE(hosted, nullptr);
        juce::String error;
        hosted->instance = hosted->format->createInstanceFromDescription(hosted->description, rate, blockSize, error);
        ASSERT_NE(hosted->instance, nullptr) << error;
        plugin().setPlayConfigDetails(0, 32, rate, blockSize);
        plugin().prepareToPlay(rate, blockSize);
        // The window opens on an instrument that has loaded, as a person opens it: a load ending
        // while JUCE's host is still handing the plug-in's messages over from the plug-in's own
        // thread to the host's (between the view's creation and its frame) reached the window
        // from both threads at once, and the host's embedding crashed about once in five runs of
        // the suite.
        ASSERT_TRUE(waitUntilItPlays());

        editor = openEditor(plugin());
        ASSERT_NE(editor, nullptr);
        ASSERT_TRUE(waitForSize(*editor, panelWidth, panelHeight))
            << editor->getWidth() << " x " << editor->getHeight();
        ASSERT_NE(editor->getPeer(), nullptr);
        window = editor->getPeer()->getNativeHandle();
        // A new panel's meters start full and fall to rest within 1.55 s.
        playFor(2000);
    }

    void TearDown() override
    {
        if (editor != nullptr)
            closeEditor(editor);
        hosted.reset();
        instruments.reset();
    }

    juce::AudioPluginInstance& plugin() { return *hosted->instance; }

    // Plays a held note until it sounds (the instrument has loaded), then lets it end until the
    // output is silent again; false if either never happens (a safeguard, not a measure of speed).
    bool waitUntilItPlays()
    {
        const auto end = juce::Time::getMillisecondCounter() + 60000;
        while (playFor(20, juce::MidiMessage::noteOn(1, 60, (juce::uint8)100)) == 0.0f)
        {
            playFor(20, juce::MidiMessage::allNotesOff(1));
            if (juce::Time::getMillisecondCounter() > end)
                return false;
        }
        while (playFor(50, juce::MidiMessage::allNotesOff(1)) > 1.0e-6f)  // -120 dB
            if (juce::Time::getMillisecondCounter() > end)
                return false;
        return true;
    }

    // Plays blocks for about the time given while the message loop turns between them (a block
    // each 5 ms): the window's timers and drawing run as they would beside a host's audio. The
    // first block carries the MIDI. Answers the RMS level of Output 1 left over those blocks.
    float playFor(int milliseconds, const juce::MidiMessage& first = {})
    {
        juce::AudioBuffer<float> block(32, blockSize);
        double sum = 0.0;
        int samples = 0;
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)milliseconds;
        bool firstBlock = true;
        do
        {
            juce::MidiBuffer midi;
            if (firstBlock && first.getRawDataSize() > 0)
                midi.addEvent(first, 0);
            firstBlock = false;
            plugin().processBlock(block, midi);
            for (int i = 0; i < blockSize; ++i)
                sum += block.getSample(0, i) * block.getSample(0, i);
            samples += blockSize;
            juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
        } while (juce::Time::getMillisecondCounter() < end);
        return static_cast<float>(std::sqrt(sum / samples));
    }

    // What the screen shows of the panel's area.
    juce::Image capture(juce::Rectangle<int> area) { return x11screen::capture(window, area); }

    std::unique_ptr<InstrumentsBesideTheBundle> instruments;
    std::unique_ptr<HostedPlugin> hosted;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    void* window = nullptr;
};

// How much bluer than red the picture is, on average over its pixels (the keys' pressed
// overlay is a light blue, a key at rest white).
float blueness(const juce::Image& image)
{
    float total = 0.0f;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto pixel = image.getPixelAt(x, y);
            total += static_cast<float>(pixel.getBlue() - pixel.getRed());
        }
    return total / static_cast<float>(image.getWidth() * image.getHeight());
}

TEST_F(HostedDemoPanelTest, TheWindowShowsTheDemoPanelAndAHostNoteLightsItsKey)
{
    // The panel as the reviewed picture of it shows it (the meters, which have fallen here, and
    // text in whatever sans-serif face the machine has may differ: about 1600 pixels of the
    // meters, against 2 % allowed).
    const auto shown = capture({0, 0, panelWidth, panelHeight});
    const auto reviewed = juce::ImageFileFormat::loadFrom(pictures::referenceFolder().getChildFile("panel-demo.png"));
    ASSERT_TRUE(shown.isValid());
    ASSERT_EQ(reviewed.getBounds(), shown.getBounds());
    EXPECT_LT(pictures::differingPixels(shown, reviewed, 32), panelWidth * panelHeight / 50);

    // Key 60 of the keyboard (x 36, keys 24 to 96, 16 pixels a white key): its white part.
    const juce::Rectangle<int> key60(36 + 21 * 16 + 3, 322 + 66, 10, 16);
    EXPECT_LT(blueness(capture(key60)), 5.0f);
    playFor(300, juce::MidiMessage::noteOn(1, 60, (juce::uint8)100));
    EXPECT_GT(blueness(capture(key60)), 60.0f);
    playFor(300, juce::MidiMessage::noteOff(1, 60));
    EXPECT_LT(blueness(capture(key60)), 5.0f);
}

TEST_F(HostedDemoPanelTest, TheMetersMoveWhileNotesSoundAndFallBackAfter)
{
    // The two output meters at the top right.
    const juce::Rectangle<int> meters(716, 52, 24, 60);
    const auto atRest = capture(meters);
    playFor(600, juce::MidiMessage::noteOn(1, 60, (juce::uint8)120));
    const auto sounding = capture(meters);
    EXPECT_GT(pictures::differingPixels(sounding, atRest, 32), 100);

    // The release thump and the reverb die away; the meters fall 20 dB a second.
    playFor(3500, juce::MidiMessage::noteOff(1, 60));
    EXPECT_EQ(pictures::differingPixels(capture(meters), atRest, 32), 0);
}

TEST_F(HostedDemoPanelTest, TheGainKnobTurnedWithThePointerIsHeardInTheNextBlocks)
{
    playFor(300, juce::MidiMessage::noteOn(1, 60, (juce::uint8)100));
    const float before = playFor(300);
    ASSERT_GT(before, 0.01f);

    // The gain knob (x 16, y 56, 48 pixels) dragged down 125 pixels: half of its travel, from
    // -3 dB to -21 dB.
    const auto centre = x11screen::screenPosition(window) + juce::Point<int>(40, 80);
    x11screen::movePointer(centre);
    playFor(50);
    x11screen::pressButton(true);
    playFor(50);
    for (int step = 1; step <= 25; ++step)
    {
        x11screen::movePointer(centre + juce::Point<int>(0, 5 * step));
        playFor(10);
    }
    x11screen::pressButton(false);
    playFor(100);  // the engine glides to the new gain within a few milliseconds

    const float after = playFor(300);
    // 18 dB quieter is a factor of 0.126; within 6 dB of that.
    EXPECT_GT(after / before, 0.063f) << before << " -> " << after;
    EXPECT_LT(after / before, 0.25f) << before << " -> " << after;
    playFor(100, juce::MidiMessage::noteOff(1, 60));
}
}  // namespace
