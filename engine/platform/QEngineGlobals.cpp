#include "platform/QEngineGlobals.h"

#include "dsp/QTables.h"
#include "platform/QSEThreadClient.h"

#include <algorithm>
#include <ctime>
#include <system_error>

QEngineGlobals& QEngineGlobals::instance()
{
    static QEngineGlobals* const globals = new QEngineGlobals;
    return *globals;
}

QEngineGlobals::QEngineGlobals()
{
    // Seeded once per process; round-robin choices need variety between sessions, not quality.
    randomSource.seed(static_cast<uint64_t>(std::time(nullptr)));
    QTables::get();  // fill the tables before any audio thread can need them
}

void QEngineGlobals::attach(QSEThreadClient* client)
{
    if (client == nullptr)
        return;
    std::lock_guard lifecycle(lifecycleMutex);
    {
        std::lock_guard lock(registryMutex);
        if (std::find(registry.begin(), registry.end(), client) != registry.end())
            return;
        registry.push_back(client);
    }
    if (live.fetch_add(1, std::memory_order_acq_rel) == 0)
        startThread();
}

void QEngineGlobals::detach(QSEThreadClient* client)
{
    std::lock_guard lifecycle(lifecycleMutex);
    {
        std::lock_guard lock(registryMutex);
        const auto found = std::find(registry.begin(), registry.end(), client);
        if (found == registry.end())
            return;
        registry.erase(found);
    }
    if (live.fetch_sub(1, std::memory_order_acq_rel) == 1)
        stopThread();
}

void QEngineGlobals::startThread()
{
    // A fresh semaphore: wake-ups posted for instruments that are gone mean nothing now.
    semaphore.reset();
    stopRequested.store(false, std::memory_order_release);
    try
    {
        streamingThread = std::thread(&QEngineGlobals::threadLoop, this);
        running.store(true, std::memory_order_release);
        generation.fetch_add(1, std::memory_order_acq_rel);
    }
    catch (const std::system_error&)
    {
        // No thread: instruments still play from memory; streaming voices starve.
    }
}

void QEngineGlobals::stopThread()
{
    if (!streamingThread.joinable())
        return;
    stopRequested.store(true, std::memory_order_release);
    // If the count is already at its maximum the thread is awake anyway and sees the flag.
    semaphore.post();
    // The thread checks the flag after every wake-up and holds no lock the caller holds, so the
    // join is bounded by one pass over an empty registry.
    streamingThread.join();
    running.store(false, std::memory_order_release);
}

void QEngineGlobals::threadLoop()
{
    for (;;)
    {
        semaphore.acquire();
        if (stopRequested.load(std::memory_order_acquire))
            return;
        std::lock_guard lock(registryMutex);
        for (QSEThreadClient* client : registry)
            client->run();
    }
}
