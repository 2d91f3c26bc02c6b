/*
 * Checks that queueing MIDI events and rendering blocks do not touch the heap once an instrument
 * is warm. Each test builds its instrument and output buffers first, renders one block, and only
 * then creates the AllocationCounter, so the setup stays out of the count that is compared with
 * zero at the end. The first two tests use a plain instrument, with a modest load and with an
 * overfilled queue; the third drives zones, groups and voice stealing through the playback
 * fixture.
 */
#include "AllocationCounter.h"
#include "PlaybackFixture.h"
#include "instrument/QInstrument.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

TEST(AudioPath, RenderAndQueueingAllocateNothing)
{
    QInstrument instrument;
    std::vector<float> left(512);
    std::vector<float> right(512);
    float* outputs[] = {left.data(), right.data()};
    instrument.render(outputs, 2, 512);  // the first block may settle lazily built state

    AllocationCounter counter;
    for (int block = 0; block < 8; ++block)
    {
        // Each block queues 64 note-ons, one per frame offset from 0 to 63, and no note-offs, so
        // releaseVoices below has sounding notes to deal with if any zone plays.
        for (int note = 0; note < 64; ++note)
            instrument.queueMidi(0x90, 0, note, 100, note);
        instrument.queueMidiBytes(0xE0, 0, 64, 100);
        instrument.releaseVoices(false, true);
        instrument.render(outputs, 2, 512);
    }
    EXPECT_EQ(counter.count(), 0);
}

TEST(AudioPath, AFullQueueDropsTheRestWithoutAllocating)
{
    QInstrument instrument;
    std::vector<float> left(512);
    std::vector<float> right(512);
    float* outputs[] = {left.data(), right.data()};
    instrument.render(outputs, 2, 512);

    AllocationCounter counter;
    constexpr int extra = 100;
    // Nothing renders inside this loop, so the queue cannot drain and the last 100 events find it
    // full. The remainders keep the controller value within 0..127 and the offset inside the
    // 512-frame block.
    for (size_t event = 0; event < QInstrument::queueCapacity + extra; ++event)
        instrument.queueMidi(0xB0, 0, 1, static_cast<int>(event % 128), static_cast<int>(event % 512));
    // Read before the render, which empties the queue.
    EXPECT_EQ(instrument.queuedEventCount(), static_cast<int>(QInstrument::queueCapacity));
    instrument.render(outputs, 2, 512);
    EXPECT_EQ(counter.count(), 0);
    EXPECT_EQ(instrument.droppedMidiEvents(), static_cast<uint64_t>(extra));
    EXPECT_EQ(instrument.queuedEventCount(), 0) << "one block takes a whole queue";
}

TEST(AudioPath, BusyRenderAllocatesNothingAfterTheFirstBlock)
{
    // Eight voices under a flood of notes: stacks, round robins, a keyswitched group, a release
    // group and exclusive zones steal from each other while the pedal, controllers, bends and
    // the play mode change, with filter and reverb on. Both kinds of voice pool.
    for (const bool streaming : {false, true})
    {
        playback::Playback p(8, streaming);
        QInstrument& instrument = p.instrument;
        QInstrumentSettings& s = instrument.settings();
        s.filterType = FilterType::LowPass;
        s.filterCutoff = 0.3f;
        s.reverb = 0.3f;
        s.lfoDepthSource = LfoDepthSource::Velocity;
        s.glideTime = 20.0f;
        instrument.update();

        for (int z = 0; z < 3; ++z)
            p.addLoopedSine(p.group(), 50.0 + z, 40);
        QGroup* robin = instrument.addGroup("Robin");
        robin->settings.mode = GroupMode::RandomRobin;
        instrument.activateGroup(robin);
        // Only the first zone joins exclusive group 1; the other two keep 0.
        for (int z = 0; z < 3; ++z)
            p.addZone(*robin, playback::sine(30.0, 3000)).settings.exclusiveGroup = z == 0 ? 1 : 0;
        QGroup* keyswitched = instrument.addGroup("Keyswitched");
        keyswitched->settings.trigger = GroupTrigger::Note;
        // Key 24 is the lowest key the flood below reaches, so its own notes hit the trigger; this
        // group is not activated by hand like the other two.
        keyswitched->settings.triggerNote = 24;
        p.addZone(*keyswitched, playback::sine(20.0, 3000)).settings.loopMode = LoopMode::OneShot;
        QGroup* release = instrument.addGroup("Release");
        release->settings.releaseTrigger = 1;
        release->settings.releaseDecay = 50.0f;
        instrument.activateGroup(release);
        p.addZone(*release, playback::sine(40.0, 3000));

        std::vector<float> left(512);
        std::vector<float> right(512);
        float* outputs[] = {left.data(), right.data()};
        instrument.render(outputs, 2, 512);

        AllocationCounter counter;
        const PlayMode modes[] = {PlayMode::Poly, PlayMode::Mono, PlayMode::Legato};
        for (int block = 0; block < 24; ++block)
        {
            // The mode is written straight into the settings between blocks, so it changes while
            // notes of the previous mode may still sound.
            s.playMode = modes[block % 3];
            for (int note = 0; note < 48; ++note)
            {
                // Keys stay within 24..83: note 9 of block 0 gives 24 + 63 % 60 = 27. The velocity
                // is 1..127, since a note-on with velocity 0 means note-off in MIDI. The last note
                // starts at frame 470 and ends at 495, still inside the block.
                const int key = 24 + (note * 7 + block) % 60;
                instrument.queueMidi(0x90, note % 3, key, 1 + (note * 13) % 127, note * 10);
                instrument.queueMidi(0x80, note % 3, key, 0, note * 10 + 25);
            }
            // The pedal goes down on even blocks and up on odd ones, so releases are held in one
            // block and let go in the next. These offsets also step back behind those of the notes
            // queued before them.
            instrument.queueMidi(0xB0, 0, 64, block % 2 == 0 ? 127 : 0, 100);
            for (int controller : {1, 7, 10, 11, 72, 73, 74, 75, 76, 91})
                instrument.queueMidi(0xB0, 0, controller, 40 + block, 200);
            instrument.queueMidi(0xE0, 0, 0, block * 5, 300);
            instrument.queueMidi(0xA0, 0, 60, 90, 310);
            instrument.queueMidi(0xC0, 0, block % 4, 0, 320);
            instrument.queueMidi(0xB0, 0, block % 6 == 0 ? 121 : 120, 0, 400);
            instrument.releaseVoices(true, false);
            instrument.render(outputs, 2, 512);
        }
        EXPECT_EQ(counter.count(), 0) << (streaming ? "streaming pool" : "memory pool");
    }
}
