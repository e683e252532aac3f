#pragma once

// What the hosted benchmarks share: a plug-in instance driven block by block as a host drives it,
// on the engine benchmark's programme material, and a main() that runs them in a fresh home
// with JUCE's message manager on the calling thread.

#include "bench/support/BenchSignal.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#if JUCE_LINUX || JUCE_BSD
 #include <unistd.h>
#endif

namespace varnok::bench
{
// The first plug-in of the file (or, for LV2, the URI), created at the benchmark's rate.
inline std::unique_ptr<juce::AudioPluginInstance> loadPlugin (juce::AudioPluginFormat& format, const juce::String& fileOrIdentifier,
                                                             juce::String& error)
{
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, fileOrIdentifier);

    if (found.isEmpty())
    {
        error = "no plug-in found at " + fileOrIdentifier;
        return nullptr;
    }

    return format.createInstanceFromDescription (*found.getFirst(), sampleRate, 512, error);
}

// The built bundle, or the one that VARNOK_VST3_BUNDLE in the environment names.
inline juce::String ourBundlePath (const char* builtBundle)
{
    return juce::SystemStats::getEnvironmentVariable ("VARNOK_VST3_BUNDLE", builtBundle);
}

// Prepares the instance for the benchmark's block size and processes the programme through it.
// With hostBypass the host's bypassed processing runs instead of the plug-in's processBlock.
inline void runHostedBlocks (benchmark::State& state, juce::AudioPluginInstance& instance, bool hostBypass)
{
    const int blockSize = (int) state.range (0);
    instance.releaseResources();
    instance.prepareToPlay (sampleRate, blockSize);

    const auto& source = programme();
    juce::AudioBuffer<float> work (2, blockSize);
    juce::MidiBuffer midi;
    int position = 0;

    for (auto _ : state)
    {
        copyBlock (source, work, position, blockSize);

        if (hostBypass)
            instance.processBlockBypassed (work, midi);
        else
            instance.processBlock (work, midi);

        benchmark::DoNotOptimize (work.getReadPointer (0));
        benchmark::ClobberMemory();
    }

    setFrameCounters (state, blockSize);
}

// Each of our processors reads the user-preset file on construction: a benchmark run gets a
// fresh, empty home, so the user's own presets are neither read nor touched, removed at the end.
class FreshHome
{
public:
    FreshHome()
    {
       #if JUCE_LINUX || JUCE_BSD
        const char* tmp = std::getenv ("TMPDIR");
        std::string pattern = std::string (tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/varnok-bench-home-XXXXXX";

        if (mkdtemp (pattern.data()) == nullptr)
        {
            ready = false;
            return;
        }

        home = pattern;
        setenv ("HOME", home.c_str(), 1);
        setenv ("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
       #endif
    }

    ~FreshHome()
    {
        if (! home.empty())
            juce::File (home).deleteRecursively();
    }

    bool isReady() const { return ready; }

private:
    std::string home;
    bool ready = true;
};

// Loaded instances live for the whole run (loading a module is slow and not what is measured);
// releaseInstances drops them before JUCE shuts down.
inline int runHostedBenchmarks (int argc, char** argv, const std::function<void()>& releaseInstances)
{
    const FreshHome home;

    if (! home.isReady())
        return 2;

    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    {
        juce::ScopedJuceInitialiser_GUI juceInitialiser;
        benchmark::RunSpecifiedBenchmarks();
        releaseInstances();
    }

    benchmark::Shutdown();
    return 0;
}
} // namespace varnok::bench
