// Which zones a note plays and on which voices: stacks and the round-robin modes, stealing,
// mono and legato with glide, the pedal, one-shot zones, exclusive groups and release triggers.
#include "PlaybackFixture.h"
#include "dsp/QTables.h"
#include "platform/QEngineGlobals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

using playback::Playback;

namespace
{
// Zone values that add up without ambiguity, so the mix tells which zones sound.
constexpr std::array<float, 4> zoneLevels = {0.01f, 0.02f, 0.04f, 0.08f};

// Linear reading keeps a constant zone exactly constant at any pitch; the cubic qualities
// ripple by a few parts in 1e5 between frames.
void readLinearly(Playback& p)
{
    p.instrument.settings().interpolation = InterpolationQuality::Low;
}

// The zone (by level) sounding alone at sample; -1 when the level matches none.
int zoneAt(const Playback& p, int64_t sample)
{
    for (size_t i = 0; i < zoneLevels.size(); ++i)
        if (std::fabs(p.at(sample) - zoneLevels[i]) < 1e-6f)
            return static_cast<int>(i);
    return -1;
}

// Plays count short notes 400 samples apart on one key and answers the zone each one played.
std::vector<int> zonesPlayed(Playback& p, int count)
{
    for (int n = 0; n < count; ++n)
    {
        p.noteOn(400 * n, 60);
        p.noteOff(400 * n + 100, 60);
    }
    p.render(400 * count);
    std::vector<int> played;
    for (int n = 0; n < count; ++n)
        played.push_back(zoneAt(p, 400 * n + 50));
    return played;
}

void addCell(Playback& p, int zones)
{
    for (int z = 0; z < zones; ++z)
        p.addZone(p.group(), playback::constant(100000, zoneLevels[static_cast<size_t>(z)]), 60, 60);
}
}  // namespace

TEST(NotePlayback, StackPlaysEveryZoneUnderTheKey)
{
    Playback p;
    addCell(p, 2);
    p.addZone(p.group(), playback::constant(1000, zoneLevels[2]), 61, 61);
    p.noteOn(0, 60);
    p.render(100);
    EXPECT_EQ(p.activeVoices(), 2);
    EXPECT_NEAR(p.at(50), zoneLevels[0] + zoneLevels[1], 1e-7);
}

TEST(NotePlayback, RoundRobinStartsAtTheSecondZoneAndCycles)
{
    Playback p;
    p.group().settings.mode = GroupMode::RoundRobin;
    addCell(p, 3);
    EXPECT_EQ(zonesPlayed(p, 6), (std::vector<int>{1, 2, 0, 1, 2, 0}));
}

TEST(NotePlayback, RandomModesDrawUniformlyAndRepeatWithTheSeed)
{
    // 600 notes over 3 zones: each count is binomial with mean 200 and standard deviation 11.5;
    // 150..250 is more than four deviations either side.
    for (GroupMode mode : {GroupMode::RandomRobin, GroupMode::TotalRandom})
    {
        std::vector<int> runs[2];
        for (auto& run : runs)
        {
            QEngineGlobals::instance().random().seed(1234);
            Playback p;
            p.group().settings.mode = mode;
            addCell(p, 3);
            run = zonesPlayed(p, 600);
        }
        EXPECT_EQ(runs[0], runs[1]) << "the same seed plays the same zones";

        std::array<int, 3> counts{};
        int repeats = 0;
        for (size_t n = 0; n < runs[0].size(); ++n)
        {
            ASSERT_GE(runs[0][n], 0);
            ++counts[static_cast<size_t>(runs[0][n])];
            repeats += n > 0 && runs[0][n] == runs[0][n - 1] ? 1 : 0;
        }
        for (int count : counts)
        {
            EXPECT_GT(count, 150) << static_cast<int>(mode);
            EXPECT_LT(count, 250) << static_cast<int>(mode);
        }
        // Total random repeats about a third of the time; random robin never.
        if (mode == GroupMode::RandomRobin)
        {
            EXPECT_EQ(repeats, 0);
        }
        else
        {
            EXPECT_GT(repeats, 100);
        }
    }
}

TEST(NotePlayback, RandomRobinOverOneZonePlaysNothingAfterThatZone)
{
    // The position starts at 0, which is the only zone: nothing else can be chosen.
    Playback p;
    p.group().settings.mode = GroupMode::RandomRobin;
    addCell(p, 1);
    EXPECT_EQ(zonesPlayed(p, 3), (std::vector<int>{-1, -1, -1}));
    EXPECT_EQ(p.peak(0, 1200), 0.0f);
}

TEST(NotePlayback, SelectionRespectsTheGroupRanges)
{
    struct Case
    {
        int keyLow;
        int keyHigh;
        int velocityLow;
        int velocityHigh;
        bool plays;
    };
    for (GroupMode mode : {GroupMode::Stack, GroupMode::RoundRobin, GroupMode::TotalRandom, static_cast<GroupMode>(42)})
        for (const Case c : {Case{0, 127, 0, 127, true}, Case{61, 127, 0, 127, false}, Case{0, 127, 0, 99, false},
                             Case{60, 60, 100, 100, true}})
        {
            Playback p;
            p.group().settings.mode = mode;
            p.group().settings.keyLow = c.keyLow;
            p.group().settings.keyHigh = c.keyHigh;
            p.group().settings.velocityLow = c.velocityLow;
            p.group().settings.velocityHigh = c.velocityHigh;
            addCell(p, 2);
            p.noteOn(0, 60, 100);
            p.render(10);
            EXPECT_EQ(p.activeVoices() > 0, c.plays)
                << static_cast<int>(mode) << " " << c.keyLow << " " << c.velocityHigh;
        }
}

TEST(NotePlayback, FullPoolStealsTheOldestAndStartsThePendingNoteAfterItsFade)
{
    // Two voices, three keys with their own zones. The third note steals the first note's
    // voice; the fast release takes 44 samples, and the third note sounds from the next.
    Playback p(2);
    readLinearly(p);
    for (int key = 0; key < 3; ++key)
        p.addZone(p.group(), playback::constant(100000, zoneLevels[static_cast<size_t>(key)]), 60 + key, 60 + key);
    p.noteOn(0, 60);
    p.noteOn(10, 61);
    p.noteOn(1000, 62);
    p.render(1200);

    QVoice& stolen = *p.instrument.voiceAt(0);
    EXPECT_EQ(stolen.key(), 62);
    EXPECT_FALSE(stolen.isStealPending());
    EXPECT_NEAR(p.at(999), zoneLevels[0] + zoneLevels[1], 1e-7);
    EXPECT_LT(p.at(1020), zoneLevels[0] + zoneLevels[1]);
    // Fade step k sounds at sample 999 + k; step 44 ends the fade and starts the waiting note,
    // which sounds from the next sample at full level.
    EXPECT_GT(p.at(1042), zoneLevels[1]);
    EXPECT_EQ(p.at(1043), zoneLevels[1]);
    EXPECT_NEAR(p.at(1044), zoneLevels[1] + zoneLevels[2], 1e-7);
}

TEST(NotePlayback, NoteOffCancelsANoteStillWaitingForItsVoice)
{
    Playback p(1);
    p.addZone(p.group(), playback::constant(100000, zoneLevels[0]), 60, 60);
    p.addZone(p.group(), playback::constant(100000, zoneLevels[1]), 61, 61);
    p.noteOn(0, 60);
    p.noteOn(100, 61);
    p.noteOff(120, 61);
    p.render(1000);
    EXPECT_EQ(p.activeVoices(), 0);
    EXPECT_EQ(p.peak(200, 1000), 0.0f);
}

TEST(NotePlayback, StealingAVoiceAlreadyFadingReplacesItsWaitingNote)
{
    // One voice and three notes in quick succession: the second note waits for the first to
    // fade, the third takes the second's place. The fade is not cut short.
    Playback p(1);
    readLinearly(p);
    for (int key = 0; key < 3; ++key)
        p.addZone(p.group(), playback::constant(100000, zoneLevels[static_cast<size_t>(key)]), 60 + key, 60 + key);
    p.noteOn(0, 60);
    p.noteOn(100, 61);
    p.noteOn(110, 62);
    p.render(300);
    EXPECT_GT(p.at(120), 0.0f);
    EXPECT_LT(p.at(120), zoneLevels[0]);
    EXPECT_EQ(p.instrument.voiceAt(0)->key(), 62);
    EXPECT_EQ(p.at(250), zoneLevels[2]);
}

TEST(NotePlayback, MonoFadesTheSoundingNoteAndGlidesFromIt)
{
    // Key 60, then 72 with a 100 ms glide: the new voice starts an octave down (ratio 0.5) and
    // reaches its own pitch 4410 samples later.
    Playback p;
    QInstrumentSettings& s = p.instrument.settings();
    s.playMode = PlayMode::Mono;
    s.glideTime = 100.0f;
    p.addLoopedSine(p.group(), 100.0, 400);
    p.noteOn(0, 60);
    p.noteOn(1000, 72);
    p.render(1001);

    QVoice& first = *p.instrument.voiceAt(0);
    QVoice& second = *p.instrument.voiceAt(1);
    EXPECT_TRUE(first.isFastReleasing());
    ASSERT_TRUE(second.isActive());
    const double target = ratioForSemitones(12.0f);
    EXPECT_NEAR(second.currentIncrement(), target * (0.5 + 0.5 / 4410.0), 1e-6);
    // Halfway through, three quarters of the way up; the float steps (1.1e-4 each) may drift by
    // their rounding, a few parts in 1e5 after 2205 of them.
    p.render(2204);
    EXPECT_NEAR(second.currentIncrement(), 0.75 * target, 1e-4);
    EXPECT_FALSE(first.isActive());
    // Landing on the target is exact; the drift allows it to take a few samples more.
    p.render(2215);
    EXPECT_EQ(second.currentIncrement(), target);
    p.render(10000);
    EXPECT_NEAR(100.0 / p.period(6000, 15000) / target, 1.0, 3e-5);
}

TEST(NotePlayback, LegatoBendsTheSoundingVoiceInsteadOfStartingAnother)
{
    Playback p;
    readLinearly(p);
    p.instrument.settings().playMode = PlayMode::Legato;
    p.addZone(p.group(), playback::constant(100000, zoneLevels[0]), 60, 60);
    p.addZone(p.group(), playback::constant(100000, zoneLevels[1]), 64, 64);
    p.noteOn(0, 60);
    p.noteOn(1000, 64);
    p.render(1100);
    EXPECT_EQ(p.activeVoices(), 1);
    QVoice& voice = *p.instrument.voiceAt(0);
    EXPECT_EQ(voice.key(), 64);
    EXPECT_EQ(p.at(1050), zoneLevels[0]) << "the first key's zone keeps playing";
    EXPECT_NEAR(voice.currentIncrement(), ratioForSemitones(4.0f), 1e-6);

    // The first key's note-off no longer matches; the second key's releases the voice.
    p.noteOff(1100, 60);
    p.render(100);
    EXPECT_FALSE(voice.isReleased());
    p.noteOff(1200, 64);
    p.render(100);
    EXPECT_TRUE(voice.isReleased() || !voice.isActive());
}

TEST(NotePlayback, SustainPedalHoldsReleasedNotesUntilItGoesUp)
{
    Playback p;
    p.addZone(p.group(), playback::constant(100000, zoneLevels[0]), 60, 60);
    p.controller(0, 64, 64);  // 64 is down
    p.noteOn(10, 60);
    p.noteOff(100, 60);
    p.noteOff(200, 60);
    p.render(1000);
    QVoice& voice = *p.instrument.voiceAt(0);
    EXPECT_TRUE(voice.isSustained());
    EXPECT_FALSE(voice.isReleased());
    EXPECT_EQ(p.at(999), zoneLevels[0]);

    p.controller(1000, 64, 63);  // 63 is up
    p.render(200);
    EXPECT_FALSE(voice.isActive());
    EXPECT_EQ(p.at(1199), 0.0f);
}

TEST(NotePlayback, OneShotZonesIgnoreNoteOffAndPlayToTheirEnd)
{
    Playback p;
    QZone& zone = p.addZone(p.group(), playback::constant(2000, zoneLevels[0]), 60, 60);
    zone.settings.loopMode = LoopMode::OneShot;
    zone.settings.release = 0.0f;
    p.refresh(p.group());
    p.noteOn(0, 60);
    p.noteOff(100, 60);
    p.render(3000);
    EXPECT_EQ(p.at(1997), zoneLevels[0]);
    EXPECT_EQ(p.peak(1998, 3000), 0.0f);  // frame 1999 is the end
}

TEST(NotePlayback, ExclusiveGroupsFastReleaseEachOther)
{
    Playback p;
    readLinearly(p);
    const int exclusive[] = {1, 0, 1};
    for (int key = 0; key < 3; ++key)
    {
        QZone& zone =
            p.addZone(p.group(), playback::constant(100000, zoneLevels[static_cast<size_t>(key)]), 60 + key, 60 + key);
        zone.settings.exclusiveGroup = exclusive[key];
    }
    p.noteOn(0, 60);
    p.noteOn(10, 61);
    p.noteOn(1000, 62);
    p.render(1100);
    EXPECT_TRUE(p.instrument.voiceAt(0)->isFastReleasing() || !p.instrument.voiceAt(0)->isActive());
    EXPECT_FALSE(p.instrument.voiceAt(1)->isReleased());
    EXPECT_NEAR(p.at(1099), zoneLevels[1] + zoneLevels[2], 1e-7);
}

TEST(NotePlayback, ReleaseTriggersPlayOnNoteOffWithTheirDecayInAudioTime)
{
    // The release group plays on outputs 2 and 3. Its velocity falls linearly to 0 over the
    // release decay, measured in rendered samples: 11025 samples are 250 ms at 44.1 kHz, so a
    // velocity-100 note released then starts its release note at velocity 75. The level is read
    // through the velocity curve and the 0.01 dB gain table, which separates 75 from 74 and 76
    // by 1.8 % and is itself exact to 0.12 %.
    struct Case
    {
        const char* name;
        float decayMs;
        int64_t heldSamples;
        int velocity;  // 0: no release note
    };
    const Case cases[] = {
        {"no decay", 0.0f, 11025, 100},
        {"a quarter of the decay", 1000.0f, 11025, 75},
        {"half the decay", 250.0f, 5512, 50},  // 5512 samples are 124.99 ms: 50.005 truncates to 50
        {"decay run out", 200.0f, 11025, 0},
    };
    for (const Case& c : cases)
    {
        Playback p;
        p.channels = 4;
        p.addZone(p.group(), playback::constant(100000, 0.5f), 60, 60);
        QGroup* release = p.instrument.addGroup("Release");
        release->settings.releaseTrigger = 1;
        release->settings.releaseDecay = c.decayMs;
        release->settings.output = 1;
        p.instrument.activateGroup(release);
        p.addZone(*release, playback::constant(100000, 0.5f), 60, 60);

        p.noteOn(0, 60, 100);
        p.noteOff(c.heldSamples, 60);
        p.render(c.heldSamples + 100);
        EXPECT_EQ(p.peak(0, c.heldSamples, 2), 0.0f) << c.name;
        if (c.velocity == 0)
        {
            EXPECT_EQ(p.peak(c.heldSamples, c.heldSamples + 100, 2), 0.0f) << c.name;
            continue;
        }
        const double db = velocityCurveValue(VelocityCurve::Normal, c.velocity) * 48.0 - 48.0;
        EXPECT_NEAR(p.at(c.heldSamples + 50, 2) / 0.5 / std::pow(10.0, db / 20.0), 1.0, 1.3e-3) << c.name;
    }
}

TEST(NotePlayback, ReleaseTriggersWaitForThePedal)
{
    Playback p;
    QGroup& release = p.group();
    release.settings.releaseTrigger = 1;
    p.addZone(release, playback::constant(100000, 0.5f), 60, 60);
    p.controller(0, 64, 127);
    p.noteOn(10, 60);
    p.noteOff(100, 60);
    p.render(300);
    EXPECT_EQ(p.peak(0, 300), 0.0f);
    EXPECT_EQ(p.activeVoices(), 0);
}

TEST(NotePlayback, ChannelGroupVoicesAnswerOnlyTheirChannel)
{
    Playback p;
    QGroup& group = p.group();
    group.settings.trigger = GroupTrigger::Channel;
    group.settings.triggerChannel = 3;
    p.addZone(group, playback::constant(100000, 0.5f), 60, 60);
    p.noteOn(0, 60, 127, 3);
    p.noteOff(100, 60, 5);
    p.render(200);
    QVoice& voice = *p.instrument.voiceAt(0);
    EXPECT_EQ(voice.channel(), 4);
    EXPECT_FALSE(voice.isReleased()) << "a note-off on another channel leaves it";
    p.noteOff(200, 60, 3);
    p.render(10);
    EXPECT_TRUE(voice.isReleased());
}

TEST(NotePlayback, TheSameEventsRenderTheSameAudioWhateverTheBlockSize)
{
    // Event times, note-on times and voice ages all count rendered samples, so an offline
    // render repeats bit for bit, in blocks of any size, however fast it runs.
    std::vector<float> renders[2];
    const int blockSizes[] = {512, 37};
    for (int run = 0; run < 2; ++run)
    {
        QEngineGlobals::instance().random().seed(99);
        Playback p(4);
        p.blockSize = blockSizes[run];
        QInstrumentSettings& s = p.instrument.settings();
        s.reverb = 0.4f;
        s.filterType = FilterType::LowPass;
        s.filterCutoff = 0.2f;
        s.lfoDepth = 0.3f;
        p.instrument.update();
        p.group().settings.mode = GroupMode::TotalRandom;
        for (int z = 0; z < 3; ++z)
            p.addLoopedSine(p.group(), 60.0 + 7 * z, 50);
        QGroup* release = p.instrument.addGroup("Release");
        release->settings.releaseTrigger = 1;
        release->settings.releaseDecay = 300.0f;
        p.instrument.activateGroup(release);
        p.addLoopedSine(*release, 45.0, 50);
        for (int n = 0; n < 40; ++n)
        {
            p.noteOn(700 * n + n % 5, 50 + (n * 5) % 24, 30 + (n * 17) % 97);
            p.noteOff(700 * n + 350 + n * 3, 50 + (n * 5) % 24);
        }
        p.send(9000, 0xE0, 0, 90);
        p.controller(15000, 64, 127);
        p.controller(21000, 64, 0);
        p.render(30000);
        renders[run] = p.out(0);
    }
    ASSERT_EQ(renders[0].size(), renders[1].size());
    EXPECT_TRUE(renders[0] == renders[1]);
    EXPECT_GT(*std::max_element(renders[0].begin(), renders[0].end()), 0.1f);
}
