// The instrument's MIDI handling: taking the queue at the start of a block, applying each event
// at its sample, the group-trigger pass, the note pass and the controllers.
#include "instrument/QInstrument.h"

#include "dsp/QTables.h"
#include "platform/QPlatform.h"

#include <cmath>

namespace
{
constexpr int noteOff = 0x80;
constexpr int noteOn = 0x90;
constexpr int polyPressure = 0xA0;
constexpr int controlChange = 0xB0;
constexpr int programChange = 0xC0;
constexpr int pitchWheel = 0xE0;
}  // namespace

void QInstrument::takeQueue()
{
    // Events from other threads keep arriving while the block renders; they stay in the queue
    // for the next block. The work list is empty here (every event of the previous block was
    // applied by its last sample) and has room for a whole queue.
    blockStartTime.store(QPlatform::nowMilliseconds(), std::memory_order_relaxed);
    workList.clear();
    midiQueue.popInto(workList);
    workPosition = 0;
}

void QInstrument::applyDueEvents(int sampleIndex, bool flush)
{
    while (workPosition < workList.size())
    {
        const QMidiEvent event = workList[workPosition];
        // Read as unsigned, a negative offset is beyond every block and lands on the last sample.
        if (!flush && static_cast<uint32_t>(event.offset) > static_cast<uint32_t>(sampleIndex))
            return;
        applyEvent(event, audioTimeAt(sampleIndex));
        ++workPosition;
    }
    workList.clear();
    workPosition = 0;
}

void QInstrument::applyEvent(const QMidiEvent& event, double now)
{
    const int type = event.status & 0xF0;
    const int channel = event.status & 0x0F;
    const int data1 = event.data1;
    const int data2 = event.data2;
    // MIDI data bytes have seven bits. A larger one comes from a faulty caller and names no key
    // or controller that exists, so the whole event is dropped.
    if (data1 > 127 || data2 > 127)
        return;

    runTriggerPass(type, channel, data1);
    runNotePass(type, data1, data2, now);

    switch (type)
    {
        case noteOff:
        case noteOn:
            if (type == noteOff || data2 == 0)
                while (QVoice* voice = findNoteOffVoice(data1, channel + 1))
                    voice->release();
            break;
        case polyPressure:
            if (instrumentSettings.lfoDepthSource == LfoDepthSource::AfterTouch)
                instrumentSettings.lfoDepth = static_cast<float>(data2) / 127.0f;
            break;
        case controlChange:
            applyController(data1, data2);
            break;
        case programChange:
            currentProgram = data1;
            break;
        case pitchWheel:
            applyPitchBend(data1, data2);
            break;
        default:
            break;
    }
}

void QInstrument::runTriggerPass(int type, int channel, int key)
{
    const auto setActive = [this](QGroup* group, bool on)
    {
        if (on)
            activateGroup(group);
        else
            deactivateGroup(group);
    };
    bool firstNoteGroup = true;
    for (const auto& owned : groups)
    {
        QGroup* const group = owned.get();
        const QGroupSettings& g = group->settings;
        if (g.muted != 0)
        {
            deactivateGroup(group);
            continue;
        }
        switch (g.trigger)
        {
            case GroupTrigger::Always:
                activateGroup(group);
                break;
            case GroupTrigger::Channel:
                setActive(group, channel == g.triggerChannel);
                break;
            case GroupTrigger::Note:
                if (type == noteOn && key == g.triggerNote)
                {
                    // A keyswitch: the first matching group clears the active list, so groups
                    // before it in the file stay off until the next event.
                    if (firstNoteGroup)
                        deactivateAllGroups();
                    firstNoteGroup = false;
                    activateGroup(group);
                }
                break;
            case GroupTrigger::Controller:
            {
                // A controller number outside 0..127 (a damaged record) has no value to match.
                const bool known = g.triggerController >= 0 && g.triggerController < 128;
                const int value = known ? controllerValues[static_cast<size_t>(g.triggerController)] : -1;
                setActive(group, known && value >= g.controllerLow && value <= g.controllerHigh);
                break;
            }
            case GroupTrigger::Program:
                setActive(group, currentProgram == g.triggerProgram);
                break;
            case GroupTrigger::Manual:
            default:  // the panel switches these; unknown triggers are left alone too
                break;
        }
    }
}

void QInstrument::runNotePass(int type, int key, int velocity, double now)
{
    const bool on = type == noteOn && velocity != 0;
    const bool off = type == noteOff || (type == noteOn && velocity == 0);
    if (!on && !off)
        return;
    // Every zone a note starts glides from the same key, whatever the order of zones and groups.
    runContext.glideOriginKey = lastNoteKey;
    const size_t k = static_cast<size_t>(key);

    if (on)
    {
        for (size_t index = 0; index < activeList.size(); ++index)
            if (activeList[index]->settings.releaseTrigger == 0)
                startNote(*activeList[index], key, velocity, now);
        if (!activeList.empty())
        {
            keyVelocity[k] = static_cast<uint8_t>(velocity);
            keyNoteOnTime[k] = now;
        }
        return;
    }

    if (sustainPedalDown)
        return;
    for (size_t index = 0; index < activeList.size(); ++index)
    {
        QGroup& group = *activeList[index];
        if (group.settings.releaseTrigger == 0)
            continue;
        const int stored = keyVelocity[k] != 0 ? keyVelocity[k] : 127;
        const double decayMs = group.settings.releaseDecay;
        int releaseVelocity = stored;
        if (decayMs > 0.0)
        {
            const double held = now - keyNoteOnTime[k];
            releaseVelocity = decayMs > held ? static_cast<int>((1.0 - held / decayMs) * stored) : 0;
        }
        // Once the decay has run its course the release note is silent, not a velocity-0 note
        // that the velocity curve would still make audible.
        if (releaseVelocity > 0)
            startNote(group, key, releaseVelocity, now);
    }
}

void QInstrument::applyController(int number, int value)
{
    QInstrumentSettings& s = instrumentSettings;
    controllerValues[static_cast<size_t>(number)] = static_cast<uint8_t>(value);
    const float fraction = static_cast<float>(value) / 127.0f;
    const float attenuation = static_cast<float>(127 - value) / 127.0f;  // 1 at 0, 0 at 127
    const float scale = 2.0f * fraction;

    const auto scaleGroups = [this](float QGroupSettings::*field, float groupScale)
    {
        for (const auto& group : groups)
        {
            group.get()->settings.*field = groupScale;
            updateGroup(group.get());
        }
        update();
    };

    switch (number)
    {
        case 1:
            if (s.lfoDepthSource == LfoDepthSource::ModWheel)
                s.lfoDepth = fraction;
            break;
        case 6:
            if (value != 0)
                bendRange = static_cast<float>(value);
            break;
        case 7:
            s.gain = attenuation * -60.0f;
            update();
            break;
        case 8:
        case 10:
            s.pan = static_cast<float>(value - 64) / 64.0f;
            update();
            break;
        case 11:
            // Expression rides on top of the gain setting until the next update restores it.
            targetGain = gainForDb(attenuation * -30.0f);
            break;
        case 64:
            sustainPedalDown = value >= 64;
            if (!sustainPedalDown)
                releaseVoices(true, false);
            break;
        case 72:
            scaleGroups(&QGroupSettings::releaseScale, scale);
            break;
        case 73:
            scaleGroups(&QGroupSettings::attackScale, scale);
            break;
        case 74:
            s.filterCutoff = std::pow(fraction, 5.0f);
            update();
            break;
        case 75:
            scaleGroups(&QGroupSettings::decayScale, scale);
            break;
        case 76:
            scaleGroups(&QGroupSettings::sustainScale, scale);
            break;
        case 91:
            s.reverb = fraction;
            update();
            break;
        case 120:
        case 123:
            releaseVoices(false, true);
            break;
        case 121:
            resetControllers();
            break;
        default:
            break;
    }
}

void QInstrument::applyPitchBend(int lsb, int msb)
{
    const int value = msb * 128 + lsb;
    const float bend = value == 8192 ? 0.0f : static_cast<float>(value) / 8192.0f - 1.0f;
    targetRatio = ratioForSemitones(bendRange * bend);
}

double QInstrument::audioTimeAt(int sampleIndex) const
{
    return audioClockBaseMs + static_cast<double>(audioClockSamples + sampleIndex) * 1000.0 / audioClockRate;
}
