// What an open editor costs its host. The built bundle is loaded through JUCE's VST3 hosting, as
// the host tests load it; its editor goes into a real window on the X display; an audio thread
// calls processBlock at real-time pace (512 frames at 48 kHz) with programme material ("playing")
// or silence ("stopped"). The main thread runs JUCE's event loop as a host's message thread does,
// sleeping until something happens, while the benchmarks run on a thread of their own and mostly
// wait. Each case reports the CPU time of the whole process per second of wall time, in per mille
// of one core ("cpu_permille"), and how that splits into the audio thread ("audio_permille") and
// everything else, mostly the message thread ("ui_permille").
//
// LSP Compressor and x42's compressor, when their LV2 bundles are installed, are measured the same
// way in the same run through JUCE's LV2 hosting; without them their cases are left out.
//
// Run under an X server, e.g.
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/gui/editor_bench_artefacts/Release/editor_bench \
//       --benchmark_min_time=4 --benchmark_repetitions=3

#include "bench/support/HostedBench.h"
#include "tests/support/PlainWindow.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include <dlfcn.h>
#include <unistd.h>

namespace
{
using varnok::bench::copyBlock;
using varnok::bench::programme;
using varnok::bench::sampleRate;

constexpr int blockSize = 512;
constexpr int settleMs = 1500; // first size fitted, first full paint done, meters at rest
constexpr int measureSliceMs = 500; // one benchmark iteration

double processCpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
}

double threadCpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
}

void waitFor (int ms) { std::this_thread::sleep_for (std::chrono::milliseconds (ms)); }

// Runs the function on the message thread and waits for it.
template <typename Function>
void onMessageThread (Function&& function)
{
    juce::WaitableEvent done;
    juce::MessageManager::callAsync ([&]
                                     {
                                         function();
                                         done.signal(); });
    done.wait();
}

//==============================================================================
// x42's UI library registers GLib types when it is loaded; loaded a second time after the host
// unloaded it, it crashes. Its shared objects are loaded once here and never unloaded.
void keepSharedObjectsLoaded (const juce::File& bundle)
{
    for (const auto& library : bundle.findChildFiles (juce::File::findFiles, false, "*.so"))
        dlopen (library.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
}

struct Subject
{
    const char* name;
    juce::String formatName; // "VST3" or "LV2"
    juce::String fileOrUri;
};

// Lives inside main's JUCE initialiser, like everything else that JUCE builds.
juce::AudioPluginFormatManager* formatManager = nullptr;

juce::AudioPluginFormatManager& formats() { return *formatManager; }

std::unique_ptr<juce::PluginDescription> describe (const Subject& subject)
{
    for (auto* format : formats().getFormats())
    {
        if (format->getName() != subject.formatName)
            continue;

        juce::OwnedArray<juce::PluginDescription> found;
        format->findAllTypesForFile (found, subject.fileOrUri);

        if (! found.isEmpty())
            return std::make_unique<juce::PluginDescription> (*found.getFirst());
    }

    return nullptr;
}

//==============================================================================
// Calls processBlock every 10.7 ms, as a host's audio callback does, with the programme or with
// silence, and keeps count of its own CPU time.
class AudioFeeder : private juce::Thread
{
public:
    AudioFeeder (juce::AudioPluginInstance& p, bool playingToUse)
        : juce::Thread ("bench audio")
        , plugin (p)
        , playing (playingToUse)
    {
        // Without the right to real-time scheduling the thread runs at the highest normal priority.
        if (! startRealtimeThread (juce::Thread::RealtimeOptions {}.withApproximateAudioProcessingTime (blockSize, sampleRate)))
            startThread (juce::Thread::Priority::highest);
    }

    ~AudioFeeder() override { stopThread (2000); }

    double cpuSeconds() const { return cpu.load(); }

private:
    void run() override
    {
        juce::AudioBuffer<float> work (juce::jmax (2, plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels()), blockSize);
        juce::MidiBuffer midi;
        int position = 0;
        const auto period = std::chrono::duration<double> (blockSize / sampleRate);
        auto next = std::chrono::steady_clock::now();
        const auto start = threadCpuSeconds();

        while (! threadShouldExit())
        {
            work.clear();

            if (playing)
                copyBlock (programme(), work, position, blockSize);

            plugin.processBlock (work, midi);
            midi.clear();
            cpu.store (threadCpuSeconds() - start);

            next += std::chrono::duration_cast<std::chrono::steady_clock::duration> (period);
            std::this_thread::sleep_until (next);
        }
    }

    juce::AudioPluginInstance& plugin;
    const bool playing;
    std::atomic<double> cpu { 0.0 };
};

enum class Size
{
    closed, // no editor: what the host and the plug-in cost without one
    first,
    largest
};

// The largest size of our editor (1.3 times the design size); other editors are asked for the same.
constexpr int largestWidth = 1898, largestHeight = 806;

// One instance of each plug-in for the whole run, made the first time it is needed. Instances
// are only destroyed after the message loop has stopped: JUCE's VST3 hosting may still call a
// destroyed instance's file-descriptor callback when it is destroyed while the loop dispatches.
std::map<juce::String, std::unique_ptr<juce::AudioPluginInstance>>& instances()
{
    static std::map<juce::String, std::unique_ptr<juce::AudioPluginInstance>> all;
    return all;
}

// Everything of one case that lives on the message thread.
struct OpenEditor
{
    juce::AudioPluginInstance* plugin = nullptr;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::unique_ptr<varnok::test::PlainWindow> window;
    juce::String error;

    void open (const Subject& subject, const juce::PluginDescription& description, bool withEditor)
    {
        auto& instance = instances()[subject.name];

        if (instance == nullptr)
            instance = formats().createPluginInstance (description, sampleRate, blockSize, error);

        plugin = instance.get();

        if (plugin == nullptr)
            return;

        // Prepared afresh, as after a host's transport restarts: no state of an earlier case.
        plugin->enableAllBuses();
        plugin->releaseResources();
        plugin->prepareToPlay (sampleRate, blockSize);

        if (! withEditor)
            return;

        editor.reset (plugin->createEditorIfNeeded());

        if (editor == nullptr)
            error = "no editor";
        else
            window = std::make_unique<varnok::test::PlainWindow> (*editor, juce::Point<int> (10, 10));
    }

    void close()
    {
        if (window != nullptr)
            window->clearContentComponent();

        window.reset();
        editor.reset();

        if (plugin != nullptr)
            plugin->releaseResources();
    }
};

void measureEditor (benchmark::State& state, const Subject& subject, Size size, bool playing)
{
    // Plug-ins are found, loaded and opened on the message thread, as a host does.
    std::unique_ptr<juce::PluginDescription> description;
    onMessageThread ([&]
                     { description = describe (subject); });

    if (description == nullptr)
    {
        state.SkipWithError ((juce::String (subject.name) + " not found").toRawUTF8());
        return;
    }

    OpenEditor open;
    onMessageThread ([&]
                     { open.open (subject, *description, size != Size::closed); });

    if (open.plugin == nullptr || (size != Size::closed && open.editor == nullptr))
    {
        state.SkipWithError (open.error.toRawUTF8());
        onMessageThread ([&]
                         { open.close(); });
        return;
    }

    {
        AudioFeeder feeder (*open.plugin, playing);
        waitFor (300);

        if (size == Size::largest)
            onMessageThread ([&]
                             { open.editor->setSize (largestWidth, largestHeight); });

        waitFor (settleMs);

        const auto wall0 = juce::Time::getMillisecondCounterHiRes();
        const auto cpu0 = processCpuSeconds();
        const auto audio0 = feeder.cpuSeconds();

        for (auto _ : state)
            waitFor (measureSliceMs);

        const auto wall = (juce::Time::getMillisecondCounterHiRes() - wall0) * 1.0e-3;
        const auto cpu = processCpuSeconds() - cpu0;
        const auto audio = feeder.cpuSeconds() - audio0;

        state.counters["cpu_permille"] = 1000.0 * cpu / wall;
        state.counters["audio_permille"] = 1000.0 * audio / wall;
        state.counters["ui_permille"] = 1000.0 * (cpu - audio) / wall;

        onMessageThread ([&]
                         {
                             state.counters["width"] = open.editor != nullptr ? open.editor->getWidth() : 0;
                             state.counters["height"] = open.editor != nullptr ? open.editor->getHeight() : 0; });
    }

    onMessageThread ([&]
                     { open.close(); });
}

void registerSubject (const Subject& subject)
{
    for (auto size : { Size::closed, Size::first, Size::largest })
    {
        for (auto playing : { false, true })
        {
            const char* sizeNames[] = { "/closed", "/first", "/largest" };
            const auto name = juce::String ("EditorCost/") + subject.name + sizeNames[(int) size] + (playing ? "/playing" : "/stopped");

            benchmark::RegisterBenchmark (name.toRawUTF8(), [subject, size, playing] (benchmark::State& state)
                                          { measureEditor (state, subject, size, playing); })
                ->UseRealTime()
                ->Unit (benchmark::kMillisecond);
        }
    }
}
} // namespace

// Each editor of ours starts an update check: the check's offline test mode answers it.
int main (int argc, char** argv)
{
    const varnok::bench::FreshHome home;

    if (! home.isReady())
        return 2;

    setenv ("VARNOK_UPDATE_TEST", "0.0.0", 0);

    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    {
        juce::ScopedJuceInitialiser_GUI juceInitialiser;
        juce::AudioPluginFormatManager manager;
        manager.addFormat (new juce::VST3PluginFormat());
        manager.addFormat (new juce::LV2PluginFormat());
        formatManager = &manager;

        registerSubject ({ "varnok", "VST3", varnok::bench::ourBundlePath (VARNOK_VST3_BUNDLE) });

        // Comparison plug-ins, only when installed.
        const Subject others[] = {
            { "lsp_compressor", "LV2", "http://lsp-plug.in/plugins/lv2/compressor_stereo" },
            { "x42_darc", "LV2", "http://gareus.org/oss/lv2/darc#stereo" },
        };

        keepSharedObjectsLoaded (juce::File ("/usr/lib/lv2/darc.lv2"));

        for (const auto& other : others)
        {
            if (describe (other) != nullptr)
                registerSubject (other);
            else
                std::fprintf (stderr, "%s (%s) is not installed: its cases are left out\n", other.name, other.fileOrUri.toRawUTF8());
        }

        std::thread runner ([]
                            {
                                benchmark::RunSpecifiedBenchmarks();
                                juce::MessageManager::getInstance()->stopDispatchLoop(); });

        juce::MessageManager::getInstance()->runDispatchLoop();
        runner.join();
        instances().clear();
        formatManager = nullptr;
    }

    benchmark::Shutdown();
    return 0;
}
