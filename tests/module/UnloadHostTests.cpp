// A small VST3 host of our own on the VST3 SDK's hosting code. It loads the built module as a
// Linux host does, creates instances, plays them, saves and restores their state, opens and
// closes the editor, destroys everything and unloads the module (ModuleExit, then dlclose) as a
// host does after a rescan or when the plug-in is removed; several times in one process. After
// each unload nothing of the module may be left: no mapping, no thread, no registration with the
// host's run loop, no open file.
//
// The process runs in a network namespace of its own where it can (and with a fresh HOME), so the
// editor's update check fails at once and alike on every machine; it still runs, through the
// lazily opened libcurl.
//
// Options: --decoy=<library> opens that library with RTLD_GLOBAL before anything else, as another
// plug-in of the process would have been. --without-libcurl covers every libcurl file of the system
// in a mount namespace of the process's own: the module must load and work as well, and its update
// check quietly find nothing. --without-run-loop offers the plug-in no run loop of the host's, as
// some hosts do: it then runs its own message thread, which must be gone after the unload too.

#include "HostRunLoop.h"

#include "support/PrivateNamespaces.h"

#include <public.sdk/source/common/memorystream.h>
#include <public.sdk/source/vst/hosting/hostclasses.h>
#include <public.sdk/source/vst/hosting/module.h>
#include <public.sdk/source/vst/hosting/parameterchanges.h>
#include <public.sdk/source/vst/hosting/plugprovider.h>
#include <public.sdk/source/vst/hosting/processdata.h>

#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sched.h>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

using namespace Steinberg;
using varnok::test::HostRunLoop;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int32 blockSize = 256;
constexpr int numBlocks = 40;
constexpr Vst::ParamValue thresholdToSet = 0.25; // -45 dB on the -60..0 dB range
constexpr int numRounds = 3;

bool withoutLibcurl = false;
bool offerRunLoop = true;

std::string bundlePath()
{
    const char* path = std::getenv ("VARNOK_VST3_BUNDLE");
    return path != nullptr ? path : "";
}

std::string moduleBinary()
{
    const std::filesystem::path binary = std::filesystem::path (bundlePath()) / "Contents" / "x86_64-linux" / "VARNOK COMP Free.so";
    std::error_code error;
    const auto canonical = std::filesystem::canonical (binary, error);
    return error ? binary.string() : canonical.string();
}

//==============================================================================
// What the process holds, from /proc.

// Thread id and name of every thread of the process.
std::map<std::string, std::string> threadsOfProcess()
{
    std::map<std::string, std::string> threads;

    for (const auto& task : std::filesystem::directory_iterator ("/proc/self/task"))
    {
        std::ifstream comm (task.path() / "comm");
        std::string name;
        std::getline (comm, name);
        threads[task.path().filename().string()] = name;
    }

    return threads;
}

std::vector<std::string> mappingsOf (const std::string& file)
{
    std::ifstream maps ("/proc/self/maps");
    std::vector<std::string> found;

    for (std::string line; std::getline (maps, line);)
        if (line.find (file) != std::string::npos)
            found.push_back (line);

    return found;
}

// Descriptor number and target of every open file (the listing's own descriptor left out).
std::set<std::string> openFiles()
{
    std::set<std::string> files;

    for (const auto& fd : std::filesystem::directory_iterator ("/proc/self/fd"))
    {
        std::error_code error;
        const auto target = std::filesystem::read_symlink (fd.path(), error).string();

        if (! error && target.rfind ("/proc/", 0) != 0)
            files.insert (fd.path().filename().string() + " -> " + target);
    }

    return files;
}

bool isLibcurlMapped()
{
    return ! mappingsOf ("/libcurl").empty();
}

template <typename Map>
std::vector<std::string> addedEntries (const Map& before, const Map& after)
{
    std::vector<std::string> added;

    for (const auto& entry : after)
        if (before.count (entry.first) == 0)
            added.push_back (entry.first + " (" + entry.second + ")");

    return added;
}

std::vector<std::string> addedEntries (const std::set<std::string>& before, const std::set<std::string>& after)
{
    std::vector<std::string> added;

    for (const auto& entry : after)
        if (before.count (entry) == 0)
            added.push_back (entry);

    return added;
}

std::string joined (const std::vector<std::string>& lines)
{
    std::string text;

    for (const auto& line : lines)
        text += "\n  " + line;

    return text;
}

//==============================================================================
// The host's objects that the plug-in sees: the application context and the editor's frame, both
// of which offer the host's run loop.

class Host final : public Vst::HostApplication
{
public:
    explicit Host (HostRunLoop& l)
        : loop (l)
    {
    }

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        if (offerRunLoop && FUnknownPrivate::iidEqual (iid, Linux::IRunLoop::iid))
            return loop.queryInterface (iid, obj);

        return HostApplication::queryInterface (iid, obj);
    }

private:
    HostRunLoop& loop;
};

class PlugFrame final : public IPlugFrame
{
public:
    explicit PlugFrame (HostRunLoop& l)
        : loop (l)
    {
    }

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        if (offerRunLoop && FUnknownPrivate::iidEqual (iid, Linux::IRunLoop::iid))
            return loop.queryInterface (iid, obj);

        if (FUnknownPrivate::iidEqual (iid, IPlugFrame::iid) || FUnknownPrivate::iidEqual (iid, FUnknown::iid))
        {
            *obj = this;
            return kResultOk;
        }

        *obj = nullptr;
        return kNoInterface;
    }

    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    tresult PLUGIN_API resizeView (IPlugView* view, ViewRect* newSize) override
    {
        if (view == nullptr || newSize == nullptr)
            return kInvalidArgument;

        return view->onSize (newSize);
    }

private:
    HostRunLoop& loop;
};

// A top-level window of the host's own X connection that the editor is embedded in.
class HostWindow
{
public:
    HostWindow (Display* d, int width, int height)
        : display (d)
    {
        window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, (unsigned) width, (unsigned) height, 0, 0, 0);
        XMapWindow (display, window);
        XSync (display, False);
    }

    ~HostWindow()
    {
        XDestroyWindow (display, window);
        XSync (display, False);
    }

    Window get() const noexcept { return window; }

    unsigned getNumChildren() const
    {
        XSync (display, False);
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;

        if (XQueryTree (display, window, &root, &parent, &children, &count) == 0)
            return 0;

        if (children != nullptr)
            XFree (children);

        return count;
    }

private:
    Display* display;
    Window window = 0;
};

//==============================================================================
// What one round saw, compared between rounds.
struct RoundResult
{
    std::vector<float> output;
    std::vector<char> state;
    Vst::ParamValue restoredThreshold = -1.0;
    int32 numParameters = 0;
    ViewRect editorSize;
    unsigned editorWindows = 0;
    bool libcurlBeforeEditor = false, libcurlAfterEditor = false;
    std::vector<std::string> threadsStarted; // by the module, while its instances lived
};

std::vector<char> stateOf (Vst::IComponent& component)
{
    MemoryStream stream;
    EXPECT_EQ (component.getState (&stream), kResultOk);
    const auto* data = stream.getData();
    return { data, data + stream.getSize() };
}

Vst::ParamID findParameter (Vst::IEditController& controller, const std::u16string& title)
{
    for (int32 i = 0; i < controller.getParameterCount(); ++i)
    {
        Vst::ParameterInfo info {};

        if (controller.getParameterInfo (i, info) == kResultOk && std::u16string (reinterpret_cast<const char16_t*> (info.title)) == title)
            return info.id;
    }

    ADD_FAILURE() << "no parameter of that title";
    return Vst::kNoParamId;
}

// Plays a loud sine through the processor, with the threshold lowered in the first block.
std::vector<float> play (Vst::IComponent& component, Vst::ParamID threshold)
{
    FUnknownPtr<Vst::IAudioProcessor> processor (&component);
    EXPECT_TRUE (processor);

    if (! processor)
        return {};

    Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, blockSize, sampleRate };
    EXPECT_EQ (processor->setupProcessing (setup), kResultOk);
    EXPECT_EQ (component.activateBus (Vst::kAudio, Vst::kInput, 0, true), kResultOk);
    EXPECT_EQ (component.activateBus (Vst::kAudio, Vst::kOutput, 0, true), kResultOk);
    EXPECT_EQ (component.setActive (true), kResultOk);
    processor->setProcessing (true);

    Vst::HostProcessData data;
    EXPECT_TRUE (data.prepare (component, blockSize, Vst::kSample32));
    data.numSamples = blockSize;

    std::vector<float> output;
    double phase = 0.0;

    for (int block = 0; block < numBlocks; ++block)
    {
        Vst::ParameterChanges changes;

        if (block == 0)
        {
            int32 index = 0;
            int32 pointIndex = 0;

            if (auto* queue = changes.addParameterData (threshold, index))
                queue->addPoint (0, thresholdToSet, pointIndex);
        }

        data.inputParameterChanges = &changes;

        for (int32 i = 0; i < blockSize; ++i, phase += 2.0 * M_PI * 440.0 / sampleRate)
            for (int32 c = 0; c < data.inputs[0].numChannels; ++c)
                data.inputs[0].channelBuffers32[c][i] = (float) (0.5 * std::sin (phase));

        EXPECT_EQ (processor->process (data), kResultOk);
        output.insert (output.end(), data.outputs[0].channelBuffers32[0], data.outputs[0].channelBuffers32[0] + blockSize);
    }

    data.inputParameterChanges = nullptr;
    processor->setProcessing (false);
    EXPECT_EQ (component.setActive (false), kResultOk);
    return output;
}

// Opens the editor in a window of the host, lets it run on the host's loop, and closes it.
void openAndCloseEditor (Vst::IEditController& controller, HostRunLoop& loop, Display* display, RoundResult& result)
{
    IPtr<IPlugView> view = owned (controller.createView (Vst::ViewType::kEditor));
    ASSERT_TRUE (view);
    ASSERT_EQ (view->isPlatformTypeSupported (kPlatformTypeX11EmbedWindowID), kResultTrue);

    PlugFrame frame (loop);
    EXPECT_EQ (view->setFrame (&frame), kResultOk);
    EXPECT_EQ (view->getSize (&result.editorSize), kResultOk);

    {
        HostWindow window (display, result.editorSize.getWidth(), result.editorSize.getHeight());
        ASSERT_EQ (view->attached (reinterpret_cast<void*> (window.get()), kPlatformTypeX11EmbedWindowID), kResultOk);

        loop.runFor (std::chrono::milliseconds (1500));
        result.editorWindows = window.getNumChildren();

        EXPECT_EQ (view->removed(), kResultOk);
        loop.runFor (std::chrono::milliseconds (100));
    }

    view->setFrame (nullptr);
}

// One host session: load, two instances, play, state round trip, editor, destroy, unload.
RoundResult runRound (HostRunLoop& loop, Display* display)
{
    RoundResult result;
    const auto threadsBefore = threadsOfProcess();
    // The SDK's host application is not reference counted: the host owns it.
    auto host = std::make_unique<Host> (loop);
    Vst::PluginContextFactory::instance().setPluginContext (host.get());

    std::string error;
    auto module = VST3::Hosting::Module::create (bundlePath(), error);
    EXPECT_TRUE (module) << error;

    if (! module)
        return result;

    {
        auto factory = module->getFactory();
        factory.setHostContext (host.get());

        VST3::Hosting::ClassInfo effect;

        for (const auto& info : factory.classInfos())
            if (info.category() == kVstAudioEffectClass)
                effect = info;

        EXPECT_EQ (effect.name(), "VARNOK COMP Free");

        auto first = std::make_unique<Vst::PlugProvider> (factory, effect, true);
        auto second = std::make_unique<Vst::PlugProvider> (factory, effect, true);
        EXPECT_TRUE (first->initialize());
        EXPECT_TRUE (second->initialize());

        auto component = first->getComponentPtr();
        auto controller = first->getControllerPtr();
        auto otherComponent = second->getComponentPtr();
        auto otherController = second->getControllerPtr();
        EXPECT_TRUE (component && controller && otherComponent && otherController);
        result.threadsStarted = addedEntries (threadsBefore, threadsOfProcess());

        if (component && controller && otherComponent && otherController)
        {
            result.numParameters = controller->getParameterCount();
            const auto threshold = findParameter (*controller, u"Threshold");

            result.output = play (*component, threshold);
            result.state = stateOf (*component);

            // The second instance takes the first one's state, as a host restores a project.
            MemoryStream stream;
            stream.write (result.state.data(), (int32) result.state.size(), nullptr);
            stream.seek (0, IBStream::kIBSeekSet, nullptr);
            EXPECT_EQ (otherComponent->setState (&stream), kResultOk);
            stream.seek (0, IBStream::kIBSeekSet, nullptr);
            EXPECT_EQ (otherController->setComponentState (&stream), kResultOk);
            result.restoredThreshold = otherController->getParamNormalized (threshold);

            result.libcurlBeforeEditor = isLibcurlMapped();
            openAndCloseEditor (*controller, loop, display, result);
            result.libcurlAfterEditor = isLibcurlMapped();
        }

        component = nullptr;
        controller = nullptr;
        otherComponent = nullptr;
        otherController = nullptr;
        first.reset();
        second.reset();
        loop.runFor (std::chrono::milliseconds (50));
    }

    // The SDK's module calls ModuleExit and then dlclose.
    module.reset();
    Vst::PluginContextFactory::instance().setPluginContext (nullptr);
    return result;
}

struct XDisplay
{
    XDisplay()
        : display (XOpenDisplay (nullptr))
    {
    }
    ~XDisplay()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    Display* display;
};
} // namespace

TEST (ModuleUnloadTest, LoadsWorksAndUnloadsCleanlyRoundAfterRound)
{
    ASSERT_TRUE (std::filesystem::is_directory (bundlePath())) << "VARNOK_VST3_BUNDLE does not name the built bundle: " << bundlePath();
    const auto binary = moduleBinary();

    XDisplay x;
    ASSERT_NE (x.display, nullptr) << "no X display";

    HostRunLoop loop;
    const auto threadsBefore = threadsOfProcess();
    const auto filesBefore = openFiles();
    ASSERT_TRUE (mappingsOf (binary).empty());

    RoundResult first;

    for (int round = 1; round <= numRounds; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        const auto result = runRound (loop, x.display);

        // The host's own view of it worked.
        EXPECT_EQ (result.numParameters, 10);
        ASSERT_EQ (result.output.size(), (size_t) (numBlocks * blockSize));
        const auto tailPeak = std::abs (*std::max_element (result.output.end() - blockSize, result.output.end(), [] (float a, float b)
                                                           { return std::abs (a) < std::abs (b); }));
        EXPECT_GT (tailPeak, 0.01f) << "silence";
        EXPECT_LT (tailPeak, 0.4f) << "not compressed (the input peaks at 0.5)";
        EXPECT_NEAR (result.restoredThreshold, thresholdToSet, 1.0e-4);
        EXPECT_GT (result.editorSize.getWidth(), 0);
        EXPECT_GE (result.editorWindows, 1u) << "the editor put no window into the host's";

        // Without the host's run loop the plug-in runs a message thread of its own.
        if (! offerRunLoop)
            EXPECT_FALSE (result.threadsStarted.empty());

        // Nothing of the module is left in the process.
        EXPECT_EQ (joined (mappingsOf (binary)), "") << "the module is still mapped after dlclose";
        EXPECT_EQ (dlopen (binary.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << "the module is still loaded after dlclose";
        EXPECT_EQ (joined (addedEntries (threadsBefore, threadsOfProcess())), "") << "threads still running after unload";
        EXPECT_EQ (loop.getNumRegistrations(), 0u) << "handlers or timers left with the host's run loop";
        EXPECT_EQ (joined (addedEntries (filesBefore, openFiles())), "") << "files left open after unload";

        // Loaded again, it behaves as the first time.
        if (round == 1)
        {
            // Nothing opened libcurl before the editor's update check needed it; it then stays.
            EXPECT_FALSE (result.libcurlBeforeEditor);
            EXPECT_EQ (result.libcurlAfterEditor, ! withoutLibcurl);
            first = result;
            continue;
        }

        EXPECT_EQ (result.output, first.output);
        EXPECT_EQ (result.state, first.state);
        EXPECT_EQ (result.editorSize.getWidth(), first.editorSize.getWidth());
        EXPECT_EQ (result.editorSize.getHeight(), first.editorSize.getHeight());
    }
}

namespace
{
// Every processor reads the user-preset file below $HOME: a fresh, empty one for this run.
std::string makeFreshHome()
{
    const char* tmp = std::getenv ("TMPDIR");
    std::string home = std::string (tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/varnok-unload-home-XXXXXX";

    if (::mkdtemp (home.data()) == nullptr)
        return {};

    ::setenv ("HOME", home.c_str(), 1);
    ::setenv ("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    return home;
}
} // namespace

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        const std::string option = "--decoy=";

        if (arg == "--without-libcurl")
        {
            withoutLibcurl = true;
        }
        else if (arg == "--without-run-loop")
        {
            offerRunLoop = false;
        }
        else if (arg.rfind (option, 0) == 0)
        {
            if (dlopen (arg.substr (option.size()).c_str(), RTLD_NOW | RTLD_GLOBAL) == nullptr)
            {
                std::fprintf (stderr, "cannot open the decoy library: %s\n", dlerror());
                return 2;
            }
        }
        else
        {
            std::fprintf (stderr, "unknown option %s\n", argv[i]);
            return 2;
        }
    }

    if (withoutLibcurl)
    {
        const varnok::test::PrivateNamespaces namespaces (CLONE_NEWNET | CLONE_NEWNS);

        if (! namespaces.enter() || ! varnok::test::coverFiles (varnok::test::findLibcurlFiles()))
        {
            std::perror ("skipped: libcurl cannot be hidden here (no mount namespace: needs root or user namespaces)");
            return 77;
        }
    }
    else if (! varnok::test::PrivateNamespaces (CLONE_NEWNET).enter())
    {
        // The update check then asks the machine's resolver, as it does in a host.
        std::perror ("note: no network namespace (needs root or user namespaces)");
    }

    const auto home = makeFreshHome();

    if (home.empty())
    {
        std::perror ("cannot make a fresh HOME");
        return 2;
    }

    const auto result = RUN_ALL_TESTS();
    std::filesystem::remove_all (home);
    return result;
}
