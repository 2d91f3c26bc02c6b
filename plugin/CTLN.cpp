#include "CTLN.h"

#include "CTLNParameter.h"
#include "CTLNRelay.h"
#include "CTLNState.h"
#include "InstrumentFolder.h"
#include "InstrumentSource.h"
#include "ModuleWindows.h"
#include "PluginSettings.h"
#include "platform/QPlatform.h"

#include <cmath>

namespace
{
// The engine keeps every streaming sample file open, so a large instrument needs far more
// open files than a process gets by default.
constexpr int openFileLimit = 2048;

bool isMirroredStatus(juce::uint8 status)
{
    const int type = status & 0xF0;
    return type == 0x80 || type == 0x90 || type == 0xB0 || type == 0xE0;
}
}  // namespace

CTLN::BusesProperties CTLN::makeBusesProperties()
{
    BusesProperties buses;
    for (int bus = 0; bus < outputBusCount; ++bus)
        buses = buses.withOutput("Output " + juce::String(bus + 1), juce::AudioChannelSet::stereo(), true);
    return buses;
}

CTLN::CTLN()
    : juce::AudioProcessor(makeBusesProperties()), lookAndFeel(CTLNEditorLink::createLookAndFeel()),
      dialogs(CTLNDialogs::createNative()), relay(std::make_unique<MessageThreadRelay>(*this)), self(this)
{
    settings = std::make_unique<juce::PropertiesFile>(PluginSettings::file(), PluginSettings::options());
    importCache = std::make_unique<ImportCache>(
        ImportCache::defaultFolder(),
        settings->getValue(PluginSettings::importCacheBytesKey, juce::String(ImportCache::defaultBoundBytes))
            .getLargeIntValue());

    for (auto& peak : peakLevels)
        peak.store(0.0f, std::memory_order_relaxed);

    // Subnormals cost hundreds of cycles each on x86; the constructing thread keeps this mode.
    QPlatform::setFlushDenormals();

    instrumentFolder = InstrumentFolder::choose(InstrumentFolder::defaultForThisModule(),
                                                settings->getValue(PluginSettings::instrumentFolderKey()),
                                                InstrumentFolder::sharedFolder());

    pluginName = JucePlugin_Name;
    vendorName = JucePlugin_Manufacturer;

    // The instance made last styles every window of the module, from the first one that opens;
    // the standalone program's window opens around this instance, in its look from the start.
    const bool standalone = juce::PluginHostType::getPluginLoadedAs() == wrapperType_Standalone;
    ModuleWindows::instanceMade(*lookAndFeel, standalone);

    engine.setDelegate(this);
    loadInProgress = false;
    loadSucceeded = true;

    scanInstrumentFolder(instrumentFolder);
    // The standalone program opens the file it was started with (from a file manager or the
    // desktop entry), as the window opens one dropped on it.
    if (standalone)
        for (const auto& argument : juce::JUCEApplicationBase::getCommandLineParameterArray())
            if (const juce::File given(juce::File::getCurrentWorkingDirectory().getChildFile(argument.unquoted()));
                given.existsAsFile() && InstrumentSource::kindOfFile(given))
            {
                loadInstrument(-1, given.getFullPathName(), {}, false);
                break;
            }

    addParameterGroup(CTLNParameter::createGroup(*this));
}

CTLN::~CTLN()
{
    // A job still running gives up waiting for this thread and stops reading at its next zone;
    // nothing posted to the message thread from here on reaches this object.
    goingAway = true;
    loaderPool.removeAllJobs(true, -1);
    masterReference.clear();
    relay->cancelPendingUpdate();
    dialogs.reset();

    if (settings != nullptr)
        settings->saveIfNeeded();
    settings.reset();

    ModuleWindows::instanceGoing(*lookAndFeel);
}

const juce::String CTLN::getName() const
{
    return pluginName;
}

void CTLN::prepareToPlay(double sampleRate, int)
{
    hostSampleRate.store(static_cast<float>(sampleRate));
    const juce::ScopedLock lock(getCallbackLock());
    // While a job holds the engine it puts the new rate in force itself when it ends.
    if (!isSuspended())
        engine.setSampleRate(static_cast<float>(sampleRate));
}

void CTLN::releaseResources()
{
}

void CTLN::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const QPlatform::ScopedDenormalsOff denormalsOff;

    // The framework's wrappers call in holding this lock already (taking it again does not
    // wait); a host that calls directly is kept apart from loader jobs the same way.
    const juce::ScopedLock lock(getCallbackLock());
    if (isSuspended())
    {
        buffer.clear();
        midi.clear();
        return;
    }
    applyPendingSettings();

    // Only a showing editor gets the host's notes, and only in real time. They go into a fixed
    // ring that the editor empties on the message thread: nothing here allocates, locks or
    // posts, whether an editor is open or not.
    const bool mirror = !isNonRealtime() && editorFeed.isMirroring();

    for (const auto event : midi)
    {
        // System exclusive and other long messages mean nothing to the engine.
        if (event.numBytes < 1 || event.numBytes > 3)
            continue;

        const auto* bytes = event.data;
        if (mirror && isMirroredStatus(bytes[0]))
            editorFeed.pushMidi(bytes, event.numBytes);
        engine.queueMidi(bytes[0] & 0xF0, bytes[0] & 0x0F, event.numBytes > 1 ? bytes[1] : 0,
                         event.numBytes > 2 ? bytes[2] : 0, event.samplePosition);
    }
    midi.clear();

    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();
    std::array<int, outputBusCount> outputOfPair{};
    routeOutputs(outputOfPair);
    engine.render(buffer.getArrayOfWritePointers(), numChannels, numSamples);

    if (isNonRealtime())
        return;

    float leftMax = 0.0f, rightMax = 0.0f;
    const auto raise = [](std::atomic<float>& slot, float value)
    {
        if (value > slot.load(std::memory_order_relaxed))
            slot.store(value, std::memory_order_relaxed);
    };
    // A slot per channel of each output: a host may give a side bus more than two channels, and
    // those extra channels have no slot.
    for (int channel = 0; channel < std::min(numChannels, 2 * outputBusCount); ++channel)
    {
        const int output = outputOfPair[(size_t)(channel / 2)];
        if (output < 0)
            continue;
        const float magnitude = buffer.getMagnitude(channel, 0, numSamples);
        raise(peakLevels[(size_t)(2 * output + channel % 2)], magnitude);
        auto& side = (channel % 2 == 0) ? leftMax : rightMax;
        side = std::max(side, magnitude);
    }
    raise(peakLevels[32], leftMax);
    raise(peakLevels[33], rightMax);
}

void CTLN::routeOutputs(std::array<int, outputBusCount>& outputOfPair)
{
    std::array<int8_t, outputBusCount> pairs{};
    outputOfPair.fill(-1);
    int8_t next = 0;
    for (int output = 0; output < outputBusCount; ++output)
    {
        const auto* bus = getBus(false, output);
        const bool enabled = bus == nullptr || bus->isEnabled();
        pairs[(size_t)output] = enabled ? next : int8_t{0};
        if (enabled)
            outputOfPair[(size_t)next++] = output;
    }
    engine.setOutputPairs(pairs);
}

double CTLN::getTailLengthSeconds() const
{
    return 0.0;
}
bool CTLN::acceptsMidi() const
{
    return true;
}
bool CTLN::producesMidi() const
{
    return false;
}

void CTLN::reset()
{
    const juce::ScopedLock lock(getCallbackLock());
    // While a load replaces the voices they are not ours to touch.
    if (isSuspended() || engine.isSuspended())
        return;

    for (int i = 0; i < engine.voiceCount(); ++i)
        if (auto* voice = engine.voiceAt(i); voice != nullptr && voice->isActive())
            voice->release();
}

void CTLN::setNonRealtime(bool isNonRealtime) noexcept
{
    juce::AudioProcessor::setNonRealtime(isNonRealtime);
    // Offline, the engine waits for its streaming thread instead of playing unfilled buffers.
    engine.setNonRealtime(isNonRealtime);
}

juce::AudioProcessorEditor* CTLN::createEditor()
{
    return CTLNEditorLink::createEditor(*this);
}
bool CTLN::hasEditor() const
{
    return true;
}

int CTLN::getNumPrograms()
{
    return instrumentFiles.size();
}

int CTLN::getCurrentProgram()
{
    return std::max(0, instrumentFiles.indexOf(currentInstrument().path, false));
}

void CTLN::setCurrentProgram(int index)
{
    // A host may switch programs from its audio thread, which must not read a file or queue a
    // job: the request then goes to the message thread, the latest one winning.
    if (!juce::MessageManager::existsAndIsCurrentThread())
    {
        relay->requestProgram(index);
        return;
    }
    loadInstrument(index, {}, {}, false);
}

const juce::String CTLN::getProgramName(int index)
{
    if (!juce::isPositiveAndBelow(index, instrumentFiles.size()))
        return {};
    return instrumentNames[instrumentFiles[index]];
}

void CTLN::changeProgramName(int, const juce::String&)
{
}

void CTLN::getStateInformation(juce::MemoryBlock& destData)
{
    {
        const juce::ScopedLock lock(restoreLock);
        if (pendingRestore.getSize() > 0)
        {
            destData.append(pendingRestore.getData(), pendingRestore.getSize());
            return;
        }
    }

    juce::MemoryBlock blob;
    {
        const juce::ScopedLock lock(getCallbackLock());
        if (isSuspended())
            blob = settledState;  // a job is changing the engine: report it as it was before
        else
        {
            applyPendingSettings();
            blob = CTLNState::save(currentInstrument().path, engine);
        }
    }
    destData.append(blob.getData(), blob.getSize());
}

void CTLN::setStateInformation(const void* data, int sizeInBytes)
{
    auto parts = CTLNState::split(data, sizeInBytes);
    // A blob saved with no instrument loaded restores nothing.
    if (parts.path.isEmpty())
        return;

    int restore = 0;
    {
        const juce::ScopedLock lock(restoreLock);
        restore = ++restoreCounter;
        pendingRestore.replaceAll(data, (size_t)sizeInBytes);
        pendingRestoreId = restore;
    }
    requestLoad(-1, parts.path, parts.remainder, true, restore);
}

bool CTLN::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    // Every output is a stereo pair of the engine's; any may be switched off but the first.
    if (layouts.getMainOutputChannelSet() != juce::AudioChannelSet::stereo())
        return false;
    for (const auto& output : layouts.outputBuses)
        if (output != juce::AudioChannelSet::stereo() && !output.isDisabled())
            return false;
    return true;
}

int CTLN::getNumRows()
{
    return instrumentFiles.size();
}

void CTLN::paintListBoxItem(int row, juce::Graphics& g, int width, int height, bool selected)
{
    if (selected)
        g.fillAll(juce::Colour(0xFF3875D7));
    else
        g.fillAll(row % 2 == 0 ? juce::Colours::white : juce::Colour(0xFFEDF3FE));

    g.setColour(selected ? juce::Colours::white : juce::Colours::black);
    g.drawText(getProgramName(row), 2, 0, width - 2, height, juce::Justification::centredLeft, true);
}

void CTLN::listBoxItemDoubleClicked(int row, const juce::MouseEvent&)
{
    loadInstrument(row, {}, {}, false);
}

float CTLN::peakLevel(int slot) const
{
    return juce::isPositiveAndBelow(slot, peakSlotCount) ? peakLevels[(size_t)slot].load(std::memory_order_relaxed)
                                                         : 0.0f;
}

CTLN::CurrentInstrument CTLN::currentInstrument() const
{
    const juce::SpinLock::ScopedLockType lock(currentInstrumentLock);
    return {currentInstrumentPath, currentInstrumentIndex, currentInstrumentWarning, currentInstrumentMemory};
}

void CTLN::setCurrentInstrument(const CurrentInstrument& loaded)
{
    const juce::SpinLock::ScopedLockType lock(currentInstrumentLock);
    currentInstrumentPath = loaded.path;
    currentInstrumentIndex = loaded.index;
    currentInstrumentWarning = loaded.loadWarning;
    currentInstrumentMemory = loaded.memory;
}

void CTLN::setDialogs(std::unique_ptr<CTLNDialogs> replacement)
{
    dialogs = std::move(replacement);
}

void CTLN::editorOpened(CTLNEditorLink& editor)
{
    // What an earlier window left unread is not this one's to show.
    editorFeed.setMirroring(false);
    editorFeed.discardMidi();
    editorFeed.takeRefreshRequest();
    openEditor.store(&editor);
}

void CTLN::editorShowing(CTLNEditorLink& editor, bool showing)
{
    if (openEditor.load() == &editor)
        editorFeed.setMirroring(showing);
}

void CTLN::editorClosing(CTLNEditorLink& editor)
{
    CTLNEditorLink* expected = &editor;
    if (openEditor.compare_exchange_strong(expected, nullptr))
        editorFeed.setMirroring(false);
}

void CTLN::refreshEditor()
{
    // Raised whether or not an editor is open: a window opened later starts from the engine
    // anyway, so a stale request costs one refresh at most.
    editorFeed.requestRefresh();
}

int CTLN::registerEngineSetting(float* target)
{
    jassert(registeredSettings < parameterCount);
    if (registeredSettings >= parameterCount)
        return -1;
    settingTargets[(size_t)registeredSettings] = target;
    return registeredSettings++;
}

void CTLN::setEngineSetting(int slot, float value)
{
    if (!juce::isPositiveAndBelow(slot, registeredSettings))
        return;
    pendingSettings[(size_t)slot].store(value);
    pendingSettingMask.fetch_or(1u << slot);

    // Never waits: when a block is rendering or a job holds the engine, the value goes in
    // when that is over (the next block, the end of the job or the next state save).
    const juce::ScopedTryLock lock(getCallbackLock());
    if (lock.isLocked() && !isSuspended())
        applyPendingSettings();
}

void CTLN::applyPendingSettings()
{
    const uint32_t mask = pendingSettingMask.exchange(0);
    if (mask == 0)
        return;
    for (int slot = 0; slot < registeredSettings; ++slot)
        if ((mask & (1u << slot)) != 0 && settingTargets[(size_t)slot] != nullptr)
            *settingTargets[(size_t)slot] = pendingSettings[(size_t)slot].load();
    engine.update();
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    QPlatform::raiseOpenFileLimit(openFileLimit);
    return new CTLN();
}
