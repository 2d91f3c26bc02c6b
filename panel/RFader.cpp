/*
 * Converts between mouse positions and the value through one relation: the handle's top is (1 -
 * value) × travel(). mouseDown() only notes whether the handle was grabbed; what mouseDrag() and
 * mouseUp() do depends on that flag. Changes go through setValue(), which also informs the
 * delegate.
 */
#include "RFader.h"

RFader::RFader() = default;
RFader::~RFader() = default;

int RFader::handleHeight() const
{
    return handleImage.isValid() ? handleImage.getHeight() : 0;
}

int RFader::travel() const
{
    return getHeight() - handleHeight();
}

int RFader::handleTop() const
{
    // Height 120 with a handle of 20 leaves a travel of 100, so value 0.25 puts the top at 75.
    return static_cast<int>((1.0f - value) * static_cast<float>(travel()));
}

void RFader::setHandleImage(const juce::Image& picture)
{
    handleImage = picture;
    repaint();
}

void RFader::setValue(float v, bool finished, bool notify)
{
    // v is compared before it is limited, so 1.2 at value 1 still repaints and notifies. NaN and
    // infinities are dropped.
    if (v == value || !std::isfinite(v))
        return;
    value = std::clamp(v, 0.0f, 1.0f);
    repaint();
    if (notify && delegate != nullptr)
        delegate->faderValueChanged(*this, finished);
}

void RFader::mouseDown(const juce::MouseEvent& event)
{
    const int y = juce::roundToInt(event.position.y);
    const int top = handleTop();
    if (y >= top && y <= top + handleHeight())
    {
        dragStartTop = top;
        dragging = true;
    }
}

void RFader::mouseDrag(const juce::MouseEvent& event)
{
    // A handle as tall as the fader has no travel to turn positions into values: it stays put.
    if (!dragging || travel() <= 0)
        return;
    // Measured from where the press began, so rounding does not build up from step to step.
    const int newTop = dragStartTop + juce::roundToInt(event.position.y - event.mouseDownPosition.y);
    setValue(1.0f - static_cast<float>(newTop) / static_cast<float>(travel()), false, true);
}

void RFader::mouseUp(const juce::MouseEvent& event)
{
    // The click's y becomes the handle's top: y 25 with travel 100 gives 0.75.
    if (!dragging && travel() > 0)
        setValue(1.0f - static_cast<float>(event.getPosition().y) / static_cast<float>(travel()), true, true);
    dragging = false;
}

void RFader::mouseDoubleClick(const juce::MouseEvent&)
{
    setValue(defaultValue, true, true);
}

void RFader::mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    setValue(value + wheel.deltaY, true, true);
}

void RFader::paint(juce::Graphics& g)
{
    if (!handleImage.isValid() || !isEnabled())
        return;
    g.drawImageAt(handleImage, 0, static_cast<int>(static_cast<float>(travel()) * (1.0f - value)));
}
