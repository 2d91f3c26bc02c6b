/*
 * Checks the lifetime of the process-wide streaming thread that QEngineGlobals runs for its
 * instruments. The first live QInstrument brings the thread up, later ones share it, and the last
 * one to go stops it. postStreaming wakes the thread, which then calls run on each registered
 * instrument. The tests share one singleton, so each relies on the earlier ones having destroyed
 * their instruments.
 */
#include "instrument/QInstrument.h"
#include "platform/QEngineGlobals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace
{
using namespace std::chrono_literals;

// An instrument that counts the streaming thread's visits.
class CountingInstrument : public QInstrument
{
public:
    void run() override
    {
        // The base does its work before the count goes up, so a test that sees the new count knows
        // that the visit's work is done.
        QInstrument::run();
        runs.fetch_add(1, std::memory_order_acq_rel);
    }
    // Written by the streaming thread and read by the test thread, hence atomic.
    std::atomic<int> runs{0};
};

// Polls until the condition holds; the streaming thread answers within microseconds, the bound
// only keeps a broken build from hanging.
template <typename Condition>
bool eventually(Condition condition)
{
    // The steady clock keeps the bound at five seconds even if the system time is changed
    // meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}
}  // namespace

TEST(EngineGlobals, LastInstrumentStopsTheThreadAndTheNextStartsAFreshOne)
{
    QEngineGlobals& globals = QEngineGlobals::instance();
    // An instrument left over from another test would make every count and generation below wrong,
    // so the test stops here.
    ASSERT_EQ(globals.liveCount(), 0);
    EXPECT_FALSE(globals.isRunning());

    // Declared outside the block because the number has to outlive both instruments and be
    // compared with the next thread's.
    uint64_t generation = 0;
    {
        QInstrument first;
        EXPECT_TRUE(globals.isRunning());
        generation = globals.threadGeneration();
        {
            QInstrument second;
            EXPECT_EQ(globals.liveCount(), 2);
            EXPECT_EQ(globals.threadGeneration(), generation) << "one thread serves every instrument";
        }
        EXPECT_TRUE(globals.isRunning());
    }
    EXPECT_EQ(globals.liveCount(), 0);
    EXPECT_FALSE(globals.isRunning());

    globals.postStreaming();  // a stale wake-up must not survive into the next thread
    QInstrument again;
    EXPECT_TRUE(globals.isRunning());
    // Exactly one higher: the second instrument started no thread of its own, and this one started
    // one.
    EXPECT_EQ(globals.threadGeneration(), generation + 1);
    EXPECT_EQ(globals.pendingWakeUps(), 0);
}

TEST(EngineGlobals, EveryWakeUpRunsEveryRegisteredInstrument)
{
    QEngineGlobals& globals = QEngineGlobals::instance();
    std::vector<std::unique_ptr<CountingInstrument>> instruments;
    for (int i = 0; i < 3; ++i)
        instruments.push_back(std::make_unique<CountingInstrument>());

    // A single wake-up has to reach all three instruments.
    globals.postStreaming();
    EXPECT_TRUE(eventually(
        [&]
        {
            for (const auto& instrument : instruments)
                if (instrument->runs.load() < 1)
                    return false;
            return true;
        }));

    // A destroyed instrument leaves the registry; the others are still served.
    instruments.erase(instruments.begin() + 1);
    const int before = instruments.back()->runs.load();
    globals.postStreaming();
    EXPECT_TRUE(eventually([&] { return instruments.back()->runs.load() > before; }));
    EXPECT_TRUE(eventually([&] { return instruments.front()->runs.load() > before; }));
    EXPECT_EQ(globals.liveCount(), 2);
}

TEST(EngineGlobals, InstrumentsComeAndGoFromSeveralThreadsWhileTheStreamingThreadRuns)
{
    QEngineGlobals& globals = QEngineGlobals::instance();
    std::atomic<bool> posting{true};
    // Keeps waking the streaming thread while the makers below register and unregister
    // instruments, so that its walk over them overlaps with both.
    std::thread poster(
        [&]
        {
            while (posting.load())
            {
                globals.postStreaming();
                std::this_thread::yield();
            }
        });
    std::vector<std::thread> makers;
    for (int t = 0; t < 3; ++t)
        makers.emplace_back(
            []
            {
                // Plain instruments: a subclass would still be half-built when the thread may run it.
                for (int i = 0; i < 5; ++i)
                    QInstrument instrument;
            });
    for (auto& maker : makers)
        maker.join();
    // Cleared only after the makers are done, so wake-ups continue through the last destruction.
    // The poster reads this flag by reference and must be joined before the flag leaves scope.
    posting = false;
    poster.join();
    EXPECT_EQ(globals.liveCount(), 0);
    EXPECT_FALSE(globals.isRunning());
}
