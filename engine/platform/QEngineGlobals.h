#pragma once

#include "platform/QRandom.h"
#include "platform/QSemaphore.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

class QSEThreadClient;

// State shared by every instrument of the process: the registry of live instruments, the one
// streaming thread that serves them and its semaphore, and the random source. The first
// registered client starts the thread, the last one to leave stops it.
class QEngineGlobals
{
public:
    // Any thread. Never destroyed: instruments may outlive static destruction order in a host.
    static QEngineGlobals& instance();

    // Message or loader thread (instrument construction). Appends the client to the registry and
    // starts the streaming thread when it is the first.
    void attach(QSEThreadClient* client);

    // Message or loader thread (instrument destruction). Removes the client, waiting for a pass
    // of the streaming thread in progress; stops the thread when no client is left.
    void detach(QSEThreadClient* client);

    // Any thread, including audio: wakes the streaming thread for one more pass.
    bool postStreaming() { return semaphore.post(); }

    // Any thread.
    QRandom& random() { return randomSource; }

    // Any thread: for diagnostics and tests.
    int liveCount() const { return live.load(std::memory_order_acquire); }
    bool isRunning() const { return running.load(std::memory_order_acquire); }
    // Counts the streaming threads started so far; a new value means a fresh thread.
    uint64_t threadGeneration() const { return generation.load(std::memory_order_acquire); }
    int pendingWakeUps() const { return semaphore.count(); }

    QEngineGlobals(const QEngineGlobals&) = delete;
    QEngineGlobals& operator=(const QEngineGlobals&) = delete;

private:
    QEngineGlobals();
    void startThread();
    void stopThread();
    void threadLoop();

    // Serialises attach and detach, including the start and stop of the thread they cause.
    std::mutex lifecycleMutex;
    // Held by the streaming thread for a whole pass and by registry changes, so that the thread
    // never runs a client that is being added or removed.
    std::mutex registryMutex;
    std::vector<QSEThreadClient*> registry;
    std::atomic<int> live{0};

    std::thread streamingThread;
    QSemaphore semaphore;
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> running{false};
    std::atomic<uint64_t> generation{0};

    QRandom randomSource;
};
