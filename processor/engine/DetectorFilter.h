#pragma once

#include "EngineKernels.h"

// A detector filter: the two-pole state-variable filter in its topology-preserving form, with
// the structure, coefficients and rounding of juce::dsp::StateVariableTPTFilter (resonance
// 0.7071), for two channels. It holds the coefficients and states; the engine's vector passes
// run it, high-pass or low-pass.
class DetectorFilter
{
public:
    DetectorFilter() noexcept;

    // New rate: the coefficients follow, the cutoff stays, the states are cleared.
    void prepare (double sampleRate) noexcept;
    void setCutoffFrequency (float hz) noexcept;
    float getCutoffFrequency() const noexcept { return cutoff; }
    void reset() noexcept;

    varnok::engine::DetectorFilterState& getState() noexcept { return state; }
    const varnok::engine::DetectorFilterState& getState() const noexcept { return state; }

private:
    void updateCoefficients() noexcept;

    varnok::engine::DetectorFilterState state;
    double sampleRate = 44100.0;
    float cutoff = 1000.0f;
};
