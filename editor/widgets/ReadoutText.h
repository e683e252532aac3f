#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <map>
#include <vector>

namespace varnok
{
// The value with one decimal, as juce::String (value, 1) writes it (the C library's rounding,
// "-0.0" included), without the stream that costs more than a meter's tick.
juce::String withOneDecimal (float value);

// Draws a short text that changes from frame to frame, such as a meter's readout, as
// juce::Graphics::drawText draws it (one line, shortened with an ellipsis when too wide), keeping
// the laid-out glyphs of every text it has drawn: laying a text out costs more than drawing it, and
// JUCE's own store of laid-out texts is shared by all texts and too small to keep a readout's.
// The layouts are shared by all readouts of the same font, size and justification in the process
// (the meters of every open editor), and kept while any readout exists. Message thread only.
class ReadoutText
{
public:
    void draw (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, juce::Justification justification);

    // The layouts of one font, size and justification.
    struct Store
    {
        juce::Font font { juce::FontOptions() };
        juce::Rectangle<float> size;
        juce::Justification justification { juce::Justification::centred };
        std::map<juce::String, juce::GlyphArrangement> arrangements;
        std::map<juce::juce_wchar, juce::GlyphArrangement> characters; // each laid out alone
        std::uint64_t lastUse = 0;

        // The text laid out (and shortened if too wide) as drawText lays it out in an area of
        // this size, at the area's origin.
        juce::GlyphArrangement layOut (const juce::String& text);
        // Put together from the characters laid out alone, when that gives the text's own layout:
        // one glyph per character, side by side, nothing to shorten. Readouts are digits and
        // signs, which fonts set without kerning or ligatures.
        bool composeFromCharacters (const juce::String& text, juce::GlyphArrangement& result);
    };

    // Every store in use. A readout's texts fit (a tenth of a decibel over the meters' ranges);
    // a store that grows beyond that starts afresh, and the least recently used store makes way
    // for a new one.
    struct Stores
    {
        static constexpr size_t maxTexts = 1024;
        static constexpr size_t maxStores = 16;

        Store& find (const juce::Font& font, juce::Rectangle<float> size, juce::Justification justification);

        std::vector<Store> stores;
        std::uint64_t uses = 0;
    };

private:
    juce::SharedResourcePointer<Stores> stores;
};
} // namespace varnok
