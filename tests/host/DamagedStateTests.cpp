// Damaged projects: a component state that the plug-in saved, damaged the way a disk or a transfer
// damages it, handed back through IComponent::setState of the built module. JUCE's wrapper strips
// its own block from the end of the state (an int64 0, a small value tree, the tree's size, the
// marker) before our blob reaches us, so most of the damage lands in the wrapper's code.
//
// Each row runs in a process of its own (gtest's "threadsafe" death-test style starts the test
// binary afresh), so that a host crash fails that row instead of ending the run.
#include "ComponentState.h"
#include "LoadedModule.h"
#include "support/BinaryTrees.h"
#include "support/ComponentStateCalls.h"
#include "support/StateBlob.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

using namespace varnok::test;

namespace
{
const char marker[] = "JUCEPrivateData";
constexpr size_t markerSize = sizeof (marker) - 1;

// A fresh, initialised component of the loaded module, released when it goes.
class Component
{
public:
    explicit Component (const LoadedModule& module)
        : component (module.createComponent())
    {
    }

    ~Component()
    {
        if (component != nullptr)
        {
            component->terminate();
            component->release();
        }
    }

    bool isValid() const { return component != nullptr; }

    Steinberg::tresult setState (const juce::MemoryBlock& state) { return setComponentState (*component, state.getData(), state.getSize()); }
    juce::MemoryBlock getState() { return getComponentState (*component); }

private:
    Steinberg::Vst::IComponent* component;
};

// The wrapper's block around a given tree, with the tree's size as the wrapper writes it.
juce::MemoryBlock wrapperBlockAround (const juce::MemoryBlock& tree)
{
    juce::MemoryOutputStream out;
    out.writeInt64 (0);
    out.write (tree.getData(), tree.getSize());
    out.writeInt64 ((juce::int64) tree.getSize());
    out.write (marker, markerSize);
    return out.getMemoryBlock();
}

// The same state with the size field of the wrapper's block replaced.
juce::MemoryBlock withPrivateSize (juce::MemoryBlock state, juce::uint64 size)
{
    const auto field = juce::ByteOrder::swapIfBigEndian (size);
    state.copyFrom (&field, (int) (state.getSize() - markerSize - 8), 8);
    return state;
}

juce::uint64 privateSizeOf (const juce::MemoryBlock& state)
{
    juce::uint64 size = 0;
    state.copyTo (&size, (int) (state.getSize() - markerSize - 8), 8);
    return juce::ByteOrder::swapIfBigEndian (size);
}

// Our blob from the saved state, then the wrapper's block around the given tree.
juce::MemoryBlock withPrivateTree (const juce::MemoryBlock& saved, const juce::MemoryBlock& tree)
{
    return joined (ourBlob (saved), wrapperBlockAround (tree));
}

struct DamageRow
{
    const char* what;
    std::function<std::vector<juce::MemoryBlock> (const juce::MemoryBlock& saved)> damage;
};

const DamageRow damageRows[] = {
    { "intact", [] (const juce::MemoryBlock& saved)
      { return std::vector { saved }; } },

    { "one bit of the size field flipped",
      [] (const juce::MemoryBlock& saved)
      {
          std::vector<juce::MemoryBlock> states;
          for (int bit = 0; bit < 64; ++bit)
              states.push_back (withPrivateSize (saved, privateSizeOf (saved) ^ ((juce::uint64) 1 << bit)));
          return states;
      } },

    { "a huge or negative size",
      [] (const juce::MemoryBlock& saved)
      {
          std::vector<juce::MemoryBlock> states;
          const auto own = privateSizeOf (saved);
          const auto total = (juce::uint64) saved.getSize();
          const juce::uint64 sizes[] = {
              ~(juce::uint64) 0, // -1
              (juce::uint64) std::numeric_limits<juce::int64>::min(),
              (juce::uint64) std::numeric_limits<juce::int64>::max(),
              0x7fffffff,
              0x80000000,
              0xffffffff,
              ((juce::uint64) 1 << 32) + own,
              total,
              total - markerSize - 8, // the whole state before the size field
              total - markerSize - 16 + 1, // one byte more than there is room for
          };

          for (const auto size : sizes)
              states.push_back (withPrivateSize (saved, size));
          return states;
      } },

    { "a private tree nested 200,000 levels deep",
      [] (const juce::MemoryBlock& saved)
      { return std::vector { withPrivateTree (saved, binary::nestedTree (marker, 200000)) }; } },

    { "arrays nested 200,000 levels deep in the private tree",
      [] (const juce::MemoryBlock& saved)
      { return std::vector { withPrivateTree (saved, binary::treeWithNestedArray (marker, "Bypass", 200000)) }; } },

    { "counts in the private tree far beyond its data",
      [] (const juce::MemoryBlock& saved)
      {
          std::vector<juce::MemoryBlock> states;
          for (const auto count : { binary::Count::properties, binary::Count::children, binary::Count::arrayElements, binary::Count::binaryBytes })
              states.push_back (withPrivateTree (saved, binary::treeWithCountBeyondTheData (marker, count)));
          return states;
      } },

    { "the private tree cut short, its size and marker kept",
      [] (const juce::MemoryBlock& saved)
      {
          std::vector<juce::MemoryBlock> states;
          const auto treeEnd = saved.getSize() - markerSize - 8;
          for (size_t missing = 1; missing < privateSizeOf (saved); ++missing)
          {
              auto state = saved;
              state.removeSection (treeEnd - missing, missing);
              states.push_back (state);
          }
          return states;
      } },
};

bool thresholdIs (const juce::MemoryBlock& state, const char* valueText)
{
    return blobText (ourBlob (state)).contains (juce::String ("<PARAM id=\"thresh\" value=\"") + valueText + "\"/>");
}

// Saves a state with the threshold at -30 dB from one component, then restores each damaged copy
// of it into a fresh one. Returns what went wrong, or nothing.
std::string restoreDamaged (const DamageRow& row)
{
    LoadedModule module;
    Component saver (module);

    if (! saver.isValid())
        return "no component";

    const auto fresh = saver.getState();
    const auto text = blobText (ourBlob (fresh)).replace ("id=\"thresh\" value=\"-18.0\"", "id=\"thresh\" value=\"-30.0\"");
    saver.setState (joined (makeBlob (text), wrapperBlock (fresh)));
    const auto saved = saver.getState();

    if (! thresholdIs (saved, "-30.0") || wrapperBlock (saved).getSize() != markerSize + 16 + privateSizeOf (saved))
        return "the saved state is not as expected: " + blobText (ourBlob (saved)).toStdString();

    const auto damaged = row.damage (saved);
    std::string problems;

    for (size_t i = 0; i < damaged.size(); ++i)
    {
        Component restored (module);
        const auto result = restored.setState (damaged[i]);
        const auto after = restored.getState();
        const auto where = "copy " + std::to_string (i) + ": ";

        if (result != Steinberg::kResultOk)
            problems += where + "setState returned " + std::to_string (result) + "\n";

        if (! thresholdIs (after, "-30.0"))
            problems += where + "restored " + blobText (ourBlob (after)).toStdString() + "\n";

        if (damaged[i] == saved && wrapperBlock (after) != wrapperBlock (saved))
            problems += where + "the wrapper's block changed\n";
    }

    return problems;
}

// The address space this process holds now, in bytes.
rlim_t addressSpaceInUse()
{
    unsigned long pages = 0;

    if (auto* statm = std::fopen ("/proc/self/statm", "r"))
    {
        if (std::fscanf (statm, "%lu", &pages) != 1)
            pages = 0;

        std::fclose (statm);
    }

    return (rlim_t) pages * (rlim_t) sysconf (_SC_PAGESIZE);
}

// A reader that loops on or allocates beyond its data must fail the row, not the machine: a time
// limit, and a gigabyte more address space than the process holds, far above what a restore takes
// and as little as a 32-bit host or a sandbox may leave.
void limitThisProcess()
{
    const auto limit = addressSpaceInUse() + ((rlim_t) 1 << 30);
    const rlimit addressSpace { limit, limit };
    setrlimit (RLIMIT_AS, &addressSpace);
    alarm (60);
}

[[noreturn]] void exitWith (const std::string& problems)
{
    std::fputs (problems.c_str(), stderr);
    std::fflush (stderr);
    std::_Exit (problems.empty() ? 0 : 1);
}
} // namespace

TEST (DamagedStateTest, TheHostSurvivesAndIntactSettingsComeBack)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");

    for (const auto& row : damageRows)
        EXPECT_EXIT ({ limitThisProcess(); exitWith (restoreDamaged (row)); }, ::testing::ExitedWithCode (0), "") << row.what;
}
