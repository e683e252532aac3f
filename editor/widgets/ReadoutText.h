#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>

namespace varnok
{
// Draws a short text that changes from frame to frame, such as a meter's readout, as
// juce::Graphics::drawText draws it (one line, shortened with an ellipsis when too wide), keeping
// the laid-out glyphs of every text it has drawn: laying a text out costs more than drawing it, and
// JUCE's own store of laid-out texts is shared by all texts and too small to keep a readout's.
class ReadoutText
{
public:
    void draw (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, juce::Justification justification);

private:
    static constexpr size_t maxTexts = 512;

    std::map<juce::String, juce::GlyphArrangement> arrangements;
    juce::Font font { juce::FontOptions() };
    juce::Rectangle<float> laidOutSize;
    juce::Justification laidOutJustification { juce::Justification::centred };
};
} // namespace varnok
