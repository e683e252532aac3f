// The shell's 66 ms tick and the displays' 33 ms ticks share the host's wake-ups: pushed a few
// milliseconds apart, either way round, they come back together at the next tick and stay
// together, also on a busy machine whose timer thread wakes late. (Left alone, a part stays for
// good, and hardly any tick is shared.)
#include "EditorTestSupport.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <utility>
#include <vector>

using Access = EditorTestAccess;

namespace
{
struct TickAlignmentTest : edtest::EditorFixture
{
    TickAlignmentTest()
    {
        levelMeter().onTicked = [this, editorsOwn = levelMeter().onTicked]
        {
            editorsOwn();
            displayTicks.push_back (juce::Time::getMillisecondCounterHiRes());
            shellTicks.insert (Access::lastShellTickMs (*editor));

            if (onNextDisplayTick != nullptr)
                std::exchange (onNextDisplayTick, nullptr)();
        };
    }

    LevelMeter& levelMeter() { return dynamic_cast<LevelMeter&> (Access::levelMeter (*editor)); }


    // How many of the shell's ticks since the given time had a tick of the displays within a
    // millisecond: those fell in one wake-up.
    std::pair<int, int> sharedShellTicksSince (double from) const
    {
        int shared = 0, all = 0;

        for (auto shell : shellTicks)
        {
            if (shell < from)
                continue;

            ++all;

            if (std::any_of (displayTicks.begin(), displayTicks.end(), [shell] (double d) { return std::abs (d - shell) < 1.0; }))
                ++shared;
        }

        return { shared, all };
    }

    std::vector<double> displayTicks;
    std::set<double> shellTicks;
    std::function<void()> onNextDisplayTick;
};
} // namespace

TEST_F (TickAlignmentTest, ShellAndDisplaysTickTogetherAgainAfterBeingPushedApart)
{
    // Which side is pushed 5 ms later than the other.
    const std::pair<const char*, std::function<void (TickAlignmentTest&)>> pushes[] = {
        { "shell later", [] (TickAlignmentTest& t) { t.editor->startTimer (VarnokScaledEditor::timerIntervalMs); } },
        { "displays later", [] (TickAlignmentTest& t) { Access::restartDisplayTimers (*t.editor); } },
    };

    pump (800); // past the window fitting

    for (const auto& [name, push] : pushes)
    {
        SCOPED_TRACE (name);

        // Pushed in a wake-up of its own, 5 ms after the displays' next tick.
        onNextDisplayTick = [this, push = push]
        {
            juce::Timer::callAfterDelay (5, [this, push] { push (*this); });
        };

        pump (300);
        const auto settledFrom = juce::Time::getMillisecondCounterHiRes();
        pump (1000);

        const auto [shared, all] = sharedShellTicksSince (settledFrom);
        EXPECT_GE (all, 12);
        EXPECT_GE (shared + 1, all) << shared << " of " << all << " shell ticks shared a wake-up with the displays";
    }
}
