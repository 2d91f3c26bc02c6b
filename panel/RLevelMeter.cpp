#include "RLevelMeter.h"

#include "RLevelMeterDriver.h"

RLevelMeter::RLevelMeter(const juce::Image& picture) : image(picture)
{
    setBounds(getX(), getY(), image.getWidth(), image.getHeight());
    pushLevel(0.0f);
    setOpaque(false);
    RLevelMeterDriver::getInstance().addMeter(this);
}

RLevelMeter::~RLevelMeter()
{
    // After shutdown has deleted the driver there is nothing to leave.
    if (auto* driver = RLevelMeterDriver::getInstanceWithoutCreating())
        driver->removeMeter(this);
}

void RLevelMeter::pushLevel(float dB)
{
    if (dB > level)
    {
        level = dB;
        repaint();
    }
}

void RLevelMeter::decayStep()
{
    if (level >= floorLevel)
    {
        level -= 1.0f;
        repaint();
    }
}

void RLevelMeter::setFadeMode(bool shouldFade)
{
    fadeMode = shouldFade;
    repaint();
}

float RLevelMeter::depthBelowTop() const
{
    return std::min(1.0f, std::abs(level / floorLevel));
}

void RLevelMeter::paint(juce::Graphics& g)
{
    g.setOpacity(1.0f);
    const float depth = depthBelowTop();
    if (fadeMode)
    {
        g.setOpacity(1.0f - depth);
        g.drawImageAt(image, 0, 0);
        return;
    }
    // The picture is never scaled: the rows from d down are drawn where they are.
    const int w = image.getWidth();
    const int h = image.getHeight();
    const int d = static_cast<int>(static_cast<float>(h) * depth);
    if (d < h)
        g.drawImage(image, 0, d, w, h - d, 0, d, w, h - d);
}
