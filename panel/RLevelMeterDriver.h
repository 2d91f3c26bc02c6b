#pragma once

#include <juce_events/juce_events.h>

class RLevelMeter;

// The one timer that lowers every level meter of the process, those of all open panels, by
// 1 dB every 50 ms. It runs only while a meter exists. Created by the first meter that asks for
// it and deleted by JUCE at shutdown. Message thread; the lock guards the list of meters.
class RLevelMeterDriver : public juce::Timer, public juce::DeletedAtShutdown
{
public:
    static constexpr int intervalMilliseconds = 50;

    static RLevelMeterDriver& getInstance();

    // The process's driver when one exists, for tests.
    static RLevelMeterDriver* getInstanceWithoutCreating() { return instance; }

    ~RLevelMeterDriver() override;

    void addMeter(RLevelMeter* meter);
    void removeMeter(RLevelMeter* meter);
    int getNumMeters() const;

    void timerCallback() override;

private:
    RLevelMeterDriver() = default;

    static RLevelMeterDriver* instance;

    juce::CriticalSection lock;
    juce::Array<RLevelMeter*> meters;

    JUCE_DECLARE_NON_COPYABLE(RLevelMeterDriver)
};
