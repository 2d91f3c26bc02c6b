#include "PlaybackFixture.h"
#include "instrument/QInstrument.h"
#include "instrument/QMidiQueue.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>
#include <vector>

namespace
{
// An event that names its writer (in the channel) and its number in that writer's sequence.
QMidiEvent numbered(int writer, int number)
{
    QMidiEvent event;
    event.status = static_cast<uint8_t>(0x90 | writer);
    event.offset = number;
    return event;
}

std::vector<int> numbersIn(const std::vector<QMidiEvent>& events)
{
    std::vector<int> numbers;
    for (const auto& event : events)
        numbers.push_back(event.offset);
    return numbers;
}
}  // namespace

TEST(MidiQueue, KeepsOrderAcrossLapsAndDropsWhatDoesNotFit)
{
    QMidiQueue queue(8);
    for (int n = 0; n < 10; ++n)
        EXPECT_EQ(queue.push(numbered(0, n)), n < 8) << n;
    EXPECT_EQ(queue.dropped(), 2u);
    EXPECT_EQ(queue.size(), 8u);
    EXPECT_EQ(numbersIn(queue.snapshot()), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));

    // A reader's list takes only what it has room for; the rest waits, in order.
    std::vector<QMidiEvent> list;
    list.reserve(3);
    queue.popInto(list);
    EXPECT_EQ(numbersIn(list), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(list.capacity(), 3u);

    // The freed slots take new events behind the waiting ones, past the end of the ring.
    for (int n = 10; n < 14; ++n)
        EXPECT_EQ(queue.push(numbered(0, n)), n < 13) << n;
    list.clear();
    list.reserve(8);
    queue.popInto(list);
    EXPECT_EQ(numbersIn(list), (std::vector<int>{3, 4, 5, 6, 7, 10, 11, 12}));
    EXPECT_EQ(queue.size(), 0u);
    EXPECT_TRUE(queue.snapshot().empty());
    EXPECT_EQ(queue.dropped(), 3u);

    list.clear();
    queue.popInto(list);
    EXPECT_TRUE(list.empty()) << "an empty ring gives nothing";
}

TEST(MidiQueue, TwoWritersAndAReaderLoseNothingAndKeepEachWritersOrder)
{
    // A small ring, so the writers lap the reader and find it full again and again.
    QMidiQueue queue(64);
    constexpr int perWriter = 100000;
    std::atomic<int> writersDone{0};
    std::array<std::atomic<uint64_t>, 2> refused{};

    const auto write = [&](int writer)
    {
        for (int n = 0; n < perWriter; ++n)
            if (!queue.push(numbered(writer, n)))
                refused[(size_t)writer].fetch_add(1);
        writersDone.fetch_add(1);
    };

    std::array<std::vector<int>, 2> received;
    std::thread reader(
        [&]
        {
            std::vector<QMidiEvent> list;
            list.reserve(64);
            for (bool last = false; !last;)
            {
                last = writersDone.load() == 2;
                list.clear();
                queue.popInto(list);
                for (const auto& event : list)
                    received[(size_t)(event.status & 0x0F)].push_back(event.offset);
            }
        });
    std::thread first(write, 0);
    std::thread second(write, 1);
    first.join();
    second.join();
    reader.join();

    for (size_t writer = 0; writer < 2; ++writer)
    {
        SCOPED_TRACE("writer " + std::to_string(writer));
        EXPECT_EQ(received[writer].size() + refused[writer].load(), static_cast<size_t>(perWriter));
        for (size_t i = 1; i < received[writer].size(); ++i)
            ASSERT_LT(received[writer][i - 1], received[writer][i]) << "at " << i;
    }
    EXPECT_EQ(queue.dropped(), refused[0].load() + refused[1].load());
    EXPECT_EQ(queue.size(), 0u);
}

TEST(MidiQueue, NotesFromTwoThreadsReachTheVoicesInOrderWhileAThirdRenders)
{
    // Each writer plays its own keys, every note on followed by its note off: if the queue kept
    // each writer's order, every voice has been released by the end and falls silent.
    playback::Playback p(16);
    p.addLoopedSine(p.group(), 50.0, 40);
    QInstrument& instrument = p.instrument;
    std::atomic<int> writersDone{0};

    const auto play = [&](int firstKey)
    {
        for (int round = 0; round < 400; ++round)
        {
            const int key = firstKey + round % 20;
            instrument.queueMidi(0x90, 0, key, 100, -1);
            instrument.queueMidi(0x80, 0, key, 0, -1);
            if (round % 16 == 0)
                instrument.queueMidi(0xE0, 0, 0, round % 128, -1);
            // Leave the renderer room: a dropped note off would leave a voice playing.
            while (instrument.queuedEventCount() > static_cast<int>(QInstrument::queueCapacity / 2))
                std::this_thread::yield();
        }
        writersDone.fetch_add(1);
    };

    std::thread renderer(
        [&]
        {
            std::vector<float> left(64), right(64);
            float* outputs[] = {left.data(), right.data()};
            while (writersDone.load() < 2)
                instrument.render(outputs, 2, 64);
            // The last events, then the releases (1 ms) to their end.
            for (int block = 0; block < 20; ++block)
                instrument.render(outputs, 2, 64);
        });
    std::thread low(play, 40);
    std::thread high(play, 70);
    low.join();
    high.join();
    renderer.join();

    EXPECT_EQ(instrument.droppedMidiEvents(), 0u);
    EXPECT_EQ(instrument.queuedEventCount(), 0);
    for (int index = 0; index < instrument.voiceCount(); ++index)
        EXPECT_FALSE(instrument.voiceAt(index)->isActive()) << "voice " << index;
}
