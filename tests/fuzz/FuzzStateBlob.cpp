// libFuzzer entry: any bytes as the state blob a host hands the processor's setStateInformation.
// The processor's instrument folder (chosen through its settings file, in a home folder of this
// process) is a fixed folder, so that blobs in the corpus can name its instruments: Sine.qse with
// one group and Three.qse with three, written with the engine's writer. Each input is complete when
// the loader has finished what the blob asked for; then the state is saved and a block rendered.

#include "CTLN.h"
#include "CTLNDialogs.h"
#include "PluginSettings.h"
#include "format/QInstrumentWriter.h"
#include "sound/QMemorySoundFile.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

namespace juce
{
// The framework's own step of its message loop (Linux): this program runs on the message thread
// and turns the loop itself while the loader waits for it.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}  // namespace juce

namespace
{
// The folder the corpus's blobs name.
const char* const instrumentFolder = "/tmp/tessaline-fuzz-state";

// A hang, not a slow input: the loader's work for one blob takes milliseconds.
constexpr juce::uint32 loaderLimitMs = 20000;

// The block each input renders, with a note-off halfway. Rendering costs most of an input; the
// processor lives on from input to input, so the voices of earlier inputs play on into later
// blocks and reach the instruments' loops (frames 100 to 400) and their releases all the same.
// Half the former 256 samples found as much coverage per input at over one and a half times the
// inputs a second; a quarter lost some of the voice loop's paths in a replay of the corpus.
constexpr int blockSamples = 128;

// Nobody answers: every chooser is cancelled, every menu dismissed.
class QuietDialogs : public CTLNDialogs
{
public:
    void chooseFolder(const juce::String&, const juce::File&, const juce::String&, FolderAnswer answer) override
    {
        answer(false, {});
    }
    void chooseFile(const juce::String&, const juce::File&, const juce::String&, FileAnswer answer) override
    {
        answer(false, {});
    }
    void showMenu(const juce::PopupMenu&, juce::Component&, MenuAnswer answer) override { answer(0); }
    void showMessage(const juce::String&, const juce::String&) override {}
    void askYesNo(const juce::String&, const juce::String&, const juce::String&, YesNoAnswer answer) override
    {
        answer(false);
    }
    void showInfo(const juce::String&, const juce::String&, juce::Colour) override {}
    void setWaitCursor(bool) override {}
};

void writeTestInstrument(const juce::File& file, const std::string& name, int groupCount)
{
    auto sound = std::make_shared<QSoundData>();
    sound->samples16.resize(441);
    for (size_t i = 0; i < sound->samples16.size(); ++i)
        sound->samples16[i] = static_cast<int16_t>(std::lround(12000.0 * std::sin(0.1 * static_cast<double>(i))));
    sound->hasLoop = true;
    sound->loopStart = 100;
    sound->loopEnd = 400;

    QInstrumentDescription description;
    description.name = name;
    description.company = "Quorvik";
    description.layout = "<Player/>";
    auto& s = description.settings;
    s.diskStreaming = s.requestedDiskStreaming = 0;
    s.voiceCount = s.requestedVoiceCount = 8;
    for (int g = 0; g < groupCount; ++g)
    {
        QGroupDescription group;
        group.name = "Group " + std::to_string(g + 1);
        group.settings.active = g == 0 ? 1 : 0;
        QZoneDescription zone;
        zone.sampleName = "Sine.wav";
        zone.sound = sound;
        auto& z = zone.settings;
        z.keyLow = 0;
        z.keyHigh = 127;
        z.velocityLow = 0;
        z.velocityHigh = 127;
        z.rootKey = 60 + g;
        z.end = 440;
        z.loopMode = LoopMode::Forward;
        z.loopStart = 100;
        z.loopEnd = 400;
        group.zones.push_back(zone);
        description.groups.push_back(std::move(group));
    }
    // Fuzzing processes started together share the folder: each writes a file of its own and
    // moves it into place, which replaces what another wrote (the same bytes) in one step.
    const auto own = file.getSiblingFile(file.getFileName() + "." + juce::String(getpid()));
    std::string error;
    if (!writeInstrument(description, own.getFullPathName().toStdString(), true, error))
        std::abort();
    if (std::rename(own.getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8()) != 0)
        std::abort();
}

// Turns the message loop until the loader has no job left, then delivers what its jobs posted.
void waitForLoader(CTLN& processor)
{
    const auto end = juce::Time::getMillisecondCounter() + loaderLimitMs;
    while (processor.loaderPool.getNumJobs() > 0)
    {
        if (juce::Time::getMillisecondCounter() > end)
            std::abort();
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::yield();
    }
    while (juce::dispatchNextMessageOnSystemQueue(true))
    {
    }
}

// The framework, the instruments, a private home with the settings file naming the folder, and
// the processor with the first instrument loaded. Made once per process and never destroyed, as
// a host keeps its plug-in for the session.
struct Session
{
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> framework;
    std::unique_ptr<CTLN> processor;

    Session()
    {
        // No display: the framework would otherwise fall back to ":0".
        setenv("DISPLAY", "unix:65535", 1);
        const auto home = juce::File::createTempFile("fuzz-state-home");
        home.createDirectory();
        setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("XDG_DATA_HOME");

        framework = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        const juce::File folder(instrumentFolder);
        folder.createDirectory();
        writeTestInstrument(folder.getChildFile("Sine.qse"), "Sine", 1);
        writeTestInstrument(folder.getChildFile("Three.qse"), "Three", 3);
        {
            juce::PropertiesFile settings(PluginSettings::file(), PluginSettings::options());
            settings.setValue(PluginSettings::instrumentFolderKey(), folder.getFullPathName());
            if (!settings.save())
                std::abort();
        }

        processor = std::make_unique<CTLN>();
        processor->setDialogs(std::make_unique<QuietDialogs>());
        processor->prepareToPlay(44100.0, 256);
        waitForLoader(*processor);
        if (processor->instrumentFiles.size() != 2)
            std::abort();
    }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Session* const session = new Session;  // reachable to the end: not a leak
    CTLN& processor = *session->processor;

    processor.setStateInformation(data, static_cast<int>(size));
    waitForLoader(processor);

    juce::MemoryBlock saved;
    processor.getStateInformation(saved);

    juce::AudioBuffer<float> audio(2 * CTLN::outputBusCount, blockSamples);
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 60, static_cast<juce::uint8>(100)), 0);
    midi.addEvent(juce::MidiMessage::noteOff(1, 60), blockSamples / 2);
    processor.processBlock(audio, midi);
    return 0;
}
