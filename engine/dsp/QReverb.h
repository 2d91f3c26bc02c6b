#pragma once

#include <array>
#include <cstddef>
#include <vector>

// The instrument's reverb: a fixed room of eight parallel damped combs and four series
// all-passes per channel, fed with the mono sum of the input. It answers the wet signal only;
// the caller adds it at the send amount. It starts silent and is never cleared, so the tail of
// one block rings into the next.
class QReverb
{
public:
    // Message thread. Allocates every delay line, silent.
    QReverb();

    // Audio thread. One input pair in, one wet pair out.
    void process(float inLeft, float inRight, float& outLeft, float& outRight);

    // The fixed room. Exposed so that tests can hold the reverb to them.
    static constexpr std::array<size_t, 8> combLengthsLeft = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
    static constexpr std::array<size_t, 8> combLengthsRight = {1139, 1211, 1300, 1379, 1445, 1514, 1580, 1640};
    static constexpr std::array<size_t, 4> allPassLengthsLeft = {556, 441, 341, 225};
    static constexpr std::array<size_t, 4> allPassLengthsRight = {579, 464, 364, 248};
    static constexpr float inputGain = 0.015f;
    static constexpr float roomSize = 0.6f;
    static constexpr float damping = 1.0f;
    static constexpr float wet = 0.5f;
    static constexpr float width = 0.7f;
    static constexpr float allPassFeedback = 0.5f;

private:
    struct Comb
    {
        std::vector<float> buffer;
        size_t index = 0;
        float store = 0.0f;  // the damping low-pass inside the feedback loop
    };
    struct AllPass
    {
        std::vector<float> buffer;
        size_t index = 0;
    };
    struct Channel
    {
        std::array<Comb, 8> combs;
        std::array<AllPass, 4> allPasses;
    };

    static void build(Channel& channel, const std::array<size_t, 8>& combLengths,
                      const std::array<size_t, 4>& allPassLengths);
    float processChannel(Channel& channel, float input);

    Channel left;
    Channel right;
    float feedback;
    float damp1;
    float damp2;
    float wet1;
    float wet2;
};
