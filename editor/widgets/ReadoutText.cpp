/*
 * Draws readout texts from cached glyph layouts. draw skips text outside the clip, then asks the
 * shared Stores for the store matching the font, the area's size and the justification. A text is
 * laid out only the first time that store sees it. layOut first builds the row from single
 * characters cached per store. It falls back to a shortened full-line layout when a character
 * gives other than one glyph or the row is too wide.
 */
#include "ReadoutText.h"

#include <algorithm>
#include <cstdio>

namespace varnok
{
juce::String withOneDecimal (float value)
{
    char text[64];
    const auto length = std::snprintf (text, sizeof (text), "%.1f", (double) value);
    // snprintf returns the length it needed, so a negative or too-long result falls back to
    // juce::String's own formatting.
    return length > 0 && (size_t) length < sizeof (text) ? juce::String (text) : juce::String (value, 1);
}

ReadoutText::Store& ReadoutText::Stores::find (const juce::Font& font, juce::Rectangle<float> size, juce::Justification justification)
{
    const auto matches = [&] (const Store& s) { return s.size == size && s.justification == justification && s.font == font; };
    auto found = std::find_if (stores.begin(), stores.end(), matches);

    if (found == stores.end())
    {
        // Evicting before emplacing keeps the vector at most maxStores long.
        if (stores.size() >= maxStores)
            stores.erase (std::min_element (stores.begin(), stores.end(),
                                            [] (const Store& a, const Store& b) { return a.lastUse < b.lastUse; }));

        found = stores.emplace (stores.end());
        found->font = font;
        found->size = size;
        found->justification = justification;
    }

    // The whole map is dropped rather than one text, so the texts drawn next are laid out again.
    if (found->arrangements.size() >= maxTexts)
        found->arrangements.clear();

    // uses grows on every call, so the store with the smallest lastUse is the least recently used.
    found->lastUse = ++uses;
    return *found;
}

bool ReadoutText::Store::composeFromCharacters (const juce::String& text, juce::GlyphArrangement& result)
{
    float pen = 0.0f;

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        auto found = characters.find (c);

        if (found == characters.end())
        {
            juce::GlyphArrangement alone;
            // The huge width keeps a lone character from ever being shortened.
            alone.addCurtailedLineOfText (font, juce::String::charToString (c), 0.0f, 0.0f, 1.0e6f, false);
            found = characters.emplace (c, std::move (alone)).first;
        }

        // A character giving zero or several glyphs cannot be placed by its advance; layOut clears
        // the partial result and lays out the whole text.
        if (found->second.getNumGlyphs() != 1)
            return false;

        auto glyph = found->second.getGlyph (0);
        const auto advance = glyph.getRight();
        glyph.moveBy (pen, 0.0f);
        result.addGlyph (glyph);
        pen += advance;
    }

    // Glyphs 6 wide make "-12.5" 30 wide, which fits a 40-wide area; a 25-wide area falls back to
    // the ellipsis layout.
    return pen <= size.getWidth();
}

juce::GlyphArrangement ReadoutText::Store::layOut (const juce::String& text)
{
    juce::GlyphArrangement arrangement;

    if (! composeFromCharacters (text, arrangement))
    {
        arrangement.clear();
        arrangement.addCurtailedLineOfText (font, text, 0.0f, 0.0f, size.getWidth(), true);
    }

    arrangement.justifyGlyphs (0, arrangement.getNumGlyphs(), 0.0f, 0.0f, size.getWidth(), size.getHeight(), justification);
    return arrangement;
}

void ReadoutText::draw (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, juce::Justification justification)
{
    if (text.isEmpty() || ! g.getInternalContext().clipRegionIntersects (area.getSmallestIntegerContainer()))
        return;

    // The layout depends on the font, the area's size and the justification.
    const auto& font = g.getCurrentFont();
    // A zero origin lets areas of equal size share layouts; the translation below puts the layout
    // in place.
    const auto size = area.withZeroOrigin();
    auto& store = stores->find (font, size, justification);

    auto found = store.arrangements.find (text);

    if (found == store.arrangements.end())
        found = store.arrangements.emplace (text, store.layOut (text)).first;

    found->second.draw (g, juce::AffineTransform::translation (area.getX(), area.getY()));
}
} // namespace varnok
