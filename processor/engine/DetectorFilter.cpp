/*
 * Holds one two-channel state-variable filter's coefficients and states. prepare and
 * setCutoffFrequency both end in updateCoefficients, so g, h and gPlusR2 always match the current
 * rate and cutoff. prepare also clears both channels' states first.
 */
#include "DetectorFilter.h"

#include <cmath>

namespace
{
constexpr float resonance = 0.7071f;
constexpr double pi = 3.141592653589793238;
} // namespace

DetectorFilter::DetectorFilter() noexcept
{
    updateCoefficients();
}

void DetectorFilter::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    reset();
    updateCoefficients();
}

void DetectorFilter::setCutoffFrequency (float hz) noexcept
{
    cutoff = hz;
    updateCoefficients();
}

void DetectorFilter::reset() noexcept
{
    state.s1[0] = state.s1[1] = 0.0f;
    state.s2[0] = state.s2[1] = 0.0f;
}

void DetectorFilter::updateCoefficients() noexcept
{
    // The framework's expressions, float and double exactly where it has them.
    const auto g = (float) std::tan (pi * (double) cutoff / sampleRate);
    const auto r2 = (float) (1.0 / (double) resonance);
    const float r2g = r2 * g;
    const float gg = g * g;
    state.g = g;
    // h = 1 / (1 + r2 g + g^2) scales the high-pass output in every step. For example, 1000 Hz at
    // 44100 Hz gives g near 0.0714, so h is near 0.905. The sum runs in double before it is
    // rounded.
    state.h = (float) (1.0 / (1.0 + (double) r2g + (double) gg));
    state.gPlusR2 = g + r2;
}
