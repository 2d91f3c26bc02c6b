/*
 * Posts and takes are compare-exchange loops on one atomic count, and acquire sleeps only while
 * that count is zero.
 */
#include "platform/QSemaphore.h"

#include "platform/QPlatform.h"

bool QSemaphore::post()
{
    int current = value.load(std::memory_order_relaxed);
    do
    {
        if (current >= maximumCount)
            return false;
    } while (!value.compare_exchange_weak(current, current + 1, std::memory_order_release, std::memory_order_relaxed));
    QPlatform::wakeWaiters(value, false);
    return true;
}

bool QSemaphore::tryAcquire()
{
    int current = value.load(std::memory_order_acquire);
    while (current > 0)
    {
        // A failed exchange reloads current, so a count drained by another taker ends the loop.
        if (value.compare_exchange_weak(current, current - 1, std::memory_order_acquire, std::memory_order_acquire))
            return true;
    }
    return false;
}

void QSemaphore::acquire()
{
    // Waking grants nothing by itself: another taker may have emptied the count first.
    while (!tryAcquire())
        QPlatform::waitWhileEqual(value, 0, std::memory_order_acquire);
}
