// CKnob's filmstrip frames and RFader's geometry and mouse handling.

#include "CKnob.h"
#include "RFader.h"

#include <gtest/gtest.h>

namespace
{
// The last argument clears the pixels to transparent. The tests here use only the picture's size,
// not its content.
juce::Image blank(int width, int height)
{
    return juce::Image(juce::Image::ARGB, width, height, true);
}

// Keeps the calls in order, so a test can check how many were made, with which value, and whether
// the change was reported as finished.
struct RecordingDelegate : RFaderDelegate
{
    // The value is read back from the fader, so the record is right only if the fader stores its
    // new value before it calls the delegate.
    void faderValueChanged(RFader& fader, bool finished) override { calls.push_back({fader.getValue(), finished}); }
    std::vector<std::pair<float, bool>> calls;
};

// A mouse event on the fader at y, pressed at downY.
juce::MouseEvent mouseAt(RFader& fader, float y, float downY, int clicks = 1)
{
    const auto source = juce::Desktop::getInstance().getMainMouseSource();
    // The fader is both the event's component and its originator, so both y values are in the
    // fader's own coordinates. The difference between y and downY is the distance dragged.
    return juce::MouseEvent(source, {5.0f, y}, juce::ModifierKeys::leftButtonModifier,
                            juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &fader, &fader,
                            juce::Time::getCurrentTime(), {5.0f, downY}, juce::Time::getCurrentTime(), clicks, false);
}

// A fader of the given height with a handle picture of handleHeight, listened to.
struct FaderBench
{
    // A handleHeight of 0 leaves the fader without a handle picture. The delegate is attached
    // last, so nothing done during setup is recorded.
    FaderBench(int height, int handleHeight)
    {
        fader.setBounds(0, 0, 20, height);
        if (handleHeight > 0)
            fader.setHandleImage(blank(20, handleHeight));
        fader.setDelegate(&delegate);
    }
    RFader fader;
    RecordingDelegate delegate;
};
}  // namespace

TEST(CKnob, SettingsAndFramesOfAFilmstrip)
{
    CKnob knob;
    EXPECT_EQ(knob.getSliderStyle(), juce::Slider::RotaryVerticalDrag);
    EXPECT_EQ(knob.getMinimum(), 0.0);
    EXPECT_EQ(knob.getMaximum(), 1.0);
    EXPECT_EQ(knob.getInterval(), 0.0);
    EXPECT_EQ(knob.getTextBoxPosition(), juce::Slider::NoTextBox);

    struct Strip
    {
        int width, height, frames, size;
        bool vertical;
    };
    // The longer side gives the direction and the shorter one the frame size. 400 / 40 makes 10
    // frames, a square is one vertical frame, and 100 / 30 makes 3 with the last 10 pixels unused.
    for (const auto& strip : {Strip{40, 400, 10, 40, true}, Strip{400, 40, 10, 40, false}, Strip{40, 40, 1, 40, true},
                              Strip{30, 100, 3, 30, true}})
    {
        knob.setTopLeftPosition(7, 9);
        knob.setFilmstrip(blank(strip.width, strip.height));
        EXPECT_EQ(knob.getFrameCount(), strip.frames);
        EXPECT_EQ(knob.getFrameSize(), strip.size);
        EXPECT_EQ(knob.isVerticalStrip(), strip.vertical);
        // The strip changes the knob's size but keeps its top left corner, which is why the
        // position is set before each strip.
        EXPECT_EQ(knob.getBounds(), juce::Rectangle<int>(7, 9, strip.size, strip.size));
    }

    // An empty image removes the last strip. The frame index must then be 0, although there is no
    // frame to show.
    knob.setFilmstrip({});
    EXPECT_EQ(knob.getFrameCount(), 0);
    EXPECT_EQ(knob.getFrameSize(), 0);
    EXPECT_EQ(knob.getFrameIndex(), 0);
}

TEST(CKnob, FrameShownForEachPosition)
{
    CKnob knob;
    knob.setFilmstrip(blank(40, 400));
    // With ten frames the expected index is the whole part of ten times the position, less one,
    // and not below 0: 0.25 gives 2 - 1 = 1 and 0.999 gives 9 - 1 = 8. The last frame therefore
    // appears only at the very end of the travel.
    for (const auto& [value, frame] :
         {std::pair{0.0, 0}, {0.15, 0}, {0.19, 0}, {0.25, 1}, {0.5, 4}, {0.95, 8}, {0.999, 8}, {1.0, 9}})
    {
        knob.setValue(value, juce::dontSendNotification);
        EXPECT_EQ(knob.getFrameIndex(), frame) << value;
    }
    // A skewed knob picks its frame by position along its travel, not by value.
    knob.setSkewFactor(0.2);
    knob.setValue(0.1, juce::dontSendNotification);
    // The position is 0.1 to the power 0.2, about 0.63, so the frame is 6 - 1 = 5. Picking by
    // value would give frame 0.
    EXPECT_NEAR(knob.valueToProportionOfLength(0.1), 0.63, 0.01);
    EXPECT_EQ(knob.getFrameIndex(), 5);
}

TEST(RFader, Geometry)
{
    FaderBench bench(100, 20);
    EXPECT_EQ(bench.fader.getValue(), 1.0f);
    // Travel is the fader's height less the handle's, 100 - 20. The handle's top is (1 - value) *
    // travel, so value 0.5 puts it at 40.
    EXPECT_EQ(bench.fader.travel(), 80);
    EXPECT_EQ(bench.fader.handleTop(), 0);
    bench.fader.setValue(0.5f, true, false);
    EXPECT_EQ(bench.fader.handleTop(), 40);
    EXPECT_TRUE(bench.delegate.calls.empty());

    // A value above the range is cut to 1 and reported once. NaN passes any ordinary range
    // comparison as false, so it must be turned away separately: value and call count stay as they
    // were.
    bench.fader.setValue(3.0f, true, true);
    EXPECT_EQ(bench.fader.getValue(), 1.0f);
    bench.fader.setValue(std::numeric_limits<float>::quiet_NaN(), true, true);
    EXPECT_EQ(bench.fader.getValue(), 1.0f);
    EXPECT_EQ(bench.delegate.calls.size(), 1u);
}

TEST(RFader, DraggingTheHandle)
{
    FaderBench bench(100, 20);
    bench.fader.setValue(0.5f, true, false);
    // At value 0.5 the handle covers y 40 to 60, so a press at 50 takes hold of it.
    bench.fader.mouseDown(mouseAt(bench.fader, 50.0f, 50.0f));
    for (const float y : {45.0f, 40.0f, 35.0f, 30.0f})
        bench.fader.mouseDrag(mouseAt(bench.fader, y, 50.0f));
    // The pointer went up 20 of 80 pixels, which adds 0.25 to the starting 0.5. Each of the four
    // moves is reported as unfinished.
    EXPECT_FLOAT_EQ(bench.fader.getValue(), 0.75f);
    ASSERT_EQ(bench.delegate.calls.size(), 4u);
    for (const auto& [value, finished] : bench.delegate.calls)
        EXPECT_FALSE(finished);
    bench.fader.mouseUp(mouseAt(bench.fader, 30.0f, 50.0f));
    // The release is at the place of the last move, so it changes nothing and adds no call.
    EXPECT_EQ(bench.delegate.calls.size(), 4u);
}

TEST(RFader, ClickingBesideTheHandleJumpsOnRelease)
{
    FaderBench bench(100, 20);
    // Value 0 puts the handle at y 80 to 100, well away from the press at 10.
    bench.fader.setValue(0.0f, true, false);
    bench.fader.mouseDown(mouseAt(bench.fader, 10.0f, 10.0f));
    bench.fader.mouseDrag(mouseAt(bench.fader, 12.0f, 10.0f));  // a press off the handle drags nothing
    EXPECT_TRUE(bench.delegate.calls.empty());
    bench.fader.mouseUp(mouseAt(bench.fader, 10.0f, 10.0f));
    // The handle's top edge goes to the release point, not its centre: 1 - 10 / 80 = 0.875.
    EXPECT_FLOAT_EQ(bench.fader.getValue(), 0.875f);
    ASSERT_EQ(bench.delegate.calls.size(), 1u);
    EXPECT_TRUE(bench.delegate.calls[0].second);
}

TEST(RFader, DoubleClickWheelAndAHandleWithoutTravel)
{
    FaderBench bench(100, 20);
    bench.fader.setValue(0.25f, true, false);
    // The double click lands on the handle, which covers 60 to 80, and still sets the value to 1
    // whatever the position.
    bench.fader.mouseDoubleClick(mouseAt(bench.fader, 70.0f, 70.0f, 2));
    EXPECT_EQ(bench.fader.getValue(), 1.0f);
    juce::MouseWheelDetails wheel{};
    wheel.deltaY = -0.125f;
    bench.fader.mouseWheelMove(mouseAt(bench.fader, 5.0f, 5.0f), wheel);
    // The wheel's deltaY is added to the value, 1 - 0.125. The double click and the wheel each
    // make one call.
    EXPECT_FLOAT_EQ(bench.fader.getValue(), 0.875f);
    EXPECT_EQ(bench.delegate.calls.size(), 2u);

    // A handle taller than the fader cannot turn positions into values: the fader stays put.
    FaderBench tall(30, 40);
    // Travel would be 30 - 40 = -10 here, so dividing by it would turn the movement upside down.
    tall.fader.setValue(0.5f, true, false);
    tall.fader.mouseDown(mouseAt(tall.fader, 5.0f, 5.0f));
    tall.fader.mouseDrag(mouseAt(tall.fader, 25.0f, 5.0f));
    tall.fader.mouseUp(mouseAt(tall.fader, 25.0f, 5.0f));
    FaderBench missed(30, 40);
    // A release with no press before it must also leave the value alone, here at the initial 1.
    missed.fader.mouseUp(mouseAt(missed.fader, 25.0f, 25.0f));
    EXPECT_EQ(tall.fader.getValue(), 0.5f);
    EXPECT_EQ(missed.fader.getValue(), 1.0f);
    EXPECT_TRUE(tall.delegate.calls.empty());
}
