#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace varnok::test
{
// A plain top-level window without a title bar, holding an editor it does not own, as a host's
// plug-in window does.
struct PlainWindow : juce::DocumentWindow
{
    PlainWindow (juce::Component& editor, juce::Point<int> topLeft)
        : juce::DocumentWindow ("VARNOK COMP Free", juce::Colours::darkgrey, 0, true)
    {
        setUsingNativeTitleBar (false);
        setTitleBarHeight (0);
        setContentNonOwned (&editor, true);
        setTopLeftPosition (topLeft);
        setVisible (true);
    }

    void closeButtonPressed() override {}
};
} // namespace varnok::test
