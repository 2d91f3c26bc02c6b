#include "CTLNParameter.h"

#include "CTLN.h"

#include <cmath>

CTLNParameter::CTLNParameter(CTLN& owner, int typeCode, const juce::String& parameterName,
                             const juce::String& unitLabel, float minimum, float maximum, float defaultValue,
                             float skew, float* settingTarget, float scaleToSetting)
    : juce::AudioParameterFloat(juce::ParameterID{juce::String(typeCode), 1}, parameterName,
                                juce::NormalisableRange<float>(minimum, maximum, 0.0f, skew, false), defaultValue,
                                juce::AudioParameterFloatAttributes().withLabel(unitLabel)),
      processor(&owner), target(settingTarget), scale(scaleToSetting)
{
    slot = processor->registerEngineSetting(target);
}

void CTLNParameter::valueChanged(float newValue)
{
    // The framework clamps to the range, but a host can still hand over a NaN.
    if (target != nullptr && std::isfinite(newValue))
        processor->setEngineSetting(slot, newValue * scale);
    processor->refreshEditor();
}

std::unique_ptr<juce::AudioProcessorParameterGroup> CTLNParameter::createGroup(CTLN& owner)
{
    auto& s = owner.engine.settings();
    // Glide time and filter cutoff have a skew of 0.2: the real value is the normalised value to
    // the fifth power, which gives the short times and low cutoffs most of the travel.
    return std::make_unique<juce::AudioProcessorParameterGroup>(
        "instrument", "Instrument Parameters", "-",
        std::make_unique<CTLNParameter>(owner, 2, "Gain", "dB", -60.0f, 6.0f, 0.0f, 1.0f, &s.gain, 1.0f),
        std::make_unique<CTLNParameter>(owner, 3, "Pan", "", -1.0f, 1.0f, 0.0f, 1.0f, &s.pan, 1.0f),
        std::make_unique<CTLNParameter>(owner, 6, "Reverb", "", 0.0f, 1.0f, 0.0f, 1.0f, &s.reverb, 1.0f),
        std::make_unique<CTLNParameter>(owner, 1, "Glide Time", "s", 0.0f, 1.0f, 0.0f, 0.2f, &s.glideTime, 1000.0f),
        std::make_unique<CTLNParameter>(owner, 10, "Filter Cutoff Frequency", "", 0.0f, 1.0f, 1.0f, 0.2f,
                                        &s.filterCutoff, 1.0f),
        std::make_unique<CTLNParameter>(owner, 4, "LFO Rate", "hz", 0.001f, 20.0f, 1.0f, 1.0f, &s.lfoRate, 1.0f),
        std::make_unique<CTLNParameter>(owner, 5, "LFO Depth", "", 0.0f, 1.0f, 1.0f, 1.0f, &s.lfoDepth, 1.0f));
}
