/*
 * Carries the values a host sets into the engine's settings. createGroup builds the parameters
 * over fields of one settings record; each constructor registers its field with the processor and
 * keeps the slot it gets back, and valueChanged then scales each finite value and hands it over
 * under that slot. Going through the processor, not the pointer, matters because a change can come
 * from the audio thread.
 */
#include "CTLNParameter.h"

#include "CTLN.h"

#include <cmath>

CTLNParameter::CTLNParameter(CTLN& owner, const juce::String& identifier, const juce::String& parameterName,
                             const juce::String& unitLabel, float minimum, float maximum, float defaultValue,
                             float skew, float* settingTarget, float scaleToSetting)
    : juce::AudioParameterFloat(juce::ParameterID{identifier, 1}, parameterName,
                                juce::NormalisableRange<float>(minimum, maximum, 0.0f, skew, false), defaultValue,
                                juce::AudioParameterFloatAttributes().withLabel(unitLabel)),
      processor(&owner), target(settingTarget), scale(scaleToSetting)
{
    // Has to run before a valueChanged that has a target, which would otherwise hand over the
    // initial slot of -1.
    slot = processor->registerEngineSetting(target);
}

// A glide time set to half its travel arrives as 0.5^5 = 0.03125 seconds and is handed over as
// 31.25.
void CTLNParameter::valueChanged(float newValue)
{
    // The framework clamps to the range, but a host can still hand over a NaN.
    if (target != nullptr && std::isfinite(newValue))
        processor->setEngineSetting(slot, newValue * scale);
    // Runs for a NaN or a null target too, when no setting was handed over.
    processor->refreshEditor();
}

std::unique_ptr<juce::AudioProcessorParameterGroup> CTLNParameter::createGroup(CTLN& owner)
{
    // The parameters keep the addresses of these fields, so the record must not move while they
    // exist.
    auto& s = owner.engine.settings();
    const bool words = owner.wrapperType == juce::AudioProcessor::wrapperType_LV2;
    const auto id = [words](int settingNumber, const char* word)
    { return words ? juce::String(word) : juce::String(settingNumber); };

    // Glide time and filter cutoff have a skew of 0.2: the real value is the normalised value to
    // the fifth power, which gives the short times and low cutoffs most of the travel.
    return std::make_unique<juce::AudioProcessorParameterGroup>(
        "instrument", "Instrument Parameters", "-",
        std::make_unique<CTLNParameter>(owner, id(2, "gain"), "Gain", "dB", -60.0f, 6.0f, 0.0f, 1.0f, &s.gain, 1.0f),
        std::make_unique<CTLNParameter>(owner, id(3, "pan"), "Pan", "", -1.0f, 1.0f, 0.0f, 1.0f, &s.pan, 1.0f),
        std::make_unique<CTLNParameter>(owner, id(6, "reverb"), "Reverb", "", 0.0f, 1.0f, 0.0f, 1.0f, &s.reverb, 1.0f),
        std::make_unique<CTLNParameter>(owner, id(1, "glideTime"), "Glide Time", "s", 0.0f, 1.0f, 0.0f, 0.2f,
                                        &s.glideTime, 1000.0f),
        std::make_unique<CTLNParameter>(owner, id(10, "filterCutoff"), "Filter Cutoff Frequency", "", 0.0f, 1.0f, 1.0f,
                                        0.2f, &s.filterCutoff, 1.0f),
        std::make_unique<CTLNParameter>(owner, id(4, "lfoRate"), "LFO Rate", "hz", 0.001f, 20.0f, 1.0f, 1.0f,
                                        &s.lfoRate, 1.0f),
        std::make_unique<CTLNParameter>(owner, id(5, "lfoDepth"), "LFO Depth", "", 0.0f, 1.0f, 1.0f, 1.0f, &s.lfoDepth,
                                        1.0f));
}
