/*
 * Shows a slider's value as one square frame of a filmstrip picture. setFilmstrip derives the
 * frame count, frame size and direction that the other methods rely on. On each paint,
 * getFrameIndex turns the value into an index, which becomes an offset along the strip.
 */
#include "CKnob.h"

CKnob::CKnob()
{
    applyKnobSettings(*this);
}

CKnob::~CKnob() = default;

void CKnob::applyKnobSettings(juce::Slider& slider)
{
    slider.setSliderStyle(juce::Slider::RotaryVerticalDrag);
    slider.setRange(0.0, 1.0, 0.0);
    slider.setTextBoxStyle(juce::Slider::NoTextBox, true, 0, 0);
}

void CKnob::setFilmstrip(const juce::Image& picture)
{
    filmstrip = picture;
    if (!picture.isValid())
    {
        frameCount = 0;
        frameSize = 0;
        verticalStrip = false;
    }
    else if (const int w = picture.getWidth(), h = picture.getHeight(); h < w)
    {
        frameCount = w / h;
        frameSize = h;
        verticalStrip = false;
    }
    else
    {
        frameCount = h / w;
        frameSize = w;
        verticalStrip = true;
    }
    setBounds(getX(), getY(), frameSize, frameSize);
    repaint();
}

int CKnob::getFrameIndex()
{
    if (frameCount <= 0)
        return 0;
    double proportion = valueToProportionOfLength(getValue());
    // The negated test also catches NaN, whose cast to int below would be undefined.
    if (!(proportion >= 0.0))
        proportion = 0.0;
    // trunc(p ÷ (range end ÷ N)); for the range 0 to 1 that is trunc(p × N).
    const double end = getMaximum() > 0.0 ? getMaximum() : 1.0;
    const int k = static_cast<int>(std::min(proportion / (end / frameCount), static_cast<double>(frameCount)));
    // With 4 frames, 0.3 gives k = 1 and frame 0, 0.5 gives 2 and frame 1, and 1.0 gives 4 and
    // frame 3.
    return std::clamp(k > 0 ? k - 1 : 0, 0, frameCount - 1);
}

void CKnob::paint(juce::Graphics& g)
{
    if (!filmstrip.isValid())
    {
        g.fillAll(juce::Colour(0xffd3d3d3));
        return;
    }
    const int offset = getFrameIndex() * frameSize;
    const int sourceX = verticalStrip ? 0 : offset;
    const int sourceY = verticalStrip ? offset : 0;
    g.drawImage(filmstrip, 0, 0, frameSize, frameSize, sourceX, sourceY, frameSize, frameSize);
}
