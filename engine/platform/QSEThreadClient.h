#pragma once

// Something the process-wide streaming thread serves: on every wake-up the thread calls run on
// each registered client in registration order. A client is never run while it is being
// registered or removed.
class QSEThreadClient
{
public:
    virtual ~QSEThreadClient() = default;

    // Streaming thread only.
    virtual void run() = 0;
};
