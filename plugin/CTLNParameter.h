#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class CTLN;

// A host-automatable parameter bound to one float setting of the engine. The flow is one way:
// what the host sets is written into the setting; loads, state restores and the panel change
// the setting without telling the host.
class CTLNParameter : public juce::AudioParameterFloat
{
public:
    // The setting is reached through the processor, which writes it when nothing else is using
    // the engine (see CTLN::setEngineSetting). Null target: nothing is written.
    CTLNParameter(CTLN& owner, const juce::String& identifier, const juce::String& parameterName,
                  const juce::String& unitLabel, float minimum, float maximum, float defaultValue, float skew,
                  float* target, float scaleToSetting);

    float* settingTarget() const { return target; }

    // The seven parameters in host order, in their one group. VST3 hosts store automation under
    // the framework's hash of each identifier, so there the identifiers stay the engine's setting
    // numbers. LV2 turns identifiers into Turtle names, where a bare number is not a name (all
    // seven would collapse into "_"): there they are readable words.
    static std::unique_ptr<juce::AudioProcessorParameterGroup> createGroup(CTLN& owner);

protected:
    // Whichever thread sets the value: the audio thread for automation, the message thread for
    // edits in the host's own controls.
    void valueChanged(float newValue) override;

private:
    CTLN* processor;
    float* target;
    const float scale;  // setting units per parameter unit: 1000 turns seconds into milliseconds
    int slot = -1;      // the processor's hand-over slot for this parameter
};
