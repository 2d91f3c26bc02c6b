/*
 * Keeps a list of meters it does not own and steps each one per timer tick. Meters must remove
 * themselves before they die, because the list holds plain pointers.
 */
#include "RLevelMeterDriver.h"

#include "RLevelMeter.h"

RLevelMeterDriver* RLevelMeterDriver::instance = nullptr;

RLevelMeterDriver& RLevelMeterDriver::getInstance()
{
    if (instance == nullptr)
        instance = new RLevelMeterDriver();
    return *instance;
}

RLevelMeterDriver::~RLevelMeterDriver()
{
    {
        const juce::ScopedLock scope(lock);
        meters.clear();
    }
    // Meters destroyed later find no driver and skip removeMeter().
    instance = nullptr;
    stopTimer();
}

void RLevelMeterDriver::addMeter(RLevelMeter* meter)
{
    const juce::ScopedLock scope(lock);
    // Only the first meter starts the timer; starting it again would restart the running interval.
    if (meters.isEmpty())
        startTimer(intervalMilliseconds);
    meters.add(meter);
}

void RLevelMeterDriver::removeMeter(RLevelMeter* meter)
{
    const juce::ScopedLock scope(lock);
    meters.removeAllInstancesOf(meter);
    if (meters.isEmpty())
        stopTimer();
}

int RLevelMeterDriver::getNumMeters() const
{
    const juce::ScopedLock scope(lock);
    return meters.size();
}

void RLevelMeterDriver::timerCallback()
{
    // The list is read under the lock one entry at a time, and each meter steps outside it.
    for (int i = 0;; ++i)
    {
        RLevelMeter* meter = nullptr;
        {
            const juce::ScopedLock scope(lock);
            // The size is checked afresh for each entry, since the list may shrink between steps.
            if (i >= meters.size())
                break;
            meter = meters.getUnchecked(i);
        }
        meter->decayStep();
    }
}
