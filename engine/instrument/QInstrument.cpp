#include "instrument/QInstrument.h"

#include "dsp/QTables.h"
#include "format/QDefaultLayout.h"
#include "instrument/QSanitize.h"
#include "platform/QEngineGlobals.h"
#include "platform/QPlatform.h"
#include "voice/QDSVoice.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <stdexcept>

namespace
{
// Controllers a reset leaves alone: data entry, volume, balance, pan, expression, the sound
// controllers, effect depths and reset itself.
constexpr std::array<int, 15> controllersKeptOnReset = {6, 7, 8, 10, 11, 40, 43, 72, 73, 74, 75, 76, 89, 91, 121};
}  // namespace

QInstrument::QInstrument()
{
    runContext.settings = &instrumentSettings;
    runContext.sampleRate.store(effectiveSampleRate(), std::memory_order_relaxed);
    setDefaults();
    keyVelocity.fill(127);
    modulationLfo.setSampleRate(44100.0f);
    modulationLfo.setWave(LfoWave::Triangle);
    modulationLfo.setRate(3.0f);
    workList.reserve(queueCapacity);

    allocateVoices();
    clearGroups();
    QGroup* const defaultGroup = addGroup("Default Group");
    activateGroup(defaultGroup);
    setDefaults();
    update();

    QEngineGlobals::instance().attach(this);
}

QInstrument::~QInstrument()
{
    suspended.store(true, std::memory_order_release);
    QEngineGlobals::instance().detach(this);
    clearGroups();
    voices.clear();
}

void QInstrument::setDefaults()
{
    QInstrumentSettings& s = instrumentSettings;
    s.interpolation = InterpolationQuality::High;
    s.velocityCurve = VelocityCurve::Normal;
    s.playMode = PlayMode::Poly;
    s.glideTime = 0.0f;
    s.gain = 0.0f;
    s.pan = 0.0f;
    s.lfoWave = LfoWave::Triangle;
    s.lfoTarget = LfoTarget::Pitch;
    s.lfoDepthSource = LfoDepthSource::ModWheel;
    s.lfoRate = 3.0f;
    s.lfoDepth = 0.0f;
    s.reverb = 0.0f;
    s.velocityFloor = -48;
    s.velocitySpanTerm = 0;
    s.filterType = FilterType::None;
    s.filterCutoff = 0.0f;
    s.clip = 1;
    instrumentName = "Untitled";
    companyName = "Quorvik";
    imageBytes.clear();
    layoutText = defaultLayoutText;
}

void QInstrument::setSampleRate(float hz)
{
    currentSampleRate.store(hz, std::memory_order_relaxed);
    runContext.sampleRate.store(effectiveSampleRate(), std::memory_order_relaxed);
    modulationLfo.setSampleRate(hz);
    // A load in progress recomputes its zones itself when it adds them.
    if (!isSuspended())
        for (const auto& group : groups)
            updateGroup(group.get());
}

void QInstrument::queueMidi(int status, int channel, int data1, int data2, int offset)
{
    QMidiEvent event;
    event.status = static_cast<uint8_t>((status & 0xF0) | (channel & 0x0F));
    event.data1 = static_cast<uint8_t>(data1);
    event.data2 = static_cast<uint8_t>(data2);

    if (offset == -1)
    {
        // "Now" is measured from the start of the block being rendered and divided by the sample
        // rate (not multiplied), so any realistic wait lands at the start of the next block.
        // Before the first block there is no block start (it is 0): the clock's whole reading
        // would push the event, and every event queued behind it, by a sample for every 44 s
        // the machine has been up, so an offline render right after a load would not repeat.
        const float rate = sampleRate();
        const double blockStart = blockStartTime.load(std::memory_order_relaxed);
        const double elapsed =
            rate > 0.0f && blockStart != 0.0 ? (QPlatform::nowMilliseconds() - blockStart) / rate : 0.0;
        offset = elapsed >= 0.0 && elapsed < std::numeric_limits<int32_t>::max() ? static_cast<int32_t>(elapsed) : 0;
    }
    event.offset = offset;
    midiQueue.push(event);
}

void QInstrument::queueMidiBytes(uint8_t status, uint8_t data1, uint8_t data2, int offset)
{
    queueMidi(status & 0xF0, status & 0x0F, data1, data2, offset);
}

int QInstrument::queuedEventCount() const
{
    return static_cast<int>(midiQueue.size());
}

std::vector<QMidiEvent> QInstrument::queuedEvents() const
{
    return midiQueue.snapshot();
}

void QInstrument::update()
{
    // The render loop reads these fields directly every sample; keeping them in range here
    // means a stranger's file or a wild parameter value cannot push infinities into the mix.
    QInstrumentSettings& s = instrumentSettings;
    s.gain = clampSetting(s.gain, -144.0f, 24.0f, 0.0f);
    s.pan = clampSetting(s.pan, -1.0f, 1.0f, 0.0f);
    s.glideTime = clampSetting(s.glideTime, 0.0f, 600000.0f, 0.0f);
    s.lfoRate = clampSetting(s.lfoRate, 0.0f, 1000.0f, 3.0f);
    s.lfoDepth = clampSetting(s.lfoDepth, 0.0f, 1.0f, 0.0f);
    s.reverb = clampSetting(s.reverb, 0.0f, 1.0f, 0.0f);
    s.filterCutoff = clampSetting(s.filterCutoff, 0.0f, 1.0f, 0.0f);
    const float gain = gainForDb(s.gain);
    targetGain = gain < 1e-6f ? 0.0f : gain;  // below -120 dB counts as silence
    panLawGains(s.pan, panLeftGain, panRightGain);
    modulationLfo.setRate(s.lfoRate);
    modulationLfo.setWave(s.lfoWave);
    updateFilter();
    if (delegate != nullptr)
        delegate->settingsChanged();
}

void QInstrument::releaseVoices(bool onlySustained, bool fast)
{
    if (isSuspended())
        return;
    for (const auto& voice : voices)
    {
        if (!voice->isActive() || (onlySustained && !voice->isSustained()))
            continue;
        if (fast)
            voice->fastRelease();
        else
            voice->release();
    }
}

void QInstrument::resetControllers()
{
    for (int controller = 0; controller < 128; ++controller)
        if (std::find(controllersKeptOnReset.begin(), controllersKeptOnReset.end(), controller)
            == controllersKeptOnReset.end())
            queueMidi(0xB0, 0, controller, 0, -1);
}

void QInstrument::applyVoiceSettings()
{
    QInstrumentSettings& s = instrumentSettings;
    // The requested values come from files and saved states: a stranger's record must not be
    // able to ask for billions of voices or gigabyte buffers, so the values in force are kept
    // within what a real instrument uses.
    s.streamBufferFrames = std::clamp(s.requestedStreamBufferFrames, minStreamBufferFrames, maxStreamBufferFrames);
    s.sixteenBitStorage = s.requestedSixteenBitStorage;
    s.diskStreaming = s.requestedDiskStreaming;
    s.voiceCount = std::clamp(s.requestedVoiceCount, 1, maxVoiceCount);

    // Streaming voices hold two buffers of two channels each. Within the limits above that can
    // still multiply to gigabytes, so the buffers (never the voice count) shrink to fit a budget.
    if (s.diskStreaming != 0)
    {
        const int64_t bytesPerFrame = 2 * 2 * (s.sixteenBitStorage != 0 ? 2 : 4);
        const int64_t framesInBudget = streamBufferBudgetBytes / (bytesPerFrame * s.voiceCount);
        s.streamBufferFrames = static_cast<int32_t>(
            std::max<int64_t>(minStreamBufferFrames, std::min<int64_t>(s.streamBufferFrames, framesInBudget)));
    }
}

void QInstrument::allocateVoices()
{
    const std::lock_guard streamLock(streamMutex);
    stopAllVoices();
    streamVoices.clear();
    voices.clear();
    const QInstrumentSettings& s = instrumentSettings;
    const int count = std::max(s.voiceCount, 0);
    try
    {
        voices.reserve(static_cast<size_t>(count));
        streamVoices.reserve(s.diskStreaming != 0 ? static_cast<size_t>(count) : 0);
        for (int index = 0; index < count; ++index)
        {
            if (s.diskStreaming != 0)
            {
                auto voice = std::make_unique<QDSVoice>(runContext, s.streamBufferFrames, s.sixteenBitStorage != 0);
                streamVoices.push_back(voice.get());
                voices.push_back(std::move(voice));
            }
            else
                voices.push_back(std::make_unique<QVoice>(runContext));
        }
    }
    catch (const std::exception&)
    {
        // A damaged file can ask for more voices than memory holds: play with those built.
    }
}

void QInstrument::dropVoices()
{
    const std::lock_guard streamLock(streamMutex);
    stopAllVoices();
    streamVoices.clear();
    voices.clear();
}

void QInstrument::clearGroups()
{
    // Voices refer to zones: silence them before the zones go, and drop stolen notes that
    // would otherwise start on a destroyed zone. The streaming thread holds the zones' sounds
    // open between passes: they are closed and forgotten while no pass runs.
    {
        const std::lock_guard streamLock(streamMutex);
        stopAllVoices();
        openSoundFiles.closeAll();
    }
    activeList.clear();
    current = nullptr;
    groups.clear();
    embeddedFile.reset();  // only the zones just destroyed read from it
    imageBytes.clear();
    auxiliaryText.clear();
}

QGroup* QInstrument::addGroup(const std::string& groupName)
{
    groups.push_back(std::make_unique<QGroup>(groupName));
    // The trigger pass activates groups on the audio thread; with room for every group the
    // active list never reallocates there.
    activeList.reserve(groups.size());
    current = groups.back().get();
    return current;
}

void QInstrument::updateGroup(QGroup* group)
{
    if (group == nullptr)
        return;
    const float rate = sampleRate();
    for (int index = 0; index < group->zoneCount(); ++index)
        group->zoneAt(index)->updateDerived(rate);
}

void QInstrument::activateGroup(QGroup* group)
{
    if (group == nullptr || isGroupActive(group))
        return;
    activeList.push_back(group);
    group->settings.active = 1;
    if (delegate != nullptr)
        delegate->groupsChanged();
}

void QInstrument::deactivateGroup(QGroup* group)
{
    const auto found = std::find(activeList.begin(), activeList.end(), group);
    if (group == nullptr || found == activeList.end())
        return;
    activeList.erase(found);
    group->settings.active = 0;
    if (delegate != nullptr)
        delegate->groupsChanged();
}

void QInstrument::deactivateAllGroups()
{
    for (QGroup* group : activeList)
        group->settings.active = 0;
    activeList.clear();
}

QGroup* QInstrument::groupAt(int index) const
{
    if (index < 0 || index >= groupCount())
        return nullptr;
    return groups[static_cast<size_t>(index)].get();
}

void QInstrument::setCurrentGroup(int index)
{
    current = groupAt(index);
}

int QInstrument::currentGroupIndex() const
{
    for (int index = 0; index < groupCount(); ++index)
        if (groups[static_cast<size_t>(index)].get() == current)
            return index;
    return -1;
}

bool QInstrument::isGroupActive(const QGroup* group) const
{
    return group != nullptr && std::find(activeList.begin(), activeList.end(), group) != activeList.end();
}

QGroup* QInstrument::activeGroupAt(int index) const
{
    if (index < 0 || index >= activeGroupCount())
        return nullptr;
    return activeList[static_cast<size_t>(index)];
}

float QInstrument::lfoModulation() const
{
    return modulationLfo.currentValue() * instrumentSettings.lfoDepth;
}

void QInstrument::setPitchBend(float amount)
{
    bendAmount = amount;
    targetRatio = ratioForSemitones(amount * bendRange);
}

void QInstrument::run()
{
    // The pool, not the setting, says whether anything streams: the setting changes before the
    // pool is rebuilt. A voice that stopped with requests pending is still served, so that an
    // offline render waiting for it is never left hanging.
    const std::lock_guard streamLock(streamMutex);
    if (isSuspended())
        return;
    // A voice with nothing pending is passed by without taking its mutex: a request posted after
    // this look comes with a wake-up of its own, and so with another pass.
    for (QDSVoice* voice : streamVoices)
        if (voice->pendingFillCount() > 0)
            voice->serveFills(openSoundFiles);
}

QVoice* QInstrument::voiceAt(int index) const
{
    if (index < 0 || index >= voiceCount())
        return nullptr;
    return voices[static_cast<size_t>(index)].get();
}

void QInstrument::stopAllVoices()
{
    for (const auto& voice : voices)
        voice->forgetZone();
    // Zones may go next: the streaming thread must neither be reading one nor start to.
    for (QDSVoice* voice : streamVoices)
        voice->dropRequests();
}
