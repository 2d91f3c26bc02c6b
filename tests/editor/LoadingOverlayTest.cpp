// The loading overlay's layout and colours, and the spinner's petals.
#include "EditorTestSupport.h"

namespace
{
using namespace editortest;

TEST(LoadingOverlayTest, SpinnerTextAndBarStackSlightlyAboveTheCentre)
{
    struct Case
    {
        int width, height;
        juce::Rectangle<int> spinner, label, bar;
    };
    // A 50 x 50 spinner centred across and placed as if the block were 125 high: x = (w - 50) / 2,
    // y = (h - 125) / 2. The text 50 high and the bar 25 high follow 10 apart, the bar 50 in
    // from each side: 600 x 250 gives 275 and 62 (62.5 truncated), then 62 + 50 + 10 = 122 and
    // 122 + 50 + 10 = 182, the bar 600 - 2 x 50 = 500 wide.
    const Case cases[] = {
        {600, 250, {275, 62, 50, 50}, {0, 122, 600, 50}, {50, 182, 500, 25}},
        // Odd sizes: halves are truncated.
        {593, 242, {271, 58, 50, 50}, {0, 118, 593, 50}, {50, 178, 493, 25}},
    };
    for (const auto& c : cases)
    {
        CLoadingComponent overlay;
        overlay.setSize(c.width, c.height);
        EXPECT_EQ(overlay.getSpinner().getBounds(), c.spinner) << c.width;
        EXPECT_EQ(overlay.getHintLabel().getBounds(), c.label) << c.width;
        EXPECT_EQ(overlay.getProgressBar().getBounds(), c.bar) << c.width;
    }

    CLoadingComponent overlay;
    EXPECT_EQ(overlay.getHintLabel().getName(), "Hint");
    EXPECT_EQ(overlay.getHintLabel().getText(), "Please wait...");
    EXPECT_EQ(overlay.getHintLabel().getJustificationType(), juce::Justification::centred);
    EXPECT_FALSE(overlay.isOpaque());
    EXPECT_EQ(overlay.getProgress(), -1.0);
    EXPECT_EQ(overlay.getBackgroundColour(), juce::Colour(0xFFD3D3D3));
}

TEST(LoadingOverlayTest, TextAndBarContrastWithTheInstrumentsColour)
{
    struct Case
    {
        const char* what;
        juce::uint32 colour;
        juce::uint32 text;  // pulled 70 % toward black or white
    };
    const Case cases[] = {
        {"light: toward black", 0xFFFFFFFF, 0xFF4C4C4C},
        {"dark: toward white", 0xFF000000, 0xFFB2B2B2},
        {"the demo's blue: toward white", (juce::uint32)demoColour, 0xFFBFD4E0},
    };
    // Each channel within one step of rounding of the worked-out value.
    const auto near = [](juce::Colour actual, juce::Colour expected)
    {
        return std::abs(actual.getRed() - expected.getRed()) <= 1
               && std::abs(actual.getGreen() - expected.getGreen()) <= 1
               && std::abs(actual.getBlue() - expected.getBlue()) <= 1 && actual.getAlpha() == expected.getAlpha();
    };
    for (const auto& c : cases)
    {
        CLoadingComponent overlay;
        const juce::Colour colour(c.colour);
        overlay.setColour(colour);
        EXPECT_EQ(overlay.getBackgroundColour(), colour) << c.what;
        EXPECT_EQ(overlay.getHintLabel().findColour(juce::Label::textColourId), colour.contrasting(0.7f)) << c.what;
        EXPECT_TRUE(near(overlay.getHintLabel().findColour(juce::Label::textColourId), juce::Colour(c.text)))
            << c.what << ": " << overlay.getHintLabel().findColour(juce::Label::textColourId).toString();
        EXPECT_EQ(overlay.getProgressBar().findColour(juce::ProgressBar::foregroundColourId), colour.contrasting(0.5f))
            << c.what;
        EXPECT_EQ(overlay.getProgressBar().findColour(juce::ProgressBar::backgroundColourId), colour) << c.what;
    }

    // A transparent instrument colour gives a transparent overlay whose text still shows, at the
    // 70 % of the contrasting colour laid over nothing.
    CLoadingComponent overlay;
    overlay.setSize(600, 250);
    overlay.setColour(juce::Colour(0x00FFFFFF));
    juce::Image image(juce::Image::ARGB, 600, 250, true);
    juce::Graphics g(image);
    overlay.paint(g);
    EXPECT_EQ(image.getPixelAt(5, 5).getAlpha(), 0);
    EXPECT_NEAR(overlay.getHintLabel().findColour(juce::Label::textColourId).getAlpha(), 0xB2, 1);
}

TEST(LoadingOverlayTest, TheSpinnerHasTwelvePetalPlacesAndAThirteenthOnTheFirst)
{
    CSpinner spinner;
    const auto& positions = spinner.getPetalPositions();
    ASSERT_EQ(positions.size(), 13);
    // Steps of 0.0833 (a twelfth of a turn to four decimals), added up: twelve of them make 0.9996.
    EXPECT_EQ(positions[0], 0.0f);
    EXPECT_NEAR(positions[1], 0.0833f, 1e-6f);
    EXPECT_NEAR(positions[12], 12 * 0.0833f, 1e-5f);
    EXPECT_TRUE(spinner.getCachedComponentImage() != nullptr) << "painted through a cached image";

    // Geometry of a 50 x 50 wheel, worked out by its first paint: the upright petal is an
    // eleventh of the width wide and 1/3.8 of the height tall, standing on the bottom edge at
    // the centre; the pivot is level with the middle, 1/1.1 of a petal's height above its top.
    constexpr float size = 50.0f;
    constexpr float petalWidth = size / 11.0f;            // 4.545
    constexpr float petalHeight = size / 3.8f;            // 13.158
    constexpr float petalX = (size - petalWidth) / 2.0f;  // 22.727
    constexpr float petalY = size - petalHeight;          // 36.842
    spinner.setSize((int)size, (int)size);
    juce::Image image(juce::Image::ARGB, 50, 50, true);
    juce::Graphics g(image);
    spinner.paint(g);
    const auto petal = spinner.getPetalPath().getBounds();
    EXPECT_NEAR(petal.getX(), petalX, 1e-3f);
    EXPECT_NEAR(petal.getY(), petalY, 1e-3f);
    EXPECT_NEAR(petal.getWidth(), petalWidth, 1e-3f);
    EXPECT_NEAR(petal.getHeight(), petalHeight, 1e-3f);
    EXPECT_NEAR(spinner.getPivot().x, size / 2.0f, 1e-3f);
    EXPECT_NEAR(spinner.getPivot().y, petalY - petalHeight / 1.1f, 1e-3f);  // 24.880

    // The faint petals: twelve of them round the pivot (the one below it and the one above).
    const auto below = image.getPixelAt(25, 45);
    const auto above = image.getPixelAt(25, 5);
    EXPECT_EQ(below.getAlpha(), 0x4C);
    EXPECT_EQ(above.getAlpha(), 0x4C);
    EXPECT_EQ(image.getPixelAt(25, 25).getAlpha(), 0) << "the centre stays empty";
}

TEST(LoadingOverlayTest, TheBrightPetalVisitsTheTwelvePlacesInTurnNeverPlaceZero)
{
    CSpinner spinner;
    spinner.setSize(50, 50);
    EXPECT_EQ(spinner.getCurrentPetal(), 0);
    // The spinner was made visible: its timer turns it every 75 ms.
    spinner.setVisible(true);
    juce::Array<int> seen;
    ASSERT_TRUE(pumpUntil(
        [&]
        {
            if (seen.isEmpty() || seen.getLast() != spinner.getCurrentPetal())
                seen.add(spinner.getCurrentPetal());
            return seen.size() == 15;
        }));
    // Petals made and deleted at once leave nothing behind while the spinner is not on screen.
    EXPECT_EQ(spinner.getNumChildComponents(), 0);
    for (int i = 1; i < seen.size(); ++i)
        EXPECT_EQ(seen[i], seen[i - 1] == 12 ? 1 : seen[i - 1] + 1) << i;

    spinner.setVisible(false);
    const int stoppedAt = spinner.getCurrentPetal();
    pumpFor(200);
    EXPECT_EQ(spinner.getCurrentPetal(), stoppedAt) << "a hidden spinner stands still";
}

TEST(LoadingOverlayTest, ABrightPetalOnScreenLeavesACopyThatFadesOut)
{
    // A real window (on the tests' own display): the petal is showing, so its end starts a fade.
    juce::Component window;
    window.setOpaque(true);
    window.setBounds(0, 0, 100, 100);
    CSpinner spinner;
    spinner.setBounds(25, 25, 50, 50);
    window.addAndMakeVisible(spinner);
    window.addToDesktop(0);
    window.setVisible(true);

    ASSERT_TRUE(pumpUntil([&] { return spinner.getNumChildComponents() > 0; }));
    auto& animator = juce::Desktop::getInstance().getAnimator();
    EXPECT_TRUE(animator.isAnimating());
    // A tail of copies (about seven: one every 75 ms, each fading for half a second), which
    // go when their fade ends.
    ASSERT_TRUE(pumpUntil([&] { return spinner.getNumChildComponents() >= 3; }));
    spinner.setVisible(false);
    ASSERT_TRUE(pumpUntil([&] { return spinner.getNumChildComponents() == 0; }));
    window.removeFromDesktop();
}
}  // namespace
