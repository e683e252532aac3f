// CompressorEngine::process at 48 kHz stereo on programme-like material. Each iteration copies
// one block of a precomputed source into the work buffer and processes it; BM_CopyOnly measures
// that copy alone. "ns_per_frame" is the time per stereo sample frame.

#include "processor/engine/CompressorEngine.h"
#include "processor/engine/EngineKernels.h"

#include "bench/support/BenchSignal.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

namespace
{
using varnok::bench::copyBlock;
using varnok::bench::programme;
using varnok::bench::sampleRate;
using varnok::bench::setFrameCounters;

// Value-initialised settings, so these cases follow whatever default member values
// CompressorParams carries.
CompressorParams defaults()
{
    return {};
}

// Switches on RMS detection, both sidechain filters, mid/side, 5 ms lookahead, character 5, half
// link, an 80 % mix and 3 dB makeup together, so one case carries their combined cost.
CompressorParams everyFeature()
{
    CompressorParams p;
    p.rmsDetection = true;
    p.sidechainHpfHz = 80.0f;
    p.sidechainLpfHz = 12000.0f;
    p.midSide = true;
    p.lookaheadMs = 5.0f;
    p.character = 5; // Bus: saturation and program-dependent release
    p.link = 0.5f;
    p.mix = 0.8f;
    p.makeupDb = 3.0f;
    return p;
}

// rampEveryBlock: alternate the makeup between two values, so a 20 ms ramp is always running.
void runEngine (benchmark::State& state, const CompressorParams& params, bool rampEveryBlock, int kernelChoice = 0)
{
    // The benchmark's argument, registered below as 32, 512 or 4096 frames per block.
    const int blockSize = (int) state.range (0);
    const auto& source = programme();
    juce::AudioBuffer<float> work (2, blockSize);

    CompressorEngine engine;
    engine.setParameters (params);
    // The kernel choice is forced only around prepare and the label read; if the instruction set
    // is missing the case is skipped before any processing.
    if (! varnok::engine::forceEngineKernels (kernelChoice))
    {
        state.SkipWithError ("instruction set not available");
        return;
    }
    engine.prepare (sampleRate, blockSize);
    state.SetLabel (varnok::engine::selectEngineKernels().name);
    // Returns the selection to choice 0, the one the plain cases use, so later benchmarks are not
    // left on the forced kernels.
    varnok::engine::forceEngineKernels (0);
    // The settings are handed over again after prepare, as runRandomSettings also does, so
    // processing starts from a prepared engine that holds them.
    engine.setParameters (params);

    // The second makeup is 3 dB above the first; with flip the blocks alternate params, other,
    // params and so on, starting with params.
    auto other = params;
    other.makeupDb = params.makeupDb + 3.0f;
    bool flip = false;

    juce::ScopedNoDenormals noDenormals; // as the processor runs it
    int position = 0;

    for (auto _ : state)
    {
        copyBlock (source, work, position, blockSize);

        if (rampEveryBlock)
        {
            engine.setParameters (flip ? other : params);
            flip = ! flip;
        }

        engine.process (work, nullptr);
        // Reading the output pointer and clobbering memory keep the compiler from dropping
        // processing whose result nothing else reads.
        benchmark::DoNotOptimize (work.getReadPointer (0));
        benchmark::ClobberMemory();
    }

    setFrameCounters (state, blockSize);
}

void BM_ProcessDefault (benchmark::State& state) { runEngine (state, defaults(), false); }
void BM_ProcessAllFeatures (benchmark::State& state) { runEngine (state, everyFeature(), false); }
void BM_ProcessDefaultRamping (benchmark::State& state) { runEngine (state, defaults(), true); }

// The same on the baseline (SSE2) vector passes, for CPUs without AVX2.
void BM_ProcessDefaultBaseline (benchmark::State& state) { runEngine (state, defaults(), false, 1); }
void BM_ProcessAllFeaturesBaseline (benchmark::State& state) { runEngine (state, everyFeature(), false, 1); }

// Settings drawn from the whole range of every field (seeded), each on an engine of its own; each
// iteration processes the next engine's block, so the figure is the mean over all of them.
CompressorParams randomSettings (std::mt19937& rng)
{
    // range is linear, logRange geometric: for attack, a unit draw of 0.5 gives 0.05 * (200 /
    // 0.05)^0.5, about 3.16 ms, so short and long times are drawn equally often per decade.
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    const auto range = [&] (float lo, float hi) { return lo + (hi - lo) * unit (rng); };
    const auto logRange = [&] (float lo, float hi) { return lo * std::pow (hi / lo, unit (rng)); };
    const auto chance = [&] (float p) { return unit (rng) < p; };

    CompressorParams p;
    p.thresholdDb = range (-60.0f, 0.0f);
    // One draw in ten takes a ratio of exactly 1; the rest are uniform between 1 and 20.
    p.ratio = chance (0.1f) ? 1.0f : range (1.0f, 20.0f);
    p.attackMs = logRange (0.05f, 200.0f);
    p.releaseMs = logRange (5.0f, 3000.0f);
    // Three draws in ten take a hard knee of 0 dB.
    p.kneeDb = chance (0.3f) ? 0.0f : range (0.0f, 24.0f);
    p.makeupDb = range (-6.0f, 24.0f);
    p.mix = chance (0.5f) ? 1.0f : unit (rng);
    p.inputGainDb = range (-24.0f, 24.0f);
    p.outputGainDb = range (-24.0f, 24.0f);
    p.rmsDetection = chance (0.5f);
    // Half the draws keep each sidechain filter at its range end, 20 Hz or 20 kHz; the others are
    // log-spaced inside the range.
    p.sidechainHpfHz = chance (0.5f) ? 20.0f : logRange (20.0f, 2000.0f);
    p.sidechainLpfHz = chance (0.5f) ? 20000.0f : logRange (500.0f, 20000.0f);
    p.listen = chance (0.1f);
    p.midSide = chance (0.3f);
    p.link = chance (0.4f) ? 1.0f : unit (rng);
    p.lookaheadMs = chance (0.5f) ? 0.0f : range (0.0f, 20.0f);
    // Both ends inclusive: characters 0 to 5.
    p.character = std::uniform_int_distribution<int> (0, 5) (rng);
    p.autoGain = chance (0.2f);
    p.autoRelease = chance (0.2f);
    return p;
}

void runRandomSettings (benchmark::State& state, int kernelChoice)
{
    constexpr int numSettings = 24;
    const int blockSize = (int) state.range (0);
    const auto& source = programme();
    juce::AudioBuffer<float> work (2, blockSize);

    // Forced before the engines are built and prepared, and released at the label, so all 24
    // engines are prepared under the chosen kernels.
    if (! varnok::engine::forceEngineKernels (kernelChoice))
    {
        state.SkipWithError ("instruction set not available");
        return;
    }

    // A fixed seed draws the same 24 settings on every run and for both kernel choices, so the
    // plain and baseline figures compare directly.
    std::mt19937 rng (2024);
    std::vector<std::unique_ptr<CompressorEngine>> engines;
    std::vector<CompressorParams> settings;

    for (int i = 0; i < numSettings; ++i)
    {
        settings.push_back (randomSettings (rng));
        engines.push_back (std::make_unique<CompressorEngine>());
        engines.back()->setParameters (settings.back());
        engines.back()->prepare (sampleRate, blockSize);
        engines.back()->setParameters (settings.back());
    }

    state.SetLabel (varnok::engine::selectEngineKernels().name);
    varnok::engine::forceEngineKernels (0);

    juce::ScopedNoDenormals noDenormals;
    int position = 0;
    size_t next = 0;

    for (auto _ : state)
    {
        copyBlock (source, work, position, blockSize);
        // Settings are handed over before each block, as the processor does.
        engines[next]->setParameters (settings[next]);
        engines[next]->process (work, nullptr);
        // Round robin over the 24 engines: iteration 25 returns to engine 0, so over many
        // iterations each setting gets an equal share.
        next = (next + 1) % engines.size();
        benchmark::DoNotOptimize (work.getReadPointer (0));
        benchmark::ClobberMemory();
    }

    setFrameCounters (state, blockSize);
}

void BM_ProcessRandomSettings (benchmark::State& state) { runRandomSettings (state, 0); }
void BM_ProcessRandomSettingsBaseline (benchmark::State& state) { runRandomSettings (state, 1); }

// The copy that each processing case also pays, to subtract from their times.
void BM_CopyOnly (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    const auto& source = programme();
    juce::AudioBuffer<float> work (2, blockSize);
    int position = 0;

    for (auto _ : state)
    {
        copyBlock (source, work, position, blockSize);
        benchmark::DoNotOptimize (work.getReadPointer (0));
        benchmark::ClobberMemory();
    }

    setFrameCounters (state, blockSize);
}

// The processor hands the engine its settings before every block.
void BM_SetParameters (benchmark::State& state)
{
    // Only the call is timed: the same every-feature settings are handed over each iteration after
    // one prepare at 512 frames.
    CompressorEngine engine;
    auto p = everyFeature();
    engine.setParameters (p);
    engine.prepare (sampleRate, 512);

    for (auto _ : state)
    {
        engine.setParameters (p);
        benchmark::ClobberMemory();
    }
}
} // namespace

BENCHMARK (BM_ProcessDefault)->Arg (32)->Arg (512)->Arg (4096);
BENCHMARK (BM_ProcessAllFeatures)->Arg (32)->Arg (512)->Arg (4096);
BENCHMARK (BM_ProcessDefaultRamping)->Arg (32)->Arg (512)->Arg (4096);
BENCHMARK (BM_ProcessDefaultBaseline)->Arg (32)->Arg (512)->Arg (4096);
BENCHMARK (BM_ProcessAllFeaturesBaseline)->Arg (32)->Arg (512)->Arg (4096);
BENCHMARK (BM_ProcessRandomSettings)->Arg (32)->Arg (512)->Arg (4096);
BENCHMARK (BM_ProcessRandomSettingsBaseline)->Arg (32)->Arg (512)->Arg (4096);
BENCHMARK (BM_CopyOnly)->Arg (32)->Arg (512)->Arg (4096);
// No block-size argument: this case never reads state.range.
BENCHMARK (BM_SetParameters);

BENCHMARK_MAIN();
