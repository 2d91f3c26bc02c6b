#pragma once

#include "voice/QVoiceConstants.h"

// Any thread. One step of a voice's envelope, shared by the sample-by-sample voice and the voice
// loop. While released the level falls with the release coefficient in force (the fast one for a
// stolen voice; a zone without release drops to 0); while attacking it rises to 1, where the
// attack ends; then it decays toward the sustain gain. Answers false when a release ended the
// note (level at or below 0).
struct QEnvelopeShape
{
    float attack = 0.0f;
    float decay = 0.0f;
    float release = 0.0f;
    bool releaseToZero = false;
    float sustain = 0.0f;
};

inline bool stepEnvelope(const QEnvelopeShape& shape, bool released, float& level, bool& attacking)
{
    using namespace QVoiceConstants;
    if (released)
    {
        if (shape.releaseToZero)
            level = 0.0f;
        level -= (level + releaseOvershoot) * shape.release;
        return !(level <= 0.0f);
    }
    if (attacking)
    {
        level += (attackAim - level) * shape.attack;
        if (level > 1.0f)
        {
            level = 1.0f;
            attacking = false;
        }
    }
    else if (shape.decay != 0.0f)
    {
        level += (shape.sustain - level) * shape.decay;
    }
    return true;
}
