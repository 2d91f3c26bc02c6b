#include "CSpinner.h"

namespace
{
// One turn in radians, as a single-precision constant.
constexpr float fullTurn = 6.2831855f;
// The step between petal places: twelve to a turn, to four decimals.
constexpr float petalStep = 0.0833f;
}  // namespace

CSpinner::ProgressPetal::ProgressPetal(juce::AffineTransform placement, const juce::Path& outline)
    : transform(placement), petalPath(outline)
{
}

CSpinner::ProgressPetal::~ProgressPetal()
{
    // Only a petal on screen leaves a fading copy: a hidden overlay starts no animation.
    if (isShowing())
        juce::Desktop::getInstance().getAnimator().fadeOut(this, fadeMilliseconds);
    setVisible(false);
}

void CSpinner::ProgressPetal::paint(juce::Graphics& g)
{
    if (g.getClipBounds().isEmpty() || petalPath.isEmpty())
        return;
    g.setColour(brightPetalColour());
    g.fillPath(petalPath, transform);
}

CSpinner::CSpinner()
{
    // Thirteen places, 0 to 0.9996: the last stands on top of the first, which the bright
    // petal never uses.
    for (float position = 0.0f; position <= 1.0f; position += petalStep)
        petalPositions.add(position);
    setBufferedToImage(true);
}

CSpinner::~CSpinner()
{
    // The fading copies of bright petals live here until their animation ends; the animator
    // lets go of a copy that is deleted under it.
    deleteAllChildren();
    petalPath.clear();
    stopTimer();
}

void CSpinner::visibilityChanged()
{
    if (isVisible())
        startTimer(tickMilliseconds);
    else
        stopTimer();
}

juce::Point<float> CSpinner::getPivot() const
{
    // Level with the middle of the wheel, a little above the upright petal's top.
    return {petalX + petalWidth * 0.5f, petalY - petalHeight / 1.1f};
}

juce::AffineTransform CSpinner::rotationAt(int position) const
{
    const auto pivot = getPivot();
    return juce::AffineTransform::rotation(petalPositions[position] * fullTurn, pivot.x, pivot.y);
}

void CSpinner::paint(juce::Graphics& g)
{
    const auto w = (float)getWidth();
    const auto h = (float)getHeight();
    petalWidth = w / 11.0f;
    petalHeight = h / 3.8f;
    petalX = w * 0.5f - petalWidth * 0.5f;
    petalY = h - petalHeight;

    // The upright petal stands at the bottom centre.
    petalPath.clear();
    petalPath.addRoundedRectangle(petalX, petalY, petalWidth, petalHeight, h / 40.0f, h / 40.0f, true, true, true,
                                  true);

    if (g.getClipBounds().isEmpty() || petalPath.isEmpty())
        return;
    g.setColour(faintPetalColour());
    for (int i = 0; i < petalPositions.size() - 1; ++i)
        g.fillPath(petalPath, rotationAt(i));
}

void CSpinner::timerCallback()
{
    // 1, 2 ... 12, 1 ...: the twelfth place is the first one again, so place 0 is never used.
    currentPetal = currentPetal < petalPositions.size() - 1 ? currentPetal + 1 : 1;

    ProgressPetal petal(rotationAt(currentPetal), petalPath);
    addAndMakeVisible(petal);
    petal.setBounds(getLocalBounds());
    // Gone at once: what stays on screen is the copy that fades.
}
