// Our built VST3 bundle and x42's darc (LV2, Debian's x42-plugins), a compressor a Linux user
// might pick instead, hosted through JUCE side by side in one run: 48 kHz stereo, each at its
// default settings, the same programme material and blocks as host_bench. Without darc
// installed its benchmark reports an error and the others run as usual.

#include "bench/support/HostedBench.h"

namespace
{
constexpr const char* darcUri = "http://gareus.org/oss/lv2/darc#stereo";

struct Instances
{
    std::unique_ptr<juce::AudioPluginInstance> ours, darc;
    juce::String oursError, darcError;
};

Instances& instances()
{
    static Instances loaded;
    return loaded;
}

juce::AudioPluginInstance* load (bool darc, juce::String& error)
{
    auto& all = instances();
    auto& instance = darc ? all.darc : all.ours;
    auto& loadError = darc ? all.darcError : all.oursError;

    if (instance == nullptr && loadError.isEmpty())
    {
        if (darc)
        {
            juce::LV2PluginFormat format;
            instance = varnok::bench::loadPlugin (format, darcUri, loadError);
            if (instance == nullptr)
                loadError = "x42 darc not available (Debian package x42-plugins): " + loadError;
        }
        else
        {
            juce::VST3PluginFormat format;
            instance = varnok::bench::loadPlugin (format, varnok::bench::ourBundlePath (VARNOK_VST3_BUNDLE), loadError);
        }
    }

    error = loadError;
    return instance.get();
}

void runPlugin (benchmark::State& state, bool darc)
{
    juce::String error;
    auto* instance = load (darc, error);

    if (instance == nullptr)
    {
        state.SkipWithError (error.toRawUTF8());
        return;
    }

    varnok::bench::runHostedBlocks (state, *instance, false);
}

void BM_HostedOurs (benchmark::State& state) { runPlugin (state, false); }
void BM_HostedDarc (benchmark::State& state) { runPlugin (state, true); }
} // namespace

// Interleaved, so that both see the same load on a shared machine.
BENCHMARK (BM_HostedOurs)->Arg (512);
BENCHMARK (BM_HostedDarc)->Arg (512);
BENCHMARK (BM_HostedOurs)->Arg (32)->Arg (4096);
BENCHMARK (BM_HostedDarc)->Arg (32)->Arg (4096);

int main (int argc, char** argv)
{
    return varnok::bench::runHostedBenchmarks (argc, argv, [] { instances() = {}; });
}
