// Loads the built plug-in bundles the way a host does, through JUCE's plug-in hosting, and checks
// what a host sees: identity, buses, layouts, MIDI and a first rendered block.
#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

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
    const auto bundle = juce::File (TESSALINE_VST3_BUNDLE).getFullPathName();

    juce::OwnedArray<juce::PluginDescription> types;
    hosted->format->findAllTypesForFile (types, bundle);
    if (types.size() != 1)
        return nullptr;
    hosted->description = *types[0];
    return hosted;
}

std::unique_ptr<HostedPlugin> loadLv2()
{
    auto hosted = std::make_unique<HostedPlugin>();
    hosted->format = std::make_unique<juce::LV2PluginFormat>();
    const juce::FileSearchPath folder (juce::File (TESSALINE_LV2_FOLDER).getFullPathName());

    for (const auto& uri : hosted->format->searchPathsForPlugins (folder, false, false))
    {
        juce::OwnedArray<juce::PluginDescription> types;
        hosted->format->findAllTypesForFile (types, uri);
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

class PluginHostTest : public ::testing::TestWithParam<Format>
{
protected:
    void SetUp() override
    {
        const juce::String kind (GetParam().name);
        hosted = kind == "VST3" ? loadVst3() : loadLv2();
        ASSERT_NE (hosted, nullptr) << "the built " << kind << " bundle was not found by the host";

        juce::String error;
        hosted->instance = hosted->format->createInstanceFromDescription (hosted->description, 44100.0, 512, error);
        ASSERT_NE (hosted->instance, nullptr) << error;
    }

    juce::AudioPluginInstance& plugin() { return *hosted->instance; }

    std::unique_ptr<HostedPlugin> hosted;
};

TEST_P (PluginHostTest, DescribesItselfAsTheInstrument)
{
    const auto& d = hosted->description;
    EXPECT_EQ (d.name, "Tessaline");
    EXPECT_EQ (d.manufacturerName, "Quorvik");
    EXPECT_TRUE (d.isInstrument);
    EXPECT_EQ (d.numInputChannels, 0);
    EXPECT_EQ (d.numOutputChannels, 32);
    if (GetParam().hostSeesVersionAndCategory)
    {
        EXPECT_EQ (d.version, "2.8.4");
        EXPECT_EQ (d.category, "Instrument");
    }

    EXPECT_EQ (plugin().getName(), "Tessaline");
    EXPECT_TRUE (plugin().acceptsMidi());
    EXPECT_FALSE (plugin().producesMidi());
    EXPECT_EQ (plugin().getTailLengthSeconds(), 0.0);
}

TEST_P (PluginHostTest, HasSixteenStereoOutputsAndNoInput)
{
    EXPECT_EQ (plugin().getBusCount (true), 0);
    ASSERT_EQ (plugin().getBusCount (false), 16);

    for (int b = 0; b < 16; ++b)
    {
        const auto* bus = plugin().getBus (false, b);
        ASSERT_NE (bus, nullptr);
        EXPECT_EQ (bus->getName(), "Output " + juce::String (b + 1));
        EXPECT_EQ (bus->getCurrentLayout(), juce::AudioChannelSet::stereo()) << "bus " << b;
        EXPECT_TRUE (bus->isEnabled()) << "bus " << b;
    }
}

TEST_P (PluginHostTest, MainOutputMustStayStereo)
{
    struct Case
    {
        const char* what;
        int bus;
        juce::AudioChannelSet layout;
        bool accepted;
    };
    const Case cases[] = {
        { "mono main output", 0, juce::AudioChannelSet::mono(), false },
        { "disabled second output", 1, juce::AudioChannelSet::disabled(), true },
        { "disabled last output", 15, juce::AudioChannelSet::disabled(), true },
    };

    for (const auto& c : cases)
    {
        if (c.accepted && ! GetParam().outputsCanBeRelaidOut)
            continue;
        auto layout = plugin().getBusesLayout();
        layout.getChannelSet (false, c.bus) = c.layout;
        EXPECT_EQ (plugin().checkBusesLayoutSupported (layout), c.accepted) << c.what;
    }
}

TEST_P (PluginHostTest, RendersSilenceWithANoteAndNoInstrument)
{
    constexpr int blockSize = 512;
    plugin().setPlayConfigDetails (0, 32, 44100.0, blockSize);
    plugin().prepareToPlay (44100.0, blockSize);

    juce::AudioBuffer<float> buffer (32, blockSize);
    for (int block = 0; block < 4; ++block)
    {
        // Garbage in the buffer shows whether every channel is really written.
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 0.5f, blockSize);

        juce::MidiBuffer midi;
        if (block == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 10);
        if (block == 2)
            midi.addEvent (juce::MidiMessage::noteOff (1, 60), 0);

        plugin().processBlock (buffer, midi);

        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            EXPECT_EQ (buffer.getMagnitude (ch, 0, blockSize), 0.0f) << "block " << block << " channel " << ch;
    }
    plugin().releaseResources();
}

INSTANTIATE_TEST_SUITE_P (Formats, PluginHostTest,
                          ::testing::Values (Format { "VST3", true, true }, Format { "LV2", false, false }),
                          [] (const auto& info) { return std::string (info.param.name); });
}
