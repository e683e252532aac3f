/*
 * Drives the gain-reduction bar. A 33 ms timer reads the engine's metered reduction, moves the
 * shown value and the hold marker by their ballistics, and repaints only the strips that differ
 * between a Shown snapshot taken before the step and one taken after it. Layout rebuilds the
 * geometry from the current size in every tick and paint, so both always work on the same
 * rectangles. Painting goes in two stages: the unchanging title, well and scale through
 * scaleLayer, then the fill, hold line, outline and readout over them.
 */
#include "GRMeter.h"

#include "processor/PluginProcessor.h"

namespace
{
constexpr juce::uint32 textGreyColour = 0xff7f8a9c;
constexpr juce::uint32 wellColour = 0xff0a0d13;
constexpr juce::uint32 lineColour = 0xff2a3140;
constexpr juce::uint32 blueColour = 0xff5aa0ff;
constexpr juce::uint32 pinkColour = 0xffe9608e;
constexpr juce::uint32 holdColour = 0xd9ffffff;
constexpr juce::uint32 readoutColour = 0xe6ffffff;

constexpr float scaleMarksDb[] = { 0.0f, -6.0f, -12.0f, -18.0f, -24.0f };
} // namespace

GRMeter::GRMeter (VarnokCompAudioProcessor& p)
    : processor (p)
{
    startTimer (timerIntervalMs);
}

GRMeter::~GRMeter() = default;

float GRMeter::grToY (float db, juce::Rectangle<float> bar)
{
    // Maps 0 dB to the bar's top and floorDb to its bottom, linearly and clamped. For example, -6
    // dB gives 6 / 24 = 0.25 of the height down; positive values stay at the top and anything
    // below -24 dB stays at the bottom.
    return bar.getY() + bar.getHeight() * juce::jlimit (0.0f, 1.0f, db / floorDb);
}

// Everything is derived from the current size in every tick and paint; there is no resize handler.
struct GRMeter::Layout
{
    explicit Layout (juce::Rectangle<int> bounds)
        : w ((float) bounds.getWidth())
        , h ((float) bounds.getHeight())
    {
        titleHeight = juce::jmin (h, 14.0f);
        const auto readoutHeight = juce::jmin (h - titleHeight, 16.0f);
        readout = { 0.0f, h - readoutHeight, w, readoutHeight };
        // Keeps 8 px on the left and 26 px on the right for the labels, and 2 px each under the
        // title and over the readout; sizes clamp at zero. For 60 × 200: title 14, readout 16, bar
        // at (8, 16) sized 26 × 166.
        bar = { 8.0f, titleHeight + 2.0f, juce::jmax (juce::jmax (w - 8.0f, 0.0f) - 26.0f, 0.0f),
                juce::jmax (h - titleHeight - readoutHeight - 4.0f, 0.0f) };
    }

    float w, h, titleHeight = 0.0f;
    juce::Rectangle<float> readout, bar;
};

GRMeter::Shown GRMeter::shownState (const Layout& layout) const
{
    const auto yEnd = grToY (displayDb, layout.bar);
    // Values that draw the same picture give the same state. A fill shorter than half a pixel is
    // not drawn, so it counts as the top. A hold above -0.05 dB is not drawn, so it is put 2 px
    // below the bar, where no line can be.
    return { yEnd > layout.bar.getY() + 0.5f ? yEnd : layout.bar.getY(),
             holdDb < -0.05f ? grToY (holdDb, layout.bar) : layout.bar.getBottom() + 2.0f,
             displayDb };
}

void GRMeter::timerCallback()
{
    const Layout layout (getLocalBounds());
    const auto before = shownState (layout);

    // Clamped to the scale, so readings deeper than -24 dB keep the bar full and positive ones
    // keep it empty.
    const auto target = juce::jlimit (floorDb, 0.0f,
                                      processor.engine.meterGainReductionDb.load (std::memory_order_relaxed));

    // The return heads for 0, not for the target, so a steady reduction shows a small flicker.
    if (displayDb > target)
        displayDb = target;
    else
        displayDb = juce::jmin (displayDb + returnStepDb, 0.0f);

    // The hold follows any new depth at once, then waits holdTicksAfterPeak ticks (18 × 33 ms,
    // about 0.6 s) before rising 0.06 dB per tick. A reduction exactly at the hold's depth counts
    // the wait down rather than restarting it.
    if (holdDb > displayDb)
    {
        holdDb = displayDb;
        holdTicks = holdTicksAfterPeak;
    }
    else if (holdTicks > 0)
    {
        --holdTicks;
    }
    else
    {
        holdDb = juce::jmin (holdDb + holdReturnStepDb, 0.0f);
    }

    const auto after = shownState (layout);
    // One pixel wider on each side to take in the antialiased edges.
    const auto columns = layout.bar.expanded (1.0f, 0.0f);

    // The fill's rounded end reaches 3 px above its edge, the outline and antialiasing one more.
    if (! juce::exactlyEqual (before.fillEnd, after.fillEnd))
        repaint (columns.withY (juce::jmin (before.fillEnd, after.fillEnd) - 4.0f)
                     .withBottom (juce::jmax (before.fillEnd, after.fillEnd) + 1.0f)
                     .getSmallestIntegerContainer());

    // The hold line is 2 px high, centred on its depth.
    if (! juce::exactlyEqual (before.holdY, after.holdY))
        for (const auto y : { before.holdY, after.holdY })
            repaint (columns.withY (y - 2.0f).withHeight (4.0f).getSmallestIntegerContainer());

    // Compares the raw value, so any change of displayDb repaints the readout, even one that
    // formats to the same text.
    if (! juce::exactlyEqual (before.readout, after.readout))
        repaint (layout.readout.expanded (1.0f).getSmallestIntegerContainer());
}

void GRMeter::colourChanged()
{
    // The cached scale includes the backdrop fill when opaque, so it must be drawn again with the
    // new colour.
    setOpaque (varnok::hasOpaqueBackdrop (*this));
    scaleLayer.invalidate();
    repaint();
}

// Title, well and scale: the same in every frame.
void GRMeter::paintScale (juce::Graphics& g, const Layout& layout)
{
    if (isOpaque())
        g.fillAll (findColour (varnok::backdropColourId));

    const auto& bar = layout.bar;

    g.setColour (juce::Colour (textGreyColour));
    g.setFont (juce::FontOptions (10.0f, juce::Font::bold));
    g.drawText ("GR", juce::Rectangle<float> (0.0f, 0.0f, layout.w, layout.titleHeight), juce::Justification::centred, true);

    g.setColour (juce::Colour (wellColour));
    g.fillRoundedRectangle (bar, 3.0f);

    g.setFont (juce::FontOptions (9.0f, juce::Font::plain));

    // Each line is snapped to a whole pixel row so it stays 1 px sharp; 0 dB gets a line at the
    // top but no label.
    for (auto db : scaleMarksDb)
    {
        const auto y = grToY (db, bar);

        if (bar.getWidth() > 0.0f)
        {
            g.setColour (juce::Colour (lineColour));
            g.fillRect (juce::Rectangle<float> (8.0f, (float) (int) y, bar.getWidth(), 1.0f));
        }

        if (db < 0.0f)
        {
            g.setColour (juce::Colour (textGreyColour));
            // Labels sit in the margin to the right of the bar, 12 px high and centred on their
            // line.
            g.drawText (juce::String ((int) db), juce::Rectangle<float> (8.0f + bar.getWidth() + 1.0f, y - 6.0f, 22.0f, 12.0f),
                        juce::Justification::centredLeft, true);
        }
    }
}

// The fill and the hold line lie under the outline, which is drawn again over them.
void GRMeter::paintReduction (juce::Graphics& g, const varnok::DeviceMapping& mapping, const Layout& layout)
{
    const auto& bar = layout.bar;
    const auto yEnd = grToY (displayDb, bar);

    if (yEnd > bar.getY() + 0.5f)
    {
        // The gradient spans the whole bar rather than just the fill, so each depth keeps its
        // colour however far the fill reaches.
        g.setGradientFill (juce::ColourGradient (juce::Colour (blueColour), 8.0f, bar.getY(),
                                                 juce::Colour (pinkColour), 8.0f, bar.getBottom(), false));
        g.fillRoundedRectangle (8.0f, bar.getY(), bar.getWidth(), yEnd - bar.getY(), 3.0f);
    }

    if (holdDb < -0.05f)
    {
        g.setColour (juce::Colour (holdColour));
        g.fillRect (juce::Rectangle<float> (8.0f, grToY (holdDb, bar) - 1.0f, bar.getWidth(), 2.0f));
    }

    // The outline is drawn last, from its own layer, so the fill and the hold line never cover it.
    outlineLayer.draw (g, mapping, bar.expanded (1.0f), false, [&bar] (juce::Graphics& lg)
                       {
                           lg.setColour (juce::Colour (lineColour));
                           lg.drawRoundedRectangle (bar, 3.0f, 1.0f);
                       });

    // The text is set only when the repaint reaches the readout; most ticks repaint just a strip
    // of the bar.
    if (varnok::clipReaches (g, layout.readout.getSmallestIntegerContainer()))
    {
        g.setColour (juce::Colour (readoutColour));
        g.setFont (juce::FontOptions (11.0f, juce::Font::bold));
        readoutText.draw (g, varnok::withOneDecimal (displayDb), layout.readout, juce::Justification::centred);
    }
}

void GRMeter::paint (juce::Graphics& g)
{
    const Layout layout (getLocalBounds());
    const auto mapping = varnok::deviceMappingFor (*this, g);
    // The cached static picture goes first; the moving parts are painted over it each time.
    scaleLayer.draw (g, mapping, getLocalBounds().toFloat(), isOpaque(),
                     [this, &layout] (juce::Graphics& lg) { paintScale (lg, layout); });
    paintReduction (g, mapping, layout);
}
