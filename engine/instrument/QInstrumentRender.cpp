// The render loop: sample by sample, due MIDI events, pitch-bend and gain smoothing, the LFO,
// every voice into the output pair of its group, then filter, reverb and clipper. Between two
// events the mix state is stepped for the whole run first (the voices' pitch state goes into the
// voice context), then each voice renders the whole run at once, in pool order, and the effects
// follow. renderReference keeps the sample-by-sample loop, the definition the runs are held to.
#include "instrument/QInstrument.h"

#include "dsp/QTables.h"
#include "platform/QEngineGlobals.h"
#include "platform/QPlatform.h"
#include "voice/QSmoothing.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace
{
// Pitch-bend ratio and master gain move at most this much per sample.
constexpr float smoothingStep = 0.01f;

// Stereo outputs a group can be routed to.
constexpr int32_t outputPairs = 16;

float clipSample(float sample)
{
    // NaN from a damaged setting would otherwise pass every comparison and reach the host.
    return std::isnan(sample) ? 0.0f : std::clamp(sample, -1.0f, 1.0f);
}

// First channel of the pair a group plays on: its output's pair in the host's channels. Outputs
// beyond the channels the host gave, or outside 0..15 (a damaged record), play on the first pair.
int outputChannel(const QZone* zone, int numChannels, const std::array<int8_t, 16>& pairOfOutput)
{
    const int32_t output = zone != nullptr && zone->group != nullptr ? zone->group->settings.output : 0;
    if (output < 0 || output >= outputPairs)
        return 0;
    const int channel = 2 * pairOfOutput[(size_t)output];
    return channel < 0 || channel + 1 >= numChannels ? 0 : channel;
}
}  // namespace

float QInstrument::effectiveSampleRate() const
{
    const float rate = sampleRate();
    return std::isfinite(rate) && rate > 0.0f ? rate : 44100.0f;
}

void QInstrument::render(float* const* outputs, int numChannels, int numSamples)
{
    renderBlock(outputs, numChannels, numSamples, false);
}

void QInstrument::renderReference(float* const* outputs, int numChannels, int numSamples)
{
    renderBlock(outputs, numChannels, numSamples, true);
}

void QInstrument::renderBlock(float* const* outputs, int numChannels, int numSamples, bool sampleBySample)
{
    if (outputs == nullptr || numChannels <= 0 || numSamples <= 0)
        return;  // nothing to fill, and a block of no samples consumes no events
    for (int channel = 0; channel < numChannels; ++channel)
        if (outputs[channel] != nullptr)
            std::fill_n(outputs[channel], numSamples, 0.0f);
    pairsPlayed = 0;

    // The audio clock runs on while suspended, as the host's time does.
    const float rate = effectiveSampleRate();
    if (rate != audioClockRate)
    {
        audioClockBaseMs = audioTimeAt(0);
        audioClockSamples = 0;
        audioClockRate = rate;
    }
    if (!isSuspended())
    {
        QPlatform::ScopedDenormalsOff denormalsOff;
        // Offline, a streaming voice waits for a buffer only when it reaches it: the streaming
        // thread fills ahead while the render goes on.
        runContext.offline = isNonRealtime();
        takeQueue();
        for (int index = 0; index < numSamples;)
        {
            applyDueEvents(index, index == numSamples - 1);
            if (sampleBySample)
                renderFrame(outputs, numChannels, index++);
            else
                index += renderRun(outputs, numChannels, index, runEnd(index, numSamples));
        }
        // One wake-up for every request the block's voices posted.
        if (runContext.streamingWakeWanted)
        {
            runContext.streamingWakeWanted = false;
            QEngineGlobals::instance().postStreaming();
        }
#ifndef NDEBUG
        for (int channel = 0; channel < numChannels; ++channel)
            if (outputs[channel] != nullptr)
                for (int index = 0; index < numSamples; ++index)
                    assert(std::isfinite(outputs[channel][index]));
#endif
    }
    audioClockSamples += numSamples;
}

int QInstrument::runEnd(int index, int numSamples) const
{
    int end = std::min(numSamples, index + runCapacity);
    if (workPosition < workList.size())
    {
        // The next event waits for its offset; whatever is still queued at the last sample is
        // applied there.
        const uint32_t due =
            std::min(static_cast<uint32_t>(workList[workPosition].offset), static_cast<uint32_t>(numSamples - 1));
        end = std::min(end, static_cast<int>(due));
    }
    return end;
}

int QInstrument::renderRun(float* const* outputs, int numChannels, int first, int end)
{
    const int count = std::min(end - first, runCapacity);
    QVoiceContext& c = runContext;
    c.lfoDepth = instrumentSettings.lfoDepth;
    for (int index = 0; index < count; ++index)
        stepMixState(index);
    c.pitchSteady = c.lfoDepth <= 0.0f;
    for (int index = 0; index < count && c.pitchSteady; ++index)
    {
        const auto i = static_cast<size_t>(index);
        c.pitchSteady =
            c.pitchMoving[i] == 0 && c.pitchRatio[i] == c.pitchRatio[0] && c.lfoPitchRatio[i] == c.lfoPitchRatio[0];
    }
    c.rendering = true;
    mixVoiceRun(outputs, numChannels, first, count);
    c.rendering = false;
    applyEffects(outputs, numChannels, first, count);
    return count;
}

void QInstrument::mixVoiceRun(float* const* outputs, int numChannels, int first, int count)
{
    for (const auto& owned : voices)
    {
        QVoice& voice = *owned;
        if (!voice.isActive())
            continue;  // nothing to render, and no note waits on a silent voice
        for (int index = 0; index < count;)
        {
            // Asked again after every sample left to renderSample: a stolen voice that ends
            // starts its pending note, which may play on another output.
            const int channel = outputChannel(zoneOf(voice), numChannels, pairOfOutput);
            pairsPlayed |= 1u << (channel / 2);
            float* const left = outputs[channel];
            float* const right = channel + 1 < numChannels ? outputs[channel + 1] : nullptr;
            if (left != nullptr && right != nullptr)
                index = voice.renderRun({left + first, right + first, runGainLeft.data(), runGainRight.data()}, index,
                                        count);
            if (index < count)
            {
                const auto at = static_cast<size_t>(index);
                runContext.sample = index;
                mixVoice(voice, outputs, numChannels, first + index, runGainLeft[at], runGainRight[at]);
                ++index;
            }
        }
    }
}

void QInstrument::renderFrame(float* const* outputs, int numChannels, int index)
{
    QVoiceContext& c = runContext;
    c.lfoDepth = instrumentSettings.lfoDepth;
    stepMixState(0);
    c.pitchSteady = false;
    c.sample = 0;
    c.rendering = true;
    mixVoices(outputs, numChannels, index, runGainLeft[0], runGainRight[0]);
    c.rendering = false;
    applyEffects(outputs, numChannels, index, 1);
}

void QInstrument::stepMixState(int index)
{
    const auto at = static_cast<size_t>(index);
    pitchMoving = currentRatio != targetRatio;
    if (pitchMoving)
        currentRatio = moveToward(currentRatio, targetRatio, smoothingStep);
    currentGain = moveToward(currentGain, targetGain, smoothingStep);

    QInstrumentSettings& s = instrumentSettings;
    const float lfoValue = modulationLfo.step();
    float gain = currentGain;
    if (s.lfoTarget == LfoTarget::Expression)
    {
        gain = std::fabs(lfoValue * s.lfoDepth * 0.5f + 0.5f);
    }
    else if (s.lfoTarget == LfoTarget::Pan)
    {
        s.pan = lfoValue * s.lfoDepth;
        panLawGains(s.pan, panLeftGain, panRightGain);
    }
    runGainLeft[at] = gain * panLeftGain;
    runGainRight[at] = gain * panRightGain;

    // What the voices read of the pitch at this sample.
    QVoiceContext& c = runContext;
    c.pitchRatio[at] = currentRatio;
    c.pitchMoving[at] = pitchMoving ? 1 : 0;
    c.lfoPitchRatio[at] =
        s.lfoTarget == LfoTarget::Pitch && s.lfoDepth != 0.0f ? ratioForSemitones(lfoValue * s.lfoDepth) : 1.0f;
    // And what a note starting after the run reads.
    c.currentPitchRatio = currentRatio;
    c.lfoValue = lfoValue;
}

void QInstrument::mixVoices(float* const* outputs, int numChannels, int index, float gainLeft, float gainRight)
{
    for (const auto& voice : voices)
        mixVoice(*voice, outputs, numChannels, index, gainLeft, gainRight);
}

void QInstrument::mixVoice(QVoice& voice, float* const* outputs, int numChannels, int index, float gainLeft,
                           float gainRight)
{
    float left = 0.0f;
    float right = 0.0f;
    if (!voice.renderSample(left, right))
        return;
    const int channel = outputChannel(zoneOf(voice), numChannels, pairOfOutput);
    pairsPlayed |= 1u << (channel / 2);
    if (outputs[channel] != nullptr)
        outputs[channel][index] += left * gainLeft;
    // A single channel takes the left side only.
    if (channel + 1 < numChannels && outputs[channel + 1] != nullptr)
        outputs[channel + 1][index] += right * gainRight;
}

void QInstrument::applyEffects(float* const* outputs, int numChannels, int first, int count)
{
    const QInstrumentSettings& s = instrumentSettings;
    const bool filtering = s.filterType == FilterType::LowPass || s.filterType == FilterType::HighPass;
    const int end = first + count;
    for (int pair = 0; pair < numChannels / 2; ++pair)
    {
        float* const left = outputs[2 * pair];
        float* const right = outputs[2 * pair + 1];
        if (left == nullptr || right == nullptr)
            continue;
        // Only the first pair runs through the effects; other outputs are dry. The effects
        // never see clipped samples, so clipping a whole run afterwards gives the same result
        // as clipping sample by sample, and lets the compiler do it several samples at a time.
        // A pair no voice played this block holds the silence the block started with.
        if (pair == 0 && (filtering || s.reverb > 0.0f))
        {
            for (int i = first; i < end; ++i)
                applyMainEffects(left[i], right[i], filtering);
            pairsPlayed |= 1u;
        }
        if (s.clip != 0 && (pairsPlayed >> pair & 1u) != 0)
            for (int i = first; i < end; ++i)
            {
                left[i] = clipSample(left[i]);
                right[i] = clipSample(right[i]);
            }
    }
}

void QInstrument::applyMainEffects(float& left, float& right, bool filtering)
{
    const QInstrumentSettings& s = instrumentSettings;
    if (filtering)
    {
        left = filterLeft.process(left);
        right = filterRight.process(right);
    }
    if (s.reverb > 0.0f)
    {
        float wetLeft = 0.0f;
        float wetRight = 0.0f;
        reverb.process(left, right, wetLeft, wetRight);
        left += wetLeft * s.reverb;
        right += wetRight * s.reverb;
    }
}

void QInstrument::updateFilter()
{
    const QInstrumentSettings& s = instrumentSettings;
    if (s.filterType == FilterType::None)
        return;
    // 0 .. 1 spans 20 Hz .. 20 kHz in whole hertz.
    const float cutoffHz = std::trunc(s.filterCutoff * 19980.0f + 20.0f);
    filterLeft.setCoefficients(s.filterType, cutoffHz, effectiveSampleRate());
    filterRight.setCoefficients(s.filterType, cutoffHz, effectiveSampleRate());
}
