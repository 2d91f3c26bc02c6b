// RLevelMeter's levels and its process-wide driver, CPlayerKeyboard's note names, and the combo
// box item lists.

#include "CPlayerKeyboard.h"
#include "ComboItems.h"
#include "RLevelMeter.h"
#include "RLevelMeterDriver.h"

#include <gtest/gtest.h>

namespace
{
juce::Image meterPicture()
{
    return juce::Image(juce::Image::ARGB, 2, 14, true);
}
}  // namespace

TEST(RLevelMeter, StartsFullAndFallsOneDecibelPerTick)
{
    RLevelMeter meter(meterPicture());
    EXPECT_EQ(meter.getBounds(), juce::Rectangle<int>(2, 14));
    EXPECT_EQ(meter.getLevel(), 0.0f);
    EXPECT_FALSE(meter.isOpaque());
    // Fifteen steps of 1 dB take the level half way down a 30 dB range, so the depth is 15 / 30 =
    // 0.5.
    for (int tick = 0; tick < 15; ++tick)
        meter.decayStep();
    EXPECT_EQ(meter.getLevel(), -15.0f);
    EXPECT_FLOAT_EQ(meter.depthBelowTop(), 0.5f);
    for (int tick = 0; tick < 15; ++tick)
        meter.decayStep();
    EXPECT_EQ(meter.getLevel(), -30.0f);
    // A step is still taken at exactly -30, which is why the level rests at -31 and not at -30.
    // The depth is capped, so it reads 1.0 there instead of 31 / 30.
    meter.decayStep();
    EXPECT_EQ(meter.getLevel(), -31.0f);
    meter.decayStep();  // below the floor it stays
    EXPECT_EQ(meter.getLevel(), -31.0f);
    EXPECT_EQ(meter.depthBelowTop(), 1.0f);
}

TEST(RLevelMeter, PeaksOnlyRaiseIt)
{
    RLevelMeter meter(meterPicture());
    // A new meter stands at 0 dB, above both peaks pushed next, so it has to fall to -20 first for
    // a peak to be able to raise it.
    for (int tick = 0; tick < 20; ++tick)
        meter.decayStep();
    const float halfScale = 20.0f * std::log10(0.5f);
    meter.pushLevel(halfScale);
    EXPECT_NEAR(meter.getLevel(), -6.02f, 0.01f);
    // A peak of -10 lies under the current -6.02 and changes nothing. The exact comparison works
    // because the stored float is the one pushed before.
    meter.pushLevel(-10.0f);
    EXPECT_EQ(meter.getLevel(), halfScale);
    // The depth uses the distance from 0 dB without its sign: 3 / 30 = 0.1, the same as for -3 dB.
    meter.pushLevel(3.0f);
    EXPECT_FLOAT_EQ(meter.depthBelowTop(), 0.1f);  // above 0 dB folds back
}

TEST(RLevelMeterDriver, RunsWhileAMeterExists)
{
    auto& driver = RLevelMeterDriver::getInstance();
    EXPECT_EQ(&driver, RLevelMeterDriver::getInstanceWithoutCreating());
    // The driver is shared by the whole process, so counts are taken relative to the meters that
    // already exist.
    const int before = driver.getNumMeters();
    {
        RLevelMeter first(meterPicture());
        RLevelMeter second(meterPicture());
        EXPECT_EQ(driver.getNumMeters(), before + 2);
        EXPECT_TRUE(driver.isTimerRunning());
        EXPECT_EQ(driver.getTimerInterval(), 50);
        // Calling the callback directly gives exactly one tick without a running message loop.
        // Each registered meter falls by 1 dB.
        driver.timerCallback();
        EXPECT_EQ(first.getLevel(), -1.0f);
        EXPECT_EQ(second.getLevel(), -1.0f);
    }
    // Both meters were destroyed at the end of the block and have left the driver. The timer stops
    // only when no other meter remains, hence the condition below.
    EXPECT_EQ(driver.getNumMeters(), before);
    if (before == 0)
    {
        EXPECT_FALSE(driver.isTimerRunning());
    }
    // The same driver has to start its timer again after it has run empty.
    RLevelMeter later(meterPicture());
    EXPECT_TRUE(driver.isTimerRunning());
}

TEST(CPlayerKeyboard, NoteNamesOnlyOnCKeysAndOnlyWhenAsked)
{
    juce::MidiKeyboardState state;
    CPlayerKeyboard keyboard(state);
    EXPECT_TRUE(keyboard.getShowOctaveLabels());
    // The octave number is note / 12 - 2: 60 gives 3 and 0 gives -2. Note 62 is a D, so it has no
    // text even with labels on.
    EXPECT_EQ(keyboard.getWhiteNoteText(60), "C3");
    EXPECT_EQ(keyboard.getWhiteNoteText(0), "C-2");
    EXPECT_EQ(keyboard.getWhiteNoteText(62), "");
    keyboard.setShowOctaveLabels(false);
    EXPECT_EQ(keyboard.getWhiteNoteText(60), "");
    EXPECT_EQ(keyboard.getOrientation(), juce::MidiKeyboardComponent::horizontalKeyboard);
    EXPECT_EQ(keyboard.getMidiChannel(), 1);
}

TEST(ComboItems, ListsByBindingId)
{
    // The last three ids lie just outside the ranges 1 to 7 and 100 to 102, and they leave the box
    // empty.
    const std::pair<int, juce::StringArray> lists[] = {
        {1, {"Low", "Mid", "High"}},
        {2, {"Normal", "Weak", "Strong"}},
        {3, {"Poly", "Mono", "Legato"}},
        {4, {"Triangle", "Sin", "Saw", "Square", "Exponent"}},
        {5, {"None", "Pitch", "Expression", "Pan"}},
        {6, {"None", "Mod Wheel", "After Touch", "Velocity"}},
        {7, {"None", "Low Pass", "High Pass"}},
        {100, {"Always", "Channel", "Note", "Controller", "Program", "Manual"}},
        {101, {"Stack", "Round Robin", "Random Robin", "Total Random"}},
        {102, {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14", "15", "16"}},
        {0, {}},
        {8, {}},
        {103, {}},
    };
    for (const auto& [id, items] : lists)
    {
        juce::ComboBox box;
        ComboItems::fill(box, id);
        ASSERT_EQ(box.getNumItems(), items.size()) << id;
        for (int i = 0; i < items.size(); ++i)
        {
            EXPECT_EQ(box.getItemText(i), items[i]);
            // Item ids start at 1 because a JUCE combo box keeps 0 for "nothing selected".
            EXPECT_EQ(box.getItemId(i), i + 1);
        }
    }
}
