#include "CTLN.h"

#include "CTLNGUI.h"
#include "InstrumentFolder.h"
#include "PluginSettings.h"
#include "QPlatform.h"

#include <cmath>

namespace
{
// The engine keeps every streaming sample file open, so a large instrument needs far more
// open files than a process gets by default.
constexpr int openFileLimit = 2048;
}

CTLN::BusesProperties CTLN::makeBusesProperties()
{
    BusesProperties buses;
    for (int bus = 0; bus < outputBusCount; ++bus)
        buses = buses.withOutput ("Output " + juce::String (bus + 1), juce::AudioChannelSet::stereo(), true);
    return buses;
}

CTLN::CTLN()
    : juce::AudioProcessor (makeBusesProperties())
{
    settings = std::make_unique<juce::PropertiesFile> (PluginSettings::options());

    for (auto& peak : peakLevels)
        peak.store (0.0f, std::memory_order_relaxed);

    // Subnormals cost hundreds of cycles each on x86; the constructing thread keeps this mode.
    QPlatform::setFlushDenormals();

    instrumentFolder = InstrumentFolder::defaultForThisModule();
    const auto stored = settings->getValue (PluginSettings::instrumentFolderKey());
    if (juce::File::isAbsolutePath (stored) && juce::File (stored).exists())
        instrumentFolder = stored;

    pluginName = JucePlugin_Name;
    vendorName = JucePlugin_Manufacturer;

    // The instance made last styles every window of the module.
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = desktop.getComponent (i))
            window->sendLookAndFeelChange();

    engine.setDelegate (this);
    loadInProgress = false;
    loadSucceeded = true;
}

CTLN::~CTLN()
{
    if (settings != nullptr)
        settings->saveIfNeeded();
    settings.reset();

    // Other instances' windows fall back to the framework's look rather than to a dead object.
    if (&juce::LookAndFeel::getDefaultLookAndFeel() == &lookAndFeel)
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

const juce::String CTLN::getName() const
{
    return pluginName;
}

void CTLN::prepareToPlay (double sampleRate, int)
{
    engine.setSampleRate (static_cast<float> (sampleRate));
}

void CTLN::releaseResources() {}

void CTLN::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const QPlatform::ScopedDenormalsOff denormalsOff;

    for (const auto event : midi)
    {
        // System exclusive and other long messages mean nothing to the engine.
        if (event.numBytes < 1 || event.numBytes > 3)
            continue;

        const auto* bytes = event.data;
        engine.queueMidi (bytes[0] & 0xF0, bytes[0] & 0x0F,
                          event.numBytes > 1 ? bytes[1] : 0,
                          event.numBytes > 2 ? bytes[2] : 0,
                          event.samplePosition);
    }
    midi.clear();

    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();
    engine.render (buffer.getArrayOfWritePointers(), numChannels, numSamples);

    if (isNonRealtime())
        return;

    // Only 32 channels are metered: a host may give a side bus more than two channels, and
    // those extra channels have no slot.
    float leftMax = 0.0f, rightMax = 0.0f;
    const auto raise = [] (std::atomic<float>& slot, float value) {
        if (value > slot.load (std::memory_order_relaxed))
            slot.store (value, std::memory_order_relaxed);
    };
    for (int channel = 0; channel < std::min (numChannels, 32); ++channel)
    {
        const float magnitude = buffer.getMagnitude (channel, 0, numSamples);
        raise (peakLevels[(size_t) channel], magnitude);
        auto& side = (channel % 2 == 0) ? leftMax : rightMax;
        side = std::max (side, magnitude);
    }
    raise (peakLevels[32], leftMax);
    raise (peakLevels[33], rightMax);
}

double CTLN::getTailLengthSeconds() const { return 0.0; }
bool CTLN::acceptsMidi() const { return true; }
bool CTLN::producesMidi() const { return false; }

void CTLN::reset()
{
    // While a load replaces the voices they are not ours to touch.
    if (engine.isSuspended())
        return;

    for (int i = 0; i < engine.voiceCount(); ++i)
        if (auto* voice = engine.voiceAt (i); voice != nullptr && voice->isActive())
            voice->release();
}

juce::AudioProcessorEditor* CTLN::createEditor() { return new CTLNGUI (*this); }
bool CTLN::hasEditor() const { return true; }

int CTLN::getNumPrograms() { return instrumentFiles.size(); }

int CTLN::getCurrentProgram()
{
    return std::max (0, instrumentFiles.indexOf (currentInstrumentPath, false));
}

void CTLN::setCurrentProgram (int index)
{
    // An index outside the list starts nothing; loading a listed instrument belongs to the
    // instrument library, which the list is filled by.
    if (! juce::isPositiveAndBelow (index, instrumentFiles.size()))
        return;
}

const juce::String CTLN::getProgramName (int index)
{
    if (! juce::isPositiveAndBelow (index, instrumentFiles.size()))
        return {};
    return instrumentNames[instrumentFiles[index]];
}

void CTLN::changeProgramName (int, const juce::String&) {}

void CTLN::getStateInformation (juce::MemoryBlock&) {}
void CTLN::setStateInformation (const void*, int) {}

bool CTLN::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}

int CTLN::getNumRows() { return instrumentFiles.size(); }

void CTLN::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    if (selected)
        g.fillAll (juce::Colour (0xFF3875D7));
    else
        g.fillAll (row % 2 == 0 ? juce::Colours::white : juce::Colour (0xFFEDF3FE));

    g.setColour (selected ? juce::Colours::white : juce::Colours::black);
    g.drawText (getProgramName (row), 2, 0, width - 2, height, juce::Justification::centredLeft, true);
}

float CTLN::peakLevel (int slot) const
{
    return juce::isPositiveAndBelow (slot, peakSlotCount) ? peakLevels[(size_t) slot].load (std::memory_order_relaxed)
                                                          : 0.0f;
}

bool CTLN::loadProgress (float, const std::string&, const std::string&) { return true; }
bool CTLN::unusedQuery() { return true; }
void CTLN::groupsChanged() {}
void CTLN::locateSample (const std::string&, char* answer) { answer[0] = '\0'; }
void CTLN::settingsChanged() {}
void CTLN::unusedNotice() {}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    QPlatform::raiseOpenFileLimit (openFileLimit);
    return new CTLN();
}
