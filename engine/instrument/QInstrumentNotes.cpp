// Starting and ending notes: zone selection (stack and the round-robin modes), voice
// allocation with stealing, mono and legato, exclusive groups, and the voice a note-off ends.
#include "instrument/QInstrument.h"

#include "dsp/QTables.h"
#include "platform/QEngineGlobals.h"

namespace
{
bool inRange(int value, int32_t low, int32_t high)
{
    return value >= low && value <= high;
}

bool picksOneZone(GroupMode mode)
{
    // Unknown modes from a damaged record stack, like the default mode.
    return mode == GroupMode::RoundRobin || mode == GroupMode::RandomRobin || mode == GroupMode::TotalRandom;
}
}  // namespace

void QInstrument::startNote(QGroup& group, int key, int velocity, double now)
{
    const QGroupSettings& g = group.settings;
    // Voices of a channel-triggered group answer only note-offs on that channel; 0 means any.
    const bool channelGroup = g.trigger == GroupTrigger::Channel && g.triggerChannel >= 0 && g.triggerChannel < 16;
    const int voiceChannel = channelGroup ? g.triggerChannel + 1 : 0;

    if (picksOneZone(g.mode))
    {
        if (QZone* zone = selectZone(group, key, velocity))
            startZone(*zone, key, velocity, voiceChannel, now);
    }
    else
    {
        while (QZone* zone = nextStackZone(group, key, velocity))
            startZone(*zone, key, velocity, voiceChannel, now);
    }

    if (instrumentSettings.lfoDepthSource == LfoDepthSource::Velocity)
        instrumentSettings.lfoDepth = velocityCurveValue(instrumentSettings.velocityCurve, velocity);
}

void QInstrument::startZone(QZone& zone, int key, int velocity, int channel, double now)
{
    const int32_t exclusive = zone.settings.exclusiveGroup;
    if (exclusive != 0)
        for (const auto& voice : voices)
            if (voice->isActive() && voice->zone() != nullptr && voice->zone()->settings.exclusiveGroup == exclusive)
                voice->fastRelease();

    QVoice* const voice = allocateVoice();
    if (voice == nullptr)
        return;
    voice->setStartTime(now);
    voice->start(&zone, key, velocity, channel);
    lastNoteKey = key;
}

QZone* QInstrument::nextStackZone(QGroup& group, int key, int velocity)
{
    const QGroupSettings& g = group.settings;
    if (inRange(key, g.keyLow, g.keyHigh) && inRange(velocity, g.velocityLow, g.velocityHigh))
    {
        const QZonesAt zones = group.zonesAt(key, velocity);
        auto cursor = static_cast<size_t>(std::max(group.stackCursor, 0));
        if (QZone* const zone = zones.next(cursor))
        {
            group.stackCursor = static_cast<int32_t>(cursor);
            return zone;
        }
    }
    group.stackCursor = 0;
    return nullptr;
}

QZone* QInstrument::selectZone(QGroup& group, int key, int velocity)
{
    const QGroupSettings& g = group.settings;
    if (!inRange(key, g.keyLow, g.keyHigh) || !inRange(velocity, g.velocityLow, g.velocityHigh))
        return nullptr;
    const QZonesAt zones = group.zonesAt(key, velocity);
    if (zones.empty())
        return nullptr;

    // The position is shared by every cell of the group, so it may lie beyond this cell's list.
    const int64_t count = static_cast<int64_t>(zones.size());
    const int64_t last = group.roundRobinPosition;
    int64_t chosen = 0;
    if (g.mode == GroupMode::RoundRobin)
        chosen = ((last + 1) % count + count) % count;
    else
        chosen = QEngineGlobals::instance().random().below(static_cast<uint32_t>(count));

    if (g.mode == GroupMode::RandomRobin)
    {
        // Never the same zone twice in a row; a cell whose only zone was the last one plays
        // nothing.
        int64_t retries = 0;
        while (chosen == last)
        {
            if (++retries >= 2 * count)
                return nullptr;
            chosen = (chosen + 1) % count;
        }
    }
    group.roundRobinPosition = static_cast<int32_t>(chosen);
    return zones[static_cast<size_t>(chosen)];
}

QVoice* QInstrument::allocateVoice()
{
    const PlayMode mode = instrumentSettings.playMode;
    if (mode == PlayMode::Mono && !isSuspended())
        for (const auto& voice : voices)
            if (voice->isActive())
                voice->fastRelease();

    if (mode == PlayMode::Legato)
        for (const auto& voice : voices)
            if (voice->isActive() && !voice->isReleased())
                return voice.get();

    for (const auto& voice : voices)
        if (!voice->isActive())
            return voice.get();

    QVoice* oldest = nullptr;
    for (const auto& voice : voices)
        if (oldest == nullptr || voice->startTime() < oldest->startTime())
            oldest = voice.get();
    if (oldest == nullptr)
        return nullptr;  // an empty pool plays nothing
    // A voice already fading for an earlier steal keeps fading: the note that waited on it never
    // sounded, and the new note takes its place. Stopping it here would click and start the
    // older note only for the new one to bend it.
    if (!oldest->isStealPending())
        oldest->steal();
    return oldest;
}

QVoice* QInstrument::findNoteOffVoice(int key, int channel)
{
    for (const auto& voice : voices)
    {
        if (voice->isActive() && !voice->isReleased())
        {
            const QZone* const zone = zoneOf(*voice);
            if (zone == nullptr || zone->settings.loopMode == LoopMode::OneShot || voice->key() != key)
                continue;
            if (voice->channel() != 0 && voice->channel() != channel)
                continue;
            if (zone->group != nullptr && zone->group->settings.releaseTrigger != 0)
                continue;
            if (!sustainPedalDown)
                return voice.get();
            voice->setSustained(true);  // the pedal holds it; pedal up releases it
        }
        else if (voice->isPendingFor(key, channel))
        {
            // The note ended before its stolen voice finished fading: it never starts.
            voice->cancelPending();
        }
    }
    return nullptr;
}
