/*
 * Drives one voice through start, steal, release and cancel by hand, so the state between two
 * calls can be checked. A steal opens a window in which a new note is stored instead of started.
 * The tests follow that note until it is matched, dropped or begun.
 */
#include "instrument/QInstrument.h"
#include "instrument/QZone.h"

#include <gtest/gtest.h>

// The steal mechanics of one voice, driven directly: the note waiting on a stolen voice.
class VoiceTest : public ::testing::Test
{
protected:
    // Declared first because voice and zone are both built from it, and members are initialised in
    // declaration order.
    QInstrument instrument;
    QVoice& voice = *instrument.voiceAt(0);
    QZone zone{&instrument, nullptr};
};

TEST_F(VoiceTest, IdleVoiceRendersNothing)
{
    // Starting at 1 shows that an idle voice writes silence into both outputs instead of leaving
    // them alone.
    float left = 1.0f;
    float right = 1.0f;
    EXPECT_FALSE(voice.renderSample(left, right));
    EXPECT_EQ(left, 0.0f);
    EXPECT_EQ(right, 0.0f);
    EXPECT_FALSE(voice.start(nullptr, 60, 100, 0));
}

TEST_F(VoiceTest, ReleaseOnlyActsOnActiveVoices)
{
    voice.release();
    voice.fastRelease();
    EXPECT_FALSE(voice.isReleased());
    EXPECT_FALSE(voice.isFastReleasing());
}

TEST_F(VoiceTest, StartDuringAStealRemembersTheNote)
{
    voice.steal();
    EXPECT_TRUE(voice.isStealPending());
    // False means the note did not begin now, not that it was lost.
    EXPECT_FALSE(voice.start(&zone, 64, 90, 3));

    struct Case
    {
        int key;
        int channel;
        bool pending;
    };
    // Key and channel must both match: 64/4 fails on the channel, 65/3 on the key.
    for (const Case c : {Case{64, 3, true}, Case{64, 4, false}, Case{65, 3, false}})
        EXPECT_EQ(voice.isPendingFor(c.key, c.channel), c.pending) << c.key << "/" << c.channel;
}

TEST_F(VoiceTest, PendingChannelZeroMatchesAnyChannel)
{
    voice.steal();
    voice.start(&zone, 64, 90, 0);
    EXPECT_TRUE(voice.isPendingFor(64, 1));
    EXPECT_TRUE(voice.isPendingFor(64, 16));
}

TEST_F(VoiceTest, CancelAndSecondStealDropThePendingNote)
{
    voice.steal();
    voice.start(&zone, 64, 90, 0);
    voice.cancelPending();
    EXPECT_FALSE(voice.isStealPending());
    EXPECT_FALSE(voice.isPendingFor(64, 0));

    voice.steal();
    voice.start(&zone, 64, 90, 0);
    voice.steal();  // stealing a voice that is already fading stops it at once
    EXPECT_FALSE(voice.isStealPending());
    EXPECT_TRUE(voice.isActive()) << "stopping starts the note that waited";
    EXPECT_EQ(voice.key(), 64);
    EXPECT_EQ(voice.zone(), &zone);
}

TEST_F(VoiceTest, SustainAndStartTimeAreKept)
{
    voice.setSustained(true);
    voice.setStartTime(1234.5);
    EXPECT_TRUE(voice.isSustained());
    EXPECT_EQ(voice.startTime(), 1234.5);
}
