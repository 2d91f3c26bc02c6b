// When and how MIDI events act: sample offsets, the group-trigger pass, controllers and
// suspension.
#include "PlaybackFixture.h"
#include "TestDelegate.h"
#include "dsp/QTables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using playback::Playback;

namespace
{
// A power of two is exact in a float, which lets the tests compare output with it by equality.
constexpr float level = 0.25f;

// Renders one block with events queued at raw offsets and answers channel 0.
std::vector<float> renderBlock(QInstrument& instrument, int samples)
{
    std::vector<float> left(static_cast<size_t>(samples));
    std::vector<float> right(static_cast<size_t>(samples));
    float* outputs[] = {left.data(), right.data()};
    instrument.render(outputs, 2, samples);
    return left;
}

// Gives the index of the first sample that is not exactly zero, or -1 for a silent block. No
// tolerance is needed because silence is rendered as exact zeros.
int64_t onset(const std::vector<float>& samples)
{
    for (size_t i = 0; i < samples.size(); ++i)
        if (samples[i] != 0.0f)
            return static_cast<int64_t>(i);
    return -1;
}
}  // namespace

TEST(MidiPlayback, EventsActAtTheirSampleOffset)
{
    struct Case
    {
        int offset;
        int64_t onset;
    };
    // Offsets beyond the block, and negative ones (read as unsigned), land on its last sample.
    for (const Case c : {Case{0, 0}, Case{137, 137}, Case{511, 511}, Case{5000, 511}, Case{-7, 511}})
    {
        Playback p;
        p.addZone(p.group(), playback::constant(2000, level));
        // Read as an unsigned 32-bit number, -7 is 4294967289, so it lies past the block just as
        // 5000 does and both end at 511. A late event is moved, not lost or kept for the next
        // block.
        p.instrument.queueMidi(0x90, 0, 60, 127, c.offset);
        EXPECT_EQ(onset(renderBlock(p.instrument, 512)), c.onset) << c.offset;
    }
}

TEST(MidiPlayback, EventsAtOneOffsetApplyInQueueOrder)
{
    // A note-on then a note-off at sample 10: the note starts released, and a release from an
    // envelope at 0 ends at its first step, unheard. The reverse order leaves a held note.
    for (const bool onFirst : {true, false})
    {
        Playback p;
        p.addZone(p.group(), playback::constant(20000, level));
        if (onFirst)
            p.instrument.queueMidi(0x90, 0, 60, 127, 10);
        // The note-off is queued in both passes and just one of the two conditions around it
        // holds, so each pass has a single note-on, either before or after it. In the second pass
        // the note-off finds no note to release.
        p.instrument.queueMidi(0x80, 0, 60, 0, 10);
        if (!onFirst)
            p.instrument.queueMidi(0x90, 0, 60, 127, 10);
        const std::vector<float> out = renderBlock(p.instrument, 512);
        EXPECT_EQ(onset(out), onFirst ? -1 : 10);
        EXPECT_EQ(p.activeVoices(), onFirst ? 0 : 1);
    }
}

TEST(MidiPlayback, NowIsTheStartOfTheNextBlock)
{
    Playback p;
    p.addZone(p.group(), playback::constant(2000, level));
    renderBlock(p.instrument, 64);
    // An offset of -1 is a special value and acts at sample 0, unlike -7 above, which lands on the
    // last sample.
    p.instrument.queueMidi(0x90, 0, 60, 127, -1);
    EXPECT_EQ(onset(renderBlock(p.instrument, 64)), 0);
}

TEST(MidiPlayback, SuspendedBlocksAreSilentAndKeepTheQueue)
{
    Playback p;
    // The sample is far longer than the 613 frames rendered here, so silence can come only from
    // the suspension and not from the sound running out.
    p.addZone(p.group(), playback::constant(100000, level));
    p.noteOn(0, 60);
    p.render(100);
    p.instrument.setSuspended(true);
    // Queued at offset 0, this would release the note at once if the suspended block processed
    // events.
    p.instrument.queueMidi(0x80, 0, 60, 0, 0);
    p.render(512);
    EXPECT_EQ(p.peak(100, 612), 0.0f);
    EXPECT_EQ(p.instrument.queuedEventCount(), 1);

    p.instrument.setSuspended(false);
    // One sample is enough to take the waiting event, and so short a block lets the voice be
    // inspected right after its release.
    p.render(1);
    EXPECT_EQ(p.instrument.queuedEventCount(), 0);
    EXPECT_TRUE(p.instrument.voiceAt(0)->isReleased()) << "the waiting note-off applied in the first block after";
}

TEST(MidiPlayback, GroupTriggersDecideWhichGroupsPlay)
{
    // Each case builds a second group with a trigger, plays a setup event and then key 60 on
    // channel 0, and checks whether the second group's zone (on outputs 2 and 3) sounded.
    struct Case
    {
        const char* name;
        GroupTrigger trigger;
        int triggerChannel;
        int setupStatus;  // 0: none
        int setupData1;
        int setupData2;
        bool plays;
    };
    // The controller window is 64 to 127, so 70 opens it and 10 does not. Velocity 0, which MIDI
    // otherwise treats as a note-off, still counts as pressing a keyswitch.
    const Case cases[] = {
        {"channel 0 matches", GroupTrigger::Channel, 0, 0, 0, 0, true},
        {"channel 3 does not", GroupTrigger::Channel, 3, 0, 0, 0, false},
        {"keyswitch pressed", GroupTrigger::Note, 0, 0x90, 36, 100, true},
        {"other key pressed", GroupTrigger::Note, 0, 0x90, 37, 100, false},
        {"keyswitch with velocity 0 counts", GroupTrigger::Note, 0, 0x90, 36, 0, true},
        {"controller in range", GroupTrigger::Controller, 0, 0xB0, 20, 70, true},
        {"controller out of range", GroupTrigger::Controller, 0, 0xB0, 20, 10, false},
        {"program matches", GroupTrigger::Program, 0, 0xC0, 5, 0, true},
        {"program differs", GroupTrigger::Program, 0, 0xC0, 6, 0, false},
        {"manual stays off", GroupTrigger::Manual, 0, 0, 0, 0, false},
    };
    for (const Case& c : cases)
    {
        Playback p;
        // Output 1 is the second stereo pair, channels 2 and 3. Four channels keep the second
        // group's sound apart from the first group, which would otherwise mask it.
        p.channels = 4;
        p.addZone(p.group(), playback::constant(100000, level), 60, 60);
        QGroup* second = p.instrument.addGroup("Second");
        second->settings.trigger = c.trigger;
        // All the trigger values are filled in for every case, so a group that consulted a
        // criterion other than its own trigger would give a wrong answer.
        second->settings.triggerChannel = c.triggerChannel;
        second->settings.triggerNote = 36;
        second->settings.triggerController = 20;
        second->settings.controllerLow = 64;
        second->settings.controllerHigh = 127;
        second->settings.triggerProgram = 5;
        second->settings.output = 1;
        p.addZone(*second, playback::constant(100000, level), 60, 60);
        // The setup event comes ten samples before the note because a controller or program value
        // counts only from the event after it.
        if (c.setupStatus != 0)
            p.send(0, c.setupStatus, c.setupData1, c.setupData2);
        p.noteOn(10, 60);
        p.render(100);
        // The sound and the active flag must tell the same story: channel 2 carries the exact
        // level when the group plays, and the group is then listed as active.
        EXPECT_EQ(p.at(50, 2) == level, c.plays) << c.name;
        EXPECT_EQ(p.instrument.isGroupActive(second), c.plays) << c.name;
    }
}

TEST(MidiPlayback, ControllerAndProgramTriggersActFromTheNextEvent)
{
    Playback p;
    QGroup& group = p.group();
    group.settings.trigger = GroupTrigger::Controller;
    group.settings.triggerController = 20;
    group.settings.controllerLow = 64;
    group.settings.controllerHigh = 127;
    p.controller(0, 20, 100);
    p.render(10);
    EXPECT_FALSE(p.instrument.isGroupActive(&group)) << "the pass ran with the value from before";
    // Controller 21 has nothing to do with the trigger; it serves only to run the pass again,
    // which now finds the stored 100 inside 64 to 127.
    p.controller(10, 21, 0);
    p.render(10);
    EXPECT_TRUE(p.instrument.isGroupActive(&group));
}

TEST(MidiPlayback, KeyswitchClearsGroupsBeforeItUntilTheNextEvent)
{
    // A Note group and an Always group: a keyswitch press leaves both active when the Note
    // group comes first, and the Always group off (until the next event) when it comes second.
    for (const bool noteGroupFirst : {true, false})
    {
        Playback p;
        QGroup& first = p.group();
        QGroup* second = p.instrument.addGroup("Second");
        QGroup& noteGroup = noteGroupFirst ? first : *second;
        QGroup& alwaysGroup = noteGroupFirst ? *second : first;
        noteGroup.settings.trigger = GroupTrigger::Note;
        noteGroup.settings.triggerNote = 36;
        // The pass visits groups in order. A matching Note group switches off what was activated
        // before it, while groups after it are still judged by their own triggers, so the order of
        // the groups decides the result.
        p.noteOn(0, 36);
        p.render(10);
        EXPECT_TRUE(p.instrument.isGroupActive(&noteGroup));
        EXPECT_EQ(p.instrument.isGroupActive(&alwaysGroup), noteGroupFirst);
        // An unrelated event repeats the pass without a keyswitch press, so nothing clears the
        // Always group this time and it comes back.
        p.controller(10, 21, 0);
        p.render(10);
        EXPECT_TRUE(p.instrument.isGroupActive(&alwaysGroup));
    }
}

TEST(MidiPlayback, MutedGroupsNeverPlay)
{
    Playback p;
    CountingDelegate delegate;
    p.instrument.setDelegate(&delegate);
    p.group().settings.muted = 1;
    p.addZone(p.group(), playback::constant(1000, level));
    p.noteOn(0, 60);
    p.render(100);
    EXPECT_EQ(p.peak(0, 100), 0.0f);
    EXPECT_FALSE(p.instrument.isGroupActive(&p.group()));
    // The default group starts out active, so the first pass has to take it off the list; that
    // single change is the one notification.
    EXPECT_EQ(delegate.groupsChangedCalls, 1);
}

TEST(MidiPlayback, ControllersChangeTheSettings)
{
    struct Case
    {
        int number;
        int value;
        // A pointer to member lets each row name the setting it expects to change, so one loop
        // serves fields of the whole record.
        float QInstrumentSettings::*field;
        float expected;
    };
    // Volume runs from -60 dB at 0 to 0 dB at 127. Controllers 8 and 10 both write pan, and the
    // values fit (value - 64) / 64: 96 gives 0.5 and 0 gives -1. The others are value / 127.
    const Case cases[] = {
        {7, 127, &QInstrumentSettings::gain, 0.0f},          {7, 0, &QInstrumentSettings::gain, -60.0f},
        {10, 0, &QInstrumentSettings::pan, -1.0f},           {8, 96, &QInstrumentSettings::pan, 0.5f},
        {74, 127, &QInstrumentSettings::filterCutoff, 1.0f}, {74, 0, &QInstrumentSettings::filterCutoff, 0.0f},
        {91, 127, &QInstrumentSettings::reverb, 1.0f},       {1, 64, &QInstrumentSettings::lfoDepth, 64.0f / 127.0f},
    };
    for (const Case& c : cases)
    {
        Playback p;
        CountingDelegate delegate;
        p.instrument.setDelegate(&delegate);
        p.controller(0, c.number, c.value);
        p.render(1);
        EXPECT_FLOAT_EQ(p.instrument.settings().*c.field, c.expected) << c.number << " " << c.value;
        // Controller 1 changes the LFO depth without telling the delegate; the other controllers
        // in the table notify once per event.
        EXPECT_EQ(delegate.settingsChangedCalls, c.number == 1 ? 0 : 1) << c.number;
    }
}

TEST(MidiPlayback, VolumeAndExpressionSetTheMasterGainTarget)
{
    struct Case
    {
        int number;
        int value;
        float expected;
    };
    // The two controllers have different floors: 0 on controller 7 means -60 dB, but 0 on
    // controller 11 means only -30 dB. At 127 neither lowers the level.
    for (const Case c :
         {Case{7, 127, 1.0f}, Case{7, 0, gainForDb(-60.0f)}, Case{11, 0, gainForDb(-30.0f)}, Case{11, 127, 1.0f}})
    {
        Playback p;
        p.controller(0, c.number, c.value);
        p.render(1);
        EXPECT_FLOAT_EQ(p.instrument.targetMasterGain(), c.expected) << c.number << " " << c.value;
    }

    // The level follows the target 0.01 a sample: from 1 to 0.5 in 50 samples.
    Playback p;
    p.addZone(p.group(), playback::constant(10000, level));
    p.instrument.settings().interpolation = InterpolationQuality::Low;
    p.noteOn(0, 60);
    p.controller(100, 7, 114);  // (127 - 114) / 127 x -60 dB: -6.1 dB
    p.render(300);
    const float target = p.instrument.targetMasterGain();
    // The first step is already taken on the sample where the controller acts, so sample 100
    // carries 1 - 0.01 of the level.
    EXPECT_NEAR(p.at(100), level * 0.99f, 1e-6);
    // The target is about 0.493, which takes 51 steps of 0.01. Sample 200 is well past that, so
    // the level must rest on the target without overshooting.
    EXPECT_NEAR(p.at(200), level * target, 1e-6);
}

TEST(MidiPlayback, GroupScaleControllersRecomputeEveryZone)
{
    // Controller 72 at 127 doubles (2 x 127 / 127) every release time.
    Playback p;
    QZone& zone = p.addZone(p.group(), playback::constant(1000, level));
    zone.settings.release = 100.0f;
    // The release time was written directly into the settings, so the coefficient derived from it
    // has to be recomputed before it can serve as the starting value.
    p.refresh(p.group());
    const float before = zone.releaseCoefficient;
    p.controller(0, 72, 127);
    p.render(1);
    EXPECT_EQ(p.group().settings.releaseScale, 2.0f);
    // 100 ms doubled is 200 ms, or 200 x 44.1 = 8820 samples, giving a coefficient of about
    // 0.000113. A longer release means a smaller step per sample, hence the check below.
    EXPECT_NEAR(zone.releaseCoefficient, 1.0 - std::exp(-1.0 / (200.0 * 44.1)), 1e-7);
    EXPECT_LT(zone.releaseCoefficient, before);

    struct Case
    {
        int number;
        float QGroupSettings::*field;
    };
    for (const Case c : {Case{73, &QGroupSettings::attackScale}, Case{75, &QGroupSettings::decayScale},
                         Case{76, &QGroupSettings::sustainScale}})
    {
        // The value 32 gives 2 x 32 / 127 = 64 / 127, about 0.504. Each controller writes its own
        // scale, so the passes can share one instrument.
        p.instrument.queueMidi(0xB0, 0, c.number, 32, 0);
        p.render(1);
        EXPECT_FLOAT_EQ(p.group().settings.*c.field, 64.0f / 127.0f) << c.number;
    }
}

TEST(MidiPlayback, PedalThresholdAndAllSoundOff)
{
    struct Case
    {
        int number;
        int value;
        bool released;
        bool fast;
    };
    // With a held note and the pedal down, a note-off marks the voice sustained: the pedal value
    // decides whether it is then released. 120 and 123 fast-release whatever sounds.
    for (const Case c :
         {Case{64, 63, true, false}, Case{64, 64, false, false}, Case{120, 0, true, true}, Case{123, 0, true, true}})
    {
        Playback p;
        QZone& zone = p.addZone(p.group(), playback::constant(100000, level));
        // Half a second of release is about 22050 samples, so a released voice is still there to
        // be examined after ten.
        zone.settings.release = 500.0f;
        p.refresh(p.group());
        // The order is essential: the pedal must be down before the note-off at 2, or the voice
        // would be released there and the event at 3 would decide nothing.
        p.controller(0, 64, 127);
        p.noteOn(1, 60);
        p.noteOff(2, 60);
        p.controller(3, c.number, c.value);
        p.render(10);
        QVoice& voice = *p.instrument.voiceAt(0);
        EXPECT_EQ(voice.isReleased(), c.released) << c.number << " " << c.value;
        // A fast release also counts as released, so 120 and 123 set both flags, while lifting the
        // pedal sets only the first.
        EXPECT_EQ(voice.isFastReleasing(), c.fast) << c.number << " " << c.value;
    }
}

TEST(MidiPlayback, ResetControllerQueuesTheReset)
{
    Playback p;
    p.controller(0, 121, 0);
    p.render(1);
    // Controller 121 has itself been consumed, so these 113 events are the reset it put in the
    // queue. They wait for a later block instead of acting within this one.
    EXPECT_EQ(p.instrument.queuedEventCount(), 128 - 15);
}

TEST(MidiPlayback, DataBytesAboveSevenBitsAreDropped)
{
    // Not MIDI: no key or controller has such a number. Nothing happens and nothing breaks.
    Playback p;
    p.addZone(p.group(), playback::constant(1000, level));
    p.instrument.queueMidiBytes(0x90, 200, 100, 0);
    // Key 60 is valid and only the velocity is too large. The whole event must go: limiting 200 to
    // 127 would start a note and break the silence checked below.
    p.instrument.queueMidiBytes(0x90, 60, 200, 0);
    p.instrument.queueMidiBytes(0xB0, 200, 1, 0);
    p.instrument.queueMidiBytes(0xA0, 130, 1, 0);
    p.render(100);
    EXPECT_EQ(p.peak(0, 100), 0.0f);
}
