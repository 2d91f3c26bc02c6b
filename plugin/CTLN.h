#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "CLookAndFeel.h"
#include "QInstrument.h"
#include "QSEDelegate.h"

#include <array>
#include <atomic>
#include <memory>

// The audio processor a host talks to: one engine, sixteen stereo output buses, the instrument
// list, the settings file and the loader thread of one plug-in instance.
class CTLN : public juce::AudioProcessor, public juce::ListBoxModel, public QSEDelegate
{
public:
    static constexpr int outputBusCount = 16;
    static constexpr int peakSlotCount = 34;  // 32 channels, then the loudest left and right

    // message thread
    CTLN();
    ~CTLN() override;

    // juce::AudioProcessor
    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    void reset() override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // juce::ListBoxModel: rows are the instrument list
    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;

    // QSEDelegate (loader, message or audio thread, as the engine calls them)
    bool loadProgress (float fraction, const std::string& groupName, const std::string& sampleName) override;
    bool unusedQuery() override;
    void groupsChanged() override;
    void locateSample (const std::string& path, char* answer) override;
    void settingsChanged() override;
    void unusedNotice() override;

    // any thread: the running maximum of a peak slot, for the meters and tests
    float peakLevel (int slot) const;

    QInstrument engine;
    juce::String vendorName;
    juce::String pluginName;
    juce::StringArray instrumentFiles;
    juce::HashMap<juce::String, juce::String> instrumentNames { 101 };
    juce::String currentInstrumentPath;
    int currentInstrumentIndex = -1;
    juce::String requestedInstrumentPath;
    // Shared between the message thread, the loader thread and the editor: atomic so that a
    // reader on another thread always sees a whole value.
    std::atomic<bool> loadInProgress { false };
    std::atomic<bool> loadSucceeded { true };
    juce::String locatePath;
    std::unique_ptr<juce::PropertiesFile> settings;
    CLookAndFeel lookAndFeel;
    juce::String instrumentFolder;
    // Raised by the audio thread, read and cleared by the meter feed on the message thread.
    std::array<std::atomic<float>, peakSlotCount> peakLevels {};
    juce::ThreadPool loaderPool { 1 };

private:
    static BusesProperties makeBusesProperties();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CTLN)
};
