#pragma once

// Constants of a voice's envelope, gains and position, shared by the sample-by-sample voice and
// the run renderer, which must compute exactly the same samples.
namespace QVoiceConstants
{
// The envelope aims past its end points so that it reaches them: 1 / 0.63 for the attack, and
// as far below 0 for the release, both after about one time constant.
inline constexpr float attackAim = 1.5873016f;
inline constexpr float releaseOvershoot = 0.5873016f;
// Release coefficient of a stolen or fast-released voice: about 44 samples from full level.
inline constexpr float fastReleaseCoefficient = 0.02242f;
// Gains move at most this much per sample, so settings changed while a note sounds do not click.
inline constexpr double gainStep = 0.01;
// Positions beyond this are clamped before they become frame indices: a damaged record can
// drive the pitch to infinity, and converting that to an integer is undefined.
inline constexpr double maxPosition = 4.0e18;
}  // namespace QVoiceConstants
