#pragma once

// What the processor tests share: instrument folders made with the engine's writer, a message
// loop the tests turn by hand, dialogs that answer without a user, and blocks rendered the way a
// host renders them.

#include "CTLN.h"
#include "CTLNDialogs.h"
#include "PluginSettings.h"
#include "WavFixture.h"
#include "format/QInstrumentWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace juce
{
// The framework's own step of its message loop (Linux and Windows); the tests run on the
// message thread and turn the loop themselves while a loader job waits for it.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}  // namespace juce

namespace plugintest
{
// A safeguard against a hang, not a measure of speed: generous enough for a sanitizer build.
constexpr juce::uint32 loopLimitMs = 60000;

// Turns the message loop until the condition holds; false when it still does not after the limit.
inline bool pumpUntil(const std::function<bool()>& condition)
{
    const auto end = juce::Time::getMillisecondCounter() + loopLimitMs;
    while (!condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(1);
    }
    return true;
}

// Delivers what is waiting on the message thread now.
inline void drainMessages()
{
    while (juce::dispatchNextMessageOnSystemQueue(true))
    {
    }
}

// Until the loader has no job left, and what its jobs posted has been delivered.
inline bool waitForLoader(CTLN& processor)
{
    const bool idle = pumpUntil([&] { return processor.loaderPool.getNumJobs() == 0; });
    drainMessages();
    return idle;
}

// Dialogs that record what was asked and answer as the test says: at once (with a folder or file,
// or as cancelled), or later, when the test calls answerHeld; menus with the item id the test
// gives (0: dismissed), or later.
struct DialogLog
{
    enum class Policy
    {
        cancel,
        choose,
        hold
    };
    Policy policy = Policy::cancel;  // folder choosers
    juce::File folderToChoose;
    Policy filePolicy = Policy::cancel;  // file choosers
    juce::File fileToChoose;
    int menuChoice = 0;
    bool holdMenus = false;
    bool agree = false;  // questions

    juce::StringArray chooserTitles;  // folder and file choosers, in the order asked
    std::vector<juce::File> chooserStarts;
    juce::StringArray chooserPatterns;
    std::vector<juce::PopupMenu> menus;
    juce::StringArray messages;
    juce::StringArray questions;
    juce::StringArray infoTexts;
    std::vector<juce::Colour> infoColours;
    std::deque<CTLNDialogs::FolderAnswer> held;  // folder and file choosers
    std::deque<CTLNDialogs::MenuAnswer> heldMenus;

    void answerHeld(bool confirmed, const juce::File& folder = {})
    {
        while (!held.empty())
        {
            auto answer = std::move(held.front());
            held.pop_front();
            answer(confirmed, folder);
        }
    }
    void answerHeldMenus(int result)
    {
        while (!heldMenus.empty())
        {
            auto answer = std::move(heldMenus.front());
            heldMenus.pop_front();
            answer(result);
        }
    }
};

class ScriptedDialogs : public CTLNDialogs
{
public:
    explicit ScriptedDialogs(std::shared_ptr<DialogLog> sharedLog) : log(std::move(sharedLog)) {}

    void chooseFolder(const juce::String& title, const juce::File& start, const juce::String& pattern,
                      FolderAnswer answer) override
    {
        choose(title, start, pattern, log->policy, log->folderToChoose, std::move(answer));
    }
    void chooseFile(const juce::String& title, const juce::File& start, const juce::String& pattern,
                    FileAnswer answer) override
    {
        choose(title, start, pattern, log->filePolicy, log->fileToChoose, std::move(answer));
    }
    void showMenu(const juce::PopupMenu& menu, juce::Component&, MenuAnswer answer) override
    {
        log->menus.push_back(menu);
        if (log->holdMenus)
            log->heldMenus.push_back(std::move(answer));
        else
            answer(log->menuChoice);
    }
    void showMessage(const juce::String& title, const juce::String& text) override
    {
        log->messages.add(title + ": " + text);
    }
    void askYesNo(const juce::String& title, const juce::String& question, const juce::String& agreeText,
                  YesNoAnswer answer) override
    {
        log->questions.add(title + ": " + question + " [" + agreeText + "]");
        answer(log->agree);
    }
    void showInfo(const juce::String&, const juce::String& text, juce::Colour colour) override
    {
        log->infoTexts.add(text);
        log->infoColours.push_back(colour);
    }
    void setWaitCursor(bool) override {}

private:
    void choose(const juce::String& title, const juce::File& start, const juce::String& pattern,
                DialogLog::Policy policy, const juce::File& chosen, FolderAnswer answer)
    {
        log->chooserTitles.add(title);
        log->chooserStarts.push_back(start);
        log->chooserPatterns.add(pattern);
        switch (policy)
        {
            case DialogLog::Policy::cancel:
                answer(false, {});
                break;
            case DialogLog::Policy::choose:
                answer(true, chosen);
                break;
            case DialogLog::Policy::hold:
                log->held.push_back(std::move(answer));
                break;
        }
    }

    std::shared_ptr<DialogLog> log;
};

inline std::shared_ptr<DialogLog> scriptDialogs(CTLN& processor, DialogLog::Policy policy = DialogLog::Policy::cancel)
{
    auto log = std::make_shared<DialogLog>();
    log->policy = policy;
    processor.setDialogs(std::make_unique<ScriptedDialogs>(log));
    return log;
}

// A looped mono sine of exactly `period` frames per cycle, one second at 44.1 kHz.
inline wavfixture::WavSpec sineWav(int period = 100, int amplitude = 16000)
{
    wavfixture::WavSpec recipe;
    recipe.channels = 1;
    recipe.frames = 44100;
    recipe.sample = [period, amplitude](uint64_t frame, int)
    {
        return static_cast<int64_t>(std::lround(amplitude
                                                * std::sin(2.0 * juce::MathConstants<double>::pi
                                                           * static_cast<double>(frame % (uint64_t)period) / period)));
    };
    return recipe;
}

// Sound in memory, a small voice pool; the pairs agree, as a load puts the requested values in force.
inline QInstrumentSettings smallInstrumentSettings()
{
    QInstrumentSettings s;
    s.diskStreaming = s.requestedDiskStreaming = 0;
    s.voiceCount = s.requestedVoiceCount = 8;
    s.streamBufferFrames = s.requestedStreamBufferFrames = 4096;
    return s;
}

// A zone playing the whole looped sine on every key, at its own pitch on rootKey.
inline QZoneDescription sineZone(const std::string& sampleName, const std::string& samplePath, int rootKey)
{
    QZoneDescription zone;
    zone.sampleName = sampleName;
    zone.samplePath = samplePath;
    auto& z = zone.settings;
    z.rootKey = rootKey;
    z.keyLow = 0;
    z.keyHigh = 127;
    z.velocityLow = 0;
    z.velocityHigh = 127;
    z.loopMode = LoopMode::Forward;
    z.start = 0;
    z.end = 44099;
    z.loopStart = 0;
    z.loopEnd = 44099;
    return zone;
}

// What an instrument file in a test folder holds.
struct InstrumentRecipe
{
    std::string name = "Sine";
    std::string company = "Quorvik";
    int groupCount = 1;
    std::vector<std::string> groupNames;  // when given, one group per name ("Group 1"... otherwise)
    int rootKey = 69;
    int firstActiveGroup = 0;   // the group saved active; -1 for none
    int output = 0;             // stereo output of every group
    std::string missingSample;  // when set, every group also has a zone naming this absent file
    bool withSound = true;
    bool streaming = false;            // zones keep a preload and voices stream the rest from the file
    std::string layout = "<Player/>";  // an empty panel of the default size
    int32_t colour = 0;                // the panel colour, ARGB
};

// Writes the instrument (sound embedded) into the folder; answers its full path.
inline juce::String writeTestInstrument(const juce::File& folder, const juce::String& fileName,
                                        const InstrumentRecipe& recipe)
{
    folder.createDirectory();
    const auto wavPath = folder.getChildFile("sine-source.wav").getFullPathName().toStdString();
    wavfixture::writeFile(wavPath, wavfixture::buildWav(sineWav()));

    QInstrumentDescription description;
    description.name = recipe.name;
    description.company = recipe.company;
    description.settings = smallInstrumentSettings();
    description.settings.diskStreaming = description.settings.requestedDiskStreaming = recipe.streaming ? 1 : 0;
    description.layout = recipe.layout;
    description.settings.colour = recipe.colour;
    const int groupCount = recipe.groupNames.empty() ? recipe.groupCount : (int)recipe.groupNames.size();
    for (int g = 0; g < groupCount; ++g)
    {
        QGroupDescription group;
        group.name = recipe.groupNames.empty() ? "Group " + std::to_string(g + 1) : recipe.groupNames[(size_t)g];
        group.settings.active = g == recipe.firstActiveGroup ? 1 : 0;
        group.settings.output = recipe.output;
        if (recipe.withSound)
            group.zones.push_back(sineZone("Sine.wav", wavPath, recipe.rootKey));
        if (!recipe.missingSample.empty())
            group.zones.push_back(sineZone(recipe.missingSample, "", recipe.rootKey));
        description.groups.push_back(std::move(group));
    }

    const auto target = folder.getChildFile(fileName);
    std::string error;
    // Embedded sounds with a missing one cannot be written: such instruments reference theirs.
    const bool embed = recipe.missingSample.empty();
    if (!embed && recipe.withSound)
        wavfixture::writeFile(folder.getChildFile("Sine.wav").getFullPathName().toStdString(),
                              wavfixture::buildWav(sineWav()));
    EXPECT_TRUE(::writeInstrument(description, target.getFullPathName().toStdString(), embed, error)) << error;
    return target.getFullPathName();
}

// A fresh folder below the system's temporary folder, gone with everything in it at scope end.
class TempFolder
{
public:
    TempFolder() : folder(juce::File::createTempFile("tessaline-plugin-test")) { folder.createDirectory(); }
    ~TempFolder() { folder.deleteRecursively(); }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const juce::File& file() const { return folder; }
    juce::File operator/(const juce::String& child) const { return folder.getChildFile(child); }
    juce::String path() const { return folder.getFullPathName(); }

private:
    juce::File folder;
};

// An editor window opened and closed the way a host's plug-in wrapper does it.
class HostWindow
{
public:
    explicit HostWindow(CTLN& owner) : processor(owner), editor(owner.createEditorIfNeeded())
    {
        editor->setVisible(true);
    }
    ~HostWindow() { close(); }
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    void close()
    {
        if (editor == nullptr)
            return;
        processor.editorBeingDeleted(editor.get());
        editor.reset();
    }
    template <typename Editor>
    Editor* as() const
    {
        return dynamic_cast<Editor*>(editor.get());
    }

private:
    CTLN& processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

// One block as a host renders it: 32 output channels, the MIDI given.
struct Block
{
    explicit Block(int samples = 512) : audio(32, samples) {}
    juce::AudioBuffer<float> audio;
    juce::MidiBuffer midi;

    Block& note(int key, int velocity, int at = 0)
    {
        midi.addEvent(juce::MidiMessage::noteOn(1, key, (juce::uint8)velocity), at);
        return *this;
    }
    Block& noteOff(int key, int at = 0)
    {
        midi.addEvent(juce::MidiMessage::noteOff(1, key), at);
        return *this;
    }
    Block& render(CTLN& processor)
    {
        processor.processBlock(audio, midi);
        return *this;
    }
    float peak(int channel) const { return audio.getMagnitude(channel, 0, audio.getNumSamples()); }
    float peakOfAll() const
    {
        float most = 0.0f;
        for (int c = 0; c < audio.getNumChannels(); ++c)
            most = std::max(most, peak(c));
        return most;
    }
};

// Every sample a listener could hear is an ordinary number: no NaN, infinity or subnormal.
inline bool isClean(const juce::AudioBuffer<float>& audio)
{
    for (int c = 0; c < audio.getNumChannels(); ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            const auto kind = std::fpclassify(audio.getSample(c, i));
            if (kind != FP_ZERO && kind != FP_NORMAL)
                return false;
        }
    return true;
}

// Zero crossings upward per second of one channel: the pitch of a sine.
inline double frequencyOf(const float* samples, int count, double sampleRate)
{
    int first = -1, last = -1, crossings = 0;
    for (int i = 1; i < count; ++i)
        if (samples[i - 1] < 0.0f && samples[i] >= 0.0f)
        {
            if (first < 0)
                first = i;
            else
                ++crossings;
            last = i;
        }
    return crossings == 0 ? 0.0 : sampleRate * crossings / (last - first);
}

// The next processor starts without instruments: the folder an earlier one stored is forgotten
// (it would otherwise load at construction, before the test could script the dialogs).
inline void forgetStoredFolder()
{
    juce::PropertiesFile settings(PluginSettings::file(), PluginSettings::options());
    settings.removeValue(PluginSettings::instrumentFolderKey());
    settings.save();
}

// A processor whose instruments are the given folder, with scripted dialogs and the first
// load done.
struct LoadedProcessor
{
    explicit LoadedProcessor(const juce::String& searchPath, DialogLog::Policy policy = DialogLog::Policy::cancel,
                             const std::function<void(CTLN&, DialogLog&)>& beforeScan = {})
        : processor((forgetStoredFolder(), std::make_unique<CTLN>()))
    {
        dialogs = scriptDialogs(*processor, policy);
        processor->setRateAndBufferSizeDetails(44100.0, 512);
        processor->prepareToPlay(44100.0, 512);
        if (beforeScan)
            beforeScan(*processor, *dialogs);
        processor->scanInstrumentFolder(searchPath);
        waitForLoader(*processor);
    }
    CTLN& operator*() { return *processor; }
    CTLN* operator->() { return processor.get(); }

    std::unique_ptr<CTLN> processor;
    std::shared_ptr<DialogLog> dialogs;
};
}  // namespace plugintest
