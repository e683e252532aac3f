#include "GuiTestSupport.h"

#include "editor/widgets/ReadoutText.h"

#include <vector>

namespace
{
// Every text a level or gain-reduction readout can show, and some beyond the meters' ranges.
std::vector<juce::String> readoutTexts()
{
    std::vector<juce::String> texts { "-inf", "-0.0" };

    for (int tenths = -600; tenths <= 300; ++tenths)
        texts.push_back (varnok::withOneDecimal ((float) tenths * 0.1f));

    return texts;
}

juce::Image drawn (float scale, const juce::Font& font, juce::Rectangle<float> area,
                   const std::function<void (juce::Graphics&)>& draw)
{
    juce::Image image (juce::Image::ARGB, (int) std::ceil (area.getRight() * scale) + 2, (int) std::ceil (area.getBottom() * scale) + 2,
                       true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    g.setColour (juce::Colours::white);
    g.setFont (font);
    draw (g);
    return image;
}

int differingPixels (const juce::Image& a, const juce::Image& b)
{
    int count = 0;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            count += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;

    return count;
}
} // namespace

// A readout draws each text to the pixel as drawText draws it: in the fonts and areas of the
// meters, at the editor's scales, and shortened with an ellipsis in an area too narrow for it.
// Two readouts of the same font and size share their layouts, so the second draws from the first's.
TEST (ReadoutTextTest, DrawsEveryReadoutAsDrawTextDoes)
{
    struct Case
    {
        juce::Font font;
        juce::Rectangle<float> area;
        float scale;
    };

    const Case cases[] = {
        { juce::FontOptions (9.0f, juce::Font::plain), { 3.25f, 1.0f, 40.5f, 14.0f }, 1.0f },
        { juce::FontOptions (9.0f, juce::Font::plain), { 3.25f, 1.0f, 40.5f, 14.0f }, 0.85f },
        { juce::FontOptions (11.0f, juce::Font::bold), { 0.0f, 2.0f, 57.0f, 16.0f }, 1.3f },
        { juce::FontOptions (11.0f, juce::Font::bold), { 0.5f, 0.0f, 16.0f, 10.0f }, 1.0f }, // too narrow
    };

    const auto texts = readoutTexts();

    for (const auto& c : cases)
    {
        varnok::ReadoutText first, second;

        for (auto* readout : { &first, &second })
        {
            for (const auto& text : texts)
            {
                const auto viaReadout = drawn (c.scale, c.font, c.area, [&] (juce::Graphics& g)
                                               { readout->draw (g, text, c.area, juce::Justification::centred); });
                const auto viaDrawText = drawn (c.scale, c.font, c.area, [&] (juce::Graphics& g)
                                                { g.drawText (text, c.area, juce::Justification::centred, true); });

                ASSERT_EQ (differingPixels (viaReadout, viaDrawText), 0)
                    << text << " in " << c.area.toString() << " at scale " << c.scale << (readout == &second ? " (shared)" : "");
            }
        }
    }
}
