/*
 * Turns a stereo pair into a wet reverb pair. process feeds one scaled sum to both channels, whose
 * different delay lengths decorrelate them, then mixes a little of each into the other. Buffers,
 * indices and damping stores carry over from call to call.
 */
#include "dsp/QReverb.h"

#include <bit>
#include <cstdint>

namespace
{
// A comb's damping store decays towards zero forever; once it is denormal it would only cost
// time, so it becomes zero.
float flushDenormal(float value)
{
    // An all-zero exponent field means zero or denormal, whatever the sign.
    return (std::bit_cast<uint32_t>(value) & 0x7F800000u) == 0 ? 0.0f : value;
}
}  // namespace

// The constants give feedback 0.868, damping 0.4 and 0.6, and wet gains 1.275 and 0.225. Feedback
// below 1 makes the tail die away.
QReverb::QReverb()
    : feedback(roomSize * 0.28f + 0.7f), damp1(damping * 0.4f), damp2(1.0f - damping * 0.4f),
      wet1(wet * 3.0f * (width / 2.0f + 0.5f)), wet2(wet * 3.0f * (1.0f - width) / 2.0f)
{
    build(left, combLengthsLeft, allPassLengthsLeft);
    build(right, combLengthsRight, allPassLengthsRight);
}

void QReverb::build(Channel& channel, const std::array<size_t, 8>& combLengths,
                    const std::array<size_t, 4>& allPassLengths)
{
    for (size_t i = 0; i < combLengths.size(); ++i)
        channel.combs[i].buffer.assign(combLengths[i], 0.0f);
    for (size_t i = 0; i < allPassLengths.size(); ++i)
        channel.allPasses[i].buffer.assign(allPassLengths[i], 0.0f);
}

float QReverb::processChannel(Channel& channel, float input)
{
    float sum = 0.0f;
    for (Comb& comb : channel.combs)
    {
        // The oldest sample is read before its slot is overwritten, so the delay equals the buffer
        // length.
        const float output = comb.buffer[comb.index];
        comb.store = flushDenormal(output * damp2 + comb.store * damp1);
        comb.buffer[comb.index] = input + comb.store * feedback;
        if (++comb.index == comb.buffer.size())
            comb.index = 0;
        sum += output;
    }
    for (AllPass& allPass : channel.allPasses)
    {
        const float delayed = allPass.buffer[allPass.index];
        allPass.buffer[allPass.index] = sum + delayed * allPassFeedback;
        if (++allPass.index == allPass.buffer.size())
            allPass.index = 0;
        // Here sum is still this stage's input, so the buffer write must come first.
        sum = delayed - sum;
    }
    return sum;
}

void QReverb::process(float inLeft, float inRight, float& outLeft, float& outRight)
{
    const float input = (inLeft + inRight) * inputGain;
    const float wetLeft = processChannel(left, input);
    const float wetRight = processChannel(right, input);
    outLeft = wet1 * wetLeft + wet2 * wetRight;
    outRight = wet1 * wetRight + wet2 * wetLeft;
}
