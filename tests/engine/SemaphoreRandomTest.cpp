/*
 * Exercises a counting semaphore and a seeded random generator, each test building its own objects
 * so that nothing carries over between them. The semaphore tests cover the refusal of posts past
 * the maximum and the wake-up of a blocked thread. The random tests seed the generator first, so
 * the range and distribution checks run on the same draws every time.
 */
#include "platform/QRandom.h"
#include "platform/QSemaphore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <thread>
#include <vector>

TEST(Semaphore, CountStopsAtTheMaximumWithoutBlocking)
{
    QSemaphore semaphore;
    int accepted = 0;
    // Of the 1500 posts the first 999 are accepted; the other 501 return false and leave the count
    // as it is.
    for (int i = 0; i < 1500; ++i)
        accepted += semaphore.post() ? 1 : 0;
    EXPECT_EQ(accepted, QSemaphore::maximumCount);
    EXPECT_EQ(semaphore.count(), 999);

    int taken = 0;
    while (semaphore.tryAcquire())
        ++taken;
    EXPECT_EQ(taken, 999);
    EXPECT_FALSE(semaphore.tryAcquire());
}

TEST(Semaphore, PostWakesAWaitingThread)
{
    QSemaphore semaphore;
    std::atomic<bool> woke{false};
    std::thread waiter(
        [&]
        {
            semaphore.acquire();
            woke = true;
        });
    // This may run before or after the waiter reaches acquire; the count keeps an early post, so
    // either order ends the wait.
    semaphore.post();
    waiter.join();
    EXPECT_TRUE(woke);
    EXPECT_EQ(semaphore.count(), 0);
}

TEST(Random, DrawsStayInRangeAndCoverIt)
{
    QRandom random;
    random.seed(12345);
    for (uint32_t n : {1u, 2u, 3u, 7u, 1000u})
    {
        std::vector<int> seen(n, 0);
        // 200 draws per value on average: for n = 1000 a given value is missed with a chance of
        // about e^-200, so a zero count means a hole in the range.
        for (uint32_t i = 0; i < 200 * n; ++i)
        {
            const uint32_t draw = random.below(n);
            ASSERT_LT(draw, n);
            ++seen[draw];
        }
        for (uint32_t value = 0; value < n; ++value)
            EXPECT_GT(seen[value], 0) << value << " never drawn from " << n;
    }
    EXPECT_EQ(random.below(0), 0u);
}

TEST(Random, IsRoughlyUniform)
{
    QRandom random;
    random.seed(7);
    std::array<int, 3> counts{};
    constexpr int draws = 30000;
    for (int i = 0; i < draws; ++i)
        ++counts[random.below(3)];
    // Each count is binomial with sd ~82; 5 sd either way is far beyond chance.
    for (int count : counts)
        EXPECT_NEAR(count, draws / 3, 410);
}

TEST(Random, SameSeedGivesTheSameDraws)
{
    QRandom first;
    QRandom second;
    first.seed(99);
    second.seed(99);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(first.below(10), second.below(10));
    second.seed(100);
    int same = 0;
    // Raw draws are compared, since below(10) would agree about one time in ten even for unrelated
    // sequences.
    for (int i = 0; i < 100; ++i)
        same += first.next() == second.next() ? 1 : 0;
    EXPECT_EQ(same, 0);
}

TEST(Random, ConcurrentDrawsNeverCollide)
{
    // fetch_add hands every caller its own step of the sequence, so no two draws coincide.
    QRandom random;
    random.seed(1);
    constexpr int perThread = 2000;
    // Sized before any thread starts, so the captured references stay valid and each thread fills
    // a list of its own.
    std::vector<std::vector<uint64_t>> drawn(4);
    std::vector<std::thread> threads;
    for (auto& list : drawn)
        threads.emplace_back(
            [&random, &list]
            {
                for (int i = 0; i < perThread; ++i)
                    list.push_back(random.next());
            });
    for (auto& thread : threads)
        thread.join();
    std::vector<uint64_t> all;
    for (const auto& list : drawn)
        all.insert(all.end(), list.begin(), list.end());
    // Sorting brings equal draws side by side, so one pass over the 8000 values finds any repeat.
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
}
