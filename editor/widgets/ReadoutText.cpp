#include "ReadoutText.h"

namespace varnok
{
void ReadoutText::draw (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, juce::Justification justification)
{
    if (text.isEmpty() || ! g.getInternalContext().clipRegionIntersects (area.getSmallestIntegerContainer()))
        return;

    // The layout depends on the font, the area's size and the justification; another of them
    // starts afresh, and so does a store that has grown full.
    const auto& current = g.getCurrentFont();
    const auto size = area.withZeroOrigin();

    if (current != font || size != laidOutSize || justification != laidOutJustification || arrangements.size() >= maxTexts)
    {
        arrangements.clear();
        font = current;
        laidOutSize = size;
        laidOutJustification = justification;
    }

    auto found = arrangements.find (text);

    if (found == arrangements.end())
    {
        juce::GlyphArrangement arrangement;
        arrangement.addCurtailedLineOfText (font, text, 0.0f, 0.0f, size.getWidth(), true);
        arrangement.justifyGlyphs (0, arrangement.getNumGlyphs(), 0.0f, 0.0f, size.getWidth(), size.getHeight(), justification);
        found = arrangements.emplace (text, std::move (arrangement)).first;
    }

    found->second.draw (g, juce::AffineTransform::translation (area.getX(), area.getY()));
}
} // namespace varnok
