// The built VST3 bundle driven through JUCE's VST3 hosting, as a host drives it: 48 kHz stereo,
// default settings, the same programme material and block copy as the engine benchmark, so
// that "ns_per_frame" here and there compare directly. BM_HostedWrapperOnly runs the same loop
// with the host's bypass on, which skips the plug-in's processBlock: what remains is the cost of
// the host side and of the framework's VST3 wrapper.

#include "bench/support/HostedBench.h"

namespace
{
// One instance for the whole run: loading the module is slow and not what is measured.
std::unique_ptr<juce::AudioPluginInstance>& sharedInstance()
{
    static std::unique_ptr<juce::AudioPluginInstance> instance;
    return instance;
}

juce::AudioPluginInstance* loadInstance (juce::String& error)
{
    auto& instance = sharedInstance();

    if (instance == nullptr)
    {
        juce::VST3PluginFormat format;
        instance = varnok::bench::loadPlugin (format, varnok::bench::ourBundlePath (VARNOK_VST3_BUNDLE), error);
    }

    return instance.get();
}

void runHosted (benchmark::State& state, bool hostBypass)
{
    juce::String error;
    auto* instance = loadInstance (error);

    if (instance == nullptr)
    {
        state.SkipWithError (error.toRawUTF8());
        return;
    }

    varnok::bench::runHostedBlocks (state, *instance, hostBypass);

    // Leave the next benchmark an instance that is not bypassed.
    if (hostBypass)
    {
        juce::AudioBuffer<float> block (2, (int) state.range (0));
        juce::MidiBuffer midi;
        instance->processBlock (block, midi);
    }
}

void BM_HostedDefault (benchmark::State& state) { runHosted (state, false); }
void BM_HostedWrapperOnly (benchmark::State& state) { runHosted (state, true); }
} // namespace

BENCHMARK (BM_HostedDefault)->Arg (32)->Arg (512)->Arg (4096);
BENCHMARK (BM_HostedWrapperOnly)->Arg (512);

int main (int argc, char** argv)
{
    return varnok::bench::runHostedBenchmarks (argc, argv, [] { sharedInstance().reset(); });
}
