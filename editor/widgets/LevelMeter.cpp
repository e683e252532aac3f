/*
 * Runs a four-bar peak meter: IN and OUT, each with a left and a right bar. On each 33 ms tick it
 * reads the source's peaks, converts them to decibels and applies the fall of the bars and the
 * holds. It then repaints only what differs between the Shown snapshots taken before and after the
 * step. Layout derives every rectangle from the current size in both tick and paint. paint draws
 * the unchanging scale through scaleLayer first, then the fills, hold lines and readouts on top.
 */
#include "LevelMeter.h"

#include <cmath>
#include <limits>

namespace
{
constexpr juce::uint32 backgroundColour = 0xff161b26;
constexpr juce::uint32 scaleLineColour = 0xff3a3f49;
constexpr juce::uint32 textGreyColour = 0xff7f8a9c;
constexpr juce::uint32 wellColour = 0xff14161a;
constexpr juce::uint32 greenColour = 0xff57b86a;
constexpr juce::uint32 amberColour = 0xffd8b13a;
constexpr juce::uint32 redColour = 0xffe0565f;
constexpr juce::uint32 holdColour = 0xd9ffffff;

// Share of the previous level kept at each tick while the reading is lower; the rest comes from
// the reading.
constexpr float levelKeep = 0.8f;
constexpr float scaleMarksDb[] = { 0.0f, -6.0f, -12.0f, -24.0f, -36.0f };

// Narrows a rectangle by inset on both sides without letting its width go negative.
juce::Rectangle<float> insetSides (juce::Rectangle<float> r, float inset)
{
    return { r.getX() + inset, r.getY(), juce::jmax (r.getWidth() - 2.0f * inset, 0.0f), r.getHeight() };
}
} // namespace

// Everything is derived from the current size in every paint; there is no resize handler.
struct LevelMeter::Layout
{
    explicit Layout (juce::Rectangle<float> bounds)
    {
        // Leaves a 6 px margin all round. For 100 × 300 this gives area (6, 6, 88, 288), a 14 px
        // caption, a 260 px band and a 20 px scale column. It then gives inGroup (28, 20, 30, 260)
        // and outGroup (62, 20, 30, 260), with outGroupLeft at 60.
        area = { 6.0f, 6.0f, juce::jmax (bounds.getWidth() - 12.0f, 0.0f), juce::jmax (bounds.getHeight() - 12.0f, 0.0f) };

        const auto captionHeight = juce::jmin (area.getHeight(), 14.0f);
        const auto readoutHeight = juce::jmin (area.getHeight() - captionHeight, 14.0f);
        captionY = area.getY();
        captionH = captionHeight;
        band = { area.getX(), area.getY() + captionHeight, area.getWidth(), area.getHeight() - captionHeight - readoutHeight };
        readoutY = band.getBottom();
        readoutH = readoutHeight;

        const auto scaleWidth = juce::jmin (band.getWidth(), 20.0f);
        scaleColumn = band.withWidth (scaleWidth);

        const auto rest = band.withTrimmedLeft (scaleWidth);
        // The IN group takes half of what remains after the scale column, and the OUT group takes
        // the rest.
        const auto inWidth = juce::jmin (rest.getWidth(), rest.getWidth() * 0.5f);
        outGroupLeft = rest.getX() + inWidth;
        inGroup = insetSides (rest.withWidth (inWidth), 2.0f);
        outGroup = insetSides (rest.withTrimmedLeft (inWidth), 2.0f);
    }

    // IN left, IN right, OUT left, OUT right.
    std::array<juce::Rectangle<float>, 4> bars() const
    {
        const auto in = splitBarPair (inGroup);
        const auto out = splitBarPair (outGroup);
        return { in[0], in[1], out[0], out[1] };
    }

    // Group 0 is IN and any other value is OUT; the readout sits under the group's bars at the
    // same width.
    juce::Rectangle<float> readoutArea (size_t group) const
    {
        const auto& r = group == 0 ? inGroup : outGroup;
        return { r.getX(), readoutY, r.getWidth(), readoutH };
    }

    juce::Rectangle<float> area, band, scaleColumn, inGroup, outGroup;
    float captionY = 0.0f, captionH = 0.0f, readoutY = 0.0f, readoutH = 0.0f, outGroupLeft = 0.0f;
};

LevelMeter::LevelMeter (MeterSource& meterSource)
    : source (meterSource)
{
    levelDb.fill (silenceDb);
    holdDb.fill (silenceDb);
    startTimer (timerIntervalMs);
}

LevelMeter::~LevelMeter() = default;

float LevelMeter::gainToDb (float peak)
{
    // Converts a linear peak to decibels, floored at silenceDb. A peak of 0.5 gives about -6.0 dB;
    // zero or negative peaks give -100 dB.
    return peak > 0.0f ? juce::jmax (20.0f * std::log10 (peak), silenceDb) : silenceDb;
}

float LevelMeter::dbToY (float db, juce::Rectangle<float> r)
{
    // Spans 54 dB, with +6 dB at the top and -48 dB at the bottom. For example, -12 dB lies 18 /
    // 54, a third of the height, down. Values off the scale are clamped to its ends.
    return r.getY() + r.getHeight() * juce::jlimit (0.0f, 1.0f, (scaleTopDb - db) / (scaleTopDb - scaleBottomDb));
}

std::array<juce::Rectangle<float>, 2> LevelMeter::splitBarPair (juce::Rectangle<float> group)
{
    // Groups narrower than the 2 px gap give bars of no width rather than negative ones.
    const auto half = juce::jmax ((group.getWidth() - 2.0f) * 0.5f, 0.0f);
    // A 30 px group gives two 14 px bars with a 2 px gap between them.
    return { juce::Rectangle<float> { group.getX(), group.getY(), half, group.getHeight() },
             juce::Rectangle<float> { group.getX() + half + 2.0f, group.getY(), half, group.getHeight() } };
}

float LevelMeter::readoutValue (float a, float b)
{
    const auto m = b > a ? b : a;
    // Anything at or below the scale's bottom reads as minus infinity. Every quiet value therefore
    // gives the same readout and causes no repaint.
    return m <= scaleBottomDb ? -std::numeric_limits<float>::infinity() : m;
}

juce::String LevelMeter::formatDbReadout (float a, float b)
{
    const auto m = readoutValue (a, b);
    return std::isinf (m) ? juce::String ("-inf") : varnok::withOneDecimal (m);
}

//==============================================================================
LevelMeter::Shown LevelMeter::shownState (const Layout& layout) const
{
    const auto bars = layout.bars();
    Shown shown;

    for (size_t k = 0; k < 4; ++k)
    {
        shown.fillTop[k] = levelDb[k] <= scaleBottomDb ? bars[k].getBottom() : dbToY (levelDb[k], bars[k]);
        // The row is truncated to a whole pixel exactly as paintLevels draws it. A hold that moves
        // within its row therefore changes nothing here.
        shown.holdRow[k] = holdDb[k] > scaleBottomDb && bars[k].getWidth() > 0.0f ? (int) dbToY (holdDb[k], bars[k]) : -1;
    }

    // Values, not texts: formatting costs more than the tick, and a readout whose value moved
    // within a tenth of a decibel repaints its few pixels for nothing.
    shown.readouts = { readoutValue (holdDb[0], holdDb[1]), readoutValue (holdDb[2], holdDb[3]) };
    return shown;
}

void LevelMeter::repaintChanges (const Layout& layout, const Shown& before, const Shown& after)
{
    const auto bars = layout.bars();

    for (size_t k = 0; k < 4; ++k)
    {
        const auto columns = bars[k].expanded (1.0f, 0.0f);

        if (! juce::exactlyEqual (before.fillTop[k], after.fillTop[k]))
        {
            // The fill's rounded top reaches 2 px below its edge, its antialiasing one more.
            const auto top = juce::jmin (before.fillTop[k], after.fillTop[k]) - 1.0f;
            const auto bottom = juce::jmax (before.fillTop[k], after.fillTop[k]) + 3.0f;
            repaint (columns.withY (top).withBottom (bottom).getSmallestIntegerContainer());
        }

        // Both rows are repainted, 3 px from the row above: the old one to erase its line and the
        // new one to draw it.
        if (before.holdRow[k] != after.holdRow[k])
            for (const auto row : { before.holdRow[k], after.holdRow[k] })
                if (row >= 0)
                    repaint (columns.withY ((float) row - 1.0f).withHeight (3.0f).getSmallestIntegerContainer());
    }

    for (size_t group = 0; group < 2; ++group)
        if (! juce::exactlyEqual (before.readouts[group], after.readouts[group]))
            repaint (layout.readoutArea (group).expanded (1.0f).getSmallestIntegerContainer());
}

void LevelMeter::timerCallback()
{
    const Layout layout (getLocalBounds().toFloat());
    const auto before = shownState (layout);

    // Same order as levelDb and holdDb: IN left, IN right, OUT left, OUT right.
    const float readings[] = { gainToDb (source.getPeak (MeterSource::Stage::input, 0)),
                               gainToDb (source.getPeak (MeterSource::Stage::input, 1)),
                               gainToDb (source.getPeak (MeterSource::Stage::output, 0)),
                               gainToDb (source.getPeak (MeterSource::Stage::output, 1)) };

    // 1 - 0.8 in float is one step below 0.2; kept as computed so the fall matches to the bit.
    const float fallIn = 1.0f - levelKeep;

    for (size_t k = 0; k < levelDb.size(); ++k)
    {
        const auto d = readings[k];
        auto& level = levelDb[k];
        auto& hold = holdDb[k];

        // The level rises at once to a louder reading, and otherwise eases towards it. From -10 dB
        // with a reading of -100 dB, the next level is -10 × 0.8 + -100 × 0.2 = -28 dB.
        level = d >= level ? d : level * levelKeep + d * fallIn;

        // Each tick the hold falls 0.15 dB plus 0.5% of its height above -48 dB (from -10 dB: 0.19
        // + 0.15, giving -10.34 dB). It has no waiting time and never drops below the level or the
        // reading. Below -48 dB the proportional term turns positive, so a hold in silence drifts
        // towards -78 dB, where the two terms cancel.
        const auto candidate = hold - ((hold + 48.0f) * 0.1f * 0.05f) - 0.15f;
        hold = juce::jmax (level, juce::jmax (candidate, d));
    }

    // Below the scale the values keep creeping for a long time; only what the picture shows counts.
    repaintChanges (layout, before, shownState (layout));
}

void LevelMeter::colourChanged()
{
    // The cached scale includes the backdrop fill when opaque, so it is drawn again with the new
    // colour.
    setOpaque (varnok::hasOpaqueBackdrop (*this));
    scaleLayer.invalidate();
    repaint();
}

//==============================================================================
void LevelMeter::drawWell (juce::Graphics& g, juce::Rectangle<float> bar)
{
    g.setColour (juce::Colour (wellColour));
    g.fillRoundedRectangle (bar, 2.0f);
}

void LevelMeter::paintLit (juce::Graphics& g, juce::Rectangle<float> bar, float top)
{
    juce::ColourGradient gradient (juce::Colour (greenColour), bar.getX(), bar.getBottom(),
                                   juce::Colour (redColour), bar.getX(), bar.getY(), false);
    // Positions count up from the bar's bottom over the whole bar, so each colour belongs to a
    // level. The bar is green up to 0.55 of the 54 dB range (about -18.3 dB), amber at 0.78 (about
    // -5.9 dB) and red at +6 dB.
    gradient.addColour (0.55, juce::Colour (greenColour));
    gradient.addColour (0.78, juce::Colour (amberColour));
    g.setGradientFill (gradient);
    g.fillRoundedRectangle (bar.getX(), top, bar.getWidth(), juce::jmax (bar.getBottom() - top, 0.0f), 2.0f);
}

void LevelMeter::drawFill (juce::Graphics& g, const varnok::DeviceMapping& mapping, size_t k, juce::Rectangle<float> bar, float db)
{
    // Draws nothing for a level at or below the scale, or when this paint does not reach the bar.
    if (db <= scaleBottomDb || ! varnok::clipReaches (g, bar.getSmallestIntegerContainer()))
        return;

    // Each bar has its own BarFill, indexed like levelDb.
    fills[k].draw (g, mapping, bar, dbToY (db, bar), 2.0f, [&bar] (juce::Graphics& fg, float top) { paintLit (fg, bar, top); });
}

// Background, scale, the empty wells and the captions: the same in every frame. The bars lie apart
// (2 px or more at any scale the editor allows), so the wells can all go before the fills.
void LevelMeter::paintScale (juce::Graphics& g, const Layout& layout)
{
    if (isOpaque())
        g.fillAll (findColour (varnok::backdropColourId));

    const auto scaleWidth = layout.scaleColumn.getWidth();

    g.setColour (juce::Colour (backgroundColour));
    // The meter's own rounded background covers the whole component, drawn over the backdrop.
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 6.0f);

    g.setFont (juce::FontOptions (8.0f, juce::Font::plain));

    for (auto db : scaleMarksDb)
    {
        // Marks are placed on the band, which shares its top and height with every bar, so each
        // line and label matches the same level on the bars. The lines run only across the OUT
        // group, from outGroupLeft to the area's right edge.
        const auto y = dbToY (db, layout.band);
        const auto lineWidth = layout.area.getRight() - layout.outGroupLeft;

        if (lineWidth > 0.0f)
        {
            g.setColour (juce::Colour (scaleLineColour));
            g.fillRect (juce::Rectangle<float> (layout.outGroupLeft, (float) (int) y, lineWidth, 1.0f));
        }

        g.setColour (juce::Colour (textGreyColour));
        // Labels fill the scale column right-aligned, 10 px high and centred on their level; 0 dB
        // is labelled too.
        g.drawText (juce::String ((int) db), juce::Rectangle<float> (6.0f, y - 5.0f, scaleWidth, 10.0f),
                    juce::Justification::centredRight, true);
    }

    for (const auto& bar : layout.bars())
        drawWell (g, bar);

    g.setColour (juce::Colour (textGreyColour));
    g.setFont (juce::FontOptions (10.0f, juce::Font::bold));
    g.drawText ("IN", juce::Rectangle<float> (layout.inGroup.getX(), layout.captionY, layout.inGroup.getWidth(), layout.captionH),
                juce::Justification::centred, true);
    g.drawText ("OUT", juce::Rectangle<float> (layout.outGroup.getX(), layout.captionY, layout.outGroup.getWidth(), layout.captionH),
                juce::Justification::centred, true);
}

void LevelMeter::paintLevels (juce::Graphics& g, const varnok::DeviceMapping& mapping, const Layout& layout)
{
    const auto bars = layout.bars();

    for (size_t k = 0; k < 4; ++k)
        drawFill (g, mapping, k, bars[k], levelDb[k]);

    g.setColour (juce::Colour (holdColour));

    // Drawn at the same truncated row that shownState records, so the 3 px repaint around a
    // changed row covers both the old line and the new one.
    for (size_t k = 0; k < 4; ++k)
        if (holdDb[k] > scaleBottomDb && bars[k].getWidth() > 0.0f)
            g.fillRect (juce::Rectangle<float> (bars[k].getX(), (float) (int) dbToY (holdDb[k], bars[k]),
                                                bars[k].getWidth(), 1.0f));

    g.setColour (juce::Colour (0xffffffff));
    g.setFont (juce::FontOptions (9.0f, juce::Font::plain));

    // Formatted only where the repaint reaches: most frames repaint a bar and not its readout.
    for (size_t group = 0; group < 2; ++group)
        if (varnok::clipReaches (g, layout.readoutArea (group).getSmallestIntegerContainer()))
            readoutTexts[group].draw (g, formatDbReadout (holdDb[2 * group], holdDb[2 * group + 1]), layout.readoutArea (group),
                                      juce::Justification::centred);
}

void LevelMeter::paint (juce::Graphics& g)
{
    const Layout layout (getLocalBounds().toFloat());
    const auto mapping = varnok::deviceMappingFor (*this, g);
    scaleLayer.draw (g, mapping, getLocalBounds().toFloat(), isOpaque(),
                     [this, &layout] (juce::Graphics& lg) { paintScale (lg, layout); });
    paintLevels (g, mapping, layout);
}
