// Fuzzes the state a host hands back, twice per input: as our blob, through
// VarnokCompAudioProcessor::setStateInformation, and as a whole component state, through
// IComponent::setState of a component of JUCE's VST3 wrapper (compiled in here as in the module),
// which takes its own block from the end of the data before our part reaches us.
// Properties: no crash or sanitizer report; input that is not a state of ours leaves the saved
// state byte for byte as it was; accepted input leaves usable parameters, and what the processor
// then saves is accepted again and restores to the same bytes and the same parameters; whatever a
// component restored, the component state it then saves restores to the same bytes.
#include "FuzzSupport.h"

#include "processor/XmlInput.h"
#include "tests/support/ComponentStateCalls.h"

#include <pluginterfaces/vst/ivstaudioprocessor.h>

#include <vector>

extern "C" Steinberg::IPluginFactory* PLUGIN_API GetPluginFactory();

using namespace varnok::fuzz;

namespace
{
// The blob rules: magic, positive length, text up to the length, the data's end or a 0 byte,
// parsed as XML (through the same guarded parse) with a root "VarnokState" or "PARAMS" in any case.
bool isAcceptedState (const void* data, size_t size)
{
    const auto* bytes = static_cast<const char*> (data);

    if (size <= 8 || juce::ByteOrder::littleEndianInt (bytes) != 0x21324356)
        return false;

    const auto length = (juce::int32) juce::ByteOrder::littleEndianInt (bytes + 4);

    if (length <= 0)
        return false;

    const auto xml = varnok::parseXmlText (bytes + 8, juce::jmin ((size_t) length, size - 8));
    return xml != nullptr && (xml->getTagName().equalsIgnoreCase ("VarnokState") || xml->getTagName().equalsIgnoreCase ("PARAMS"));
}

bool isAcceptedState (const juce::MemoryBlock& block) { return isAcceptedState (block.getData(), block.getSize()); }

std::vector<float> parameterValues (VarnokCompAudioProcessor& p)
{
    std::vector<float> values;

    for (auto* parameter : p.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            values.push_back (p.apvts.getRawParameterValue (ranged->getParameterID())->load());

    return values;
}

// A component of the wrapper, made as a host makes it, with the state calls a host makes.
class WrappedComponent
{
public:
    WrappedComponent()
    {
        auto* factory = GetPluginFactory();

        for (Steinberg::int32 i = 0; i < factory->countClasses() && component == nullptr; ++i)
        {
            Steinberg::PClassInfo info;

            if (factory->getClassInfo (i, &info) == Steinberg::kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
                factory->createInstance (info.cid, Steinberg::Vst::IComponent::iid, (void**) &component);
        }

        factory->release();
        VARNOK_FUZZ_CHECK (component != nullptr && component->initialize (nullptr) == Steinberg::kResultOk, "the wrapper makes a component");
    }

    ~WrappedComponent()
    {
        component->terminate();
        component->release();
    }

    void setState (const void* data, size_t size) { varnok::test::setComponentState (*component, data, size); }
    void setState (const juce::MemoryBlock& state) { setState (state.getData(), state.getSize()); }
    juce::MemoryBlock getState() { return varnok::test::getComponentState (*component); }

private:
    Steinberg::Vst::IComponent* component = nullptr;
};

FuzzEnvironment* environment = nullptr;
WrappedComponent* wrapped = nullptr;
juce::MemoryBlock baseState, baseComponentState;

void restoreThroughTheProcessor (const uint8_t* data, size_t size)
{
    auto& p = *environment->processor;
    restoreState (p, baseState);
    const auto before = saveState (p);
    VARNOK_FUZZ_CHECK (sameBytes (before, baseState), "restoring a saved state gives the same bytes");

    p.setStateInformation (data, (int) size);
    const auto after = saveState (p);

    if (! isAcceptedState (data, size))
    {
        VARNOK_FUZZ_CHECK (sameBytes (after, before), "rejected input leaves the state as it was");
        return;
    }

    VARNOK_FUZZ_CHECK (parametersAreUsable (p), "parameters are finite and in range after a restore");
    VARNOK_FUZZ_CHECK (isAcceptedState (after), "what it saves after a restore, it accepts");

    // From another state, so that a restore that changed nothing cannot pass for a faithful one.
    const auto values = parameterValues (p);
    restoreState (p, baseState);
    restoreState (p, after);
    const auto again = saveState (p);

    if (! sameBytes (again, after))
        std::fprintf (stderr, "saved:\n%s\nrestored and saved again:\n%s\n", static_cast<const char*> (after.getData()) + 8,
                      static_cast<const char*> (again.getData()) + 8);

    VARNOK_FUZZ_CHECK (sameBytes (again, after), "a restored state saves and restores to the same bytes");
    VARNOK_FUZZ_CHECK (parameterValues (p) == values, "a restored state saves and restores to the same parameters");
}

void restoreThroughTheWrapper (const uint8_t* data, size_t size)
{
    wrapped->setState (baseComponentState);
    wrapped->setState (data, size);
    const auto after = wrapped->getState();

    wrapped->setState (baseComponentState);
    wrapped->setState (after);
    VARNOK_FUZZ_CHECK (sameBytes (wrapped->getState(), after), "a component state saved after a restore restores to the same bytes");
}

void tearDown()
{
    delete wrapped;
    delete environment;
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    environment = new FuzzEnvironment();
    auto& p = *environment->processor;

    // A state worth losing: a program, slot B with a snapshot, moved parameters, an editor setting.
    p.setCurrentProgram (5);
    p.toggleAB();
    p.apvts.getParameter ("makeup")->setValueNotifyingHost (0.8f);
    p.apvts.state.setProperty ("updateCheckOff", true, nullptr);
    baseState = saveState (p);

    // The same through the wrapper, which adds its own block.
    wrapped = new WrappedComponent();
    wrapped->setState (baseState);
    baseComponentState = wrapped->getState();
    VARNOK_FUZZ_CHECK (baseComponentState.getSize() > baseState.getSize(), "the wrapper saves its own block after ours");

    std::atexit (tearDown);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > (size_t) std::numeric_limits<int>::max())
        return 0;

    restoreThroughTheProcessor (data, size);
    restoreThroughTheWrapper (data, size);
    return 0;
}
