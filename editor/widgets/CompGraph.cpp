#include "CompGraph.h"

#include "processor/ParameterIds.h"
#include "processor/PluginProcessor.h"
#include "processor/engine/GainComputer.h"

#include <cmath>

namespace
{
constexpr juce::uint32 paneFillColour = 0xff10141d;
constexpr juce::uint32 paneOutlineColour = 0xff222a37;
constexpr juce::uint32 gridColour = 0xff1b2230;
constexpr juce::uint32 textGreyColour = 0xff7f8a9c;
constexpr juce::uint32 legendTextColour = 0xffb9c3d3;
constexpr juce::uint32 inputFillColour = 0x595b6a80;
constexpr juce::uint32 outputFillColour = 0x614fbf6b;
constexpr juce::uint32 outputLineColour = 0xff6cc983;
constexpr juce::uint32 thresholdLineColour = 0x59ffffff;
constexpr juce::uint32 grColour = 0xffe0a13a;
constexpr juce::uint32 grFillColour = 0x61e0a13a;
constexpr juce::uint32 unityLineColour = 0xff2f3a4c;
constexpr juce::uint32 thresholdMarkerColour = 0x47ffffff;
constexpr juce::uint32 curveColour = 0xff4a90e2;
constexpr juce::uint32 dotHaloColour = 0x40ffffff;
constexpr juce::uint32 dotColour = 0xffffffff;
constexpr juce::uint32 frameColour = 0xff2a3140;

constexpr int gridDb[] = { 0, -12, -24, -36, -48, -60 };

// The legend's items left to right, each a swatch slot, a gap, its text and a gap to the next.
struct LegendItem
{
    juce::Colour swatch;
    const char* text;
    float textWidth;
};

constexpr float legendSlotWidth = 8.0f, legendSwatchGap = 4.0f, legendItemGap = 12.0f;

const LegendItem legendItems[] = {
    { juce::Colour (grColour), "GAIN REDUCTION", 92.0f },
    { juce::Colour (outputLineColour), "OUT", 26.0f },
    { juce::Colour (inputFillColour).withAlpha ((juce::uint8) 0xff), "IN", 20.0f },
};

float legendWidth()
{
    float width = 0.0f;

    for (const auto& item : legendItems)
        width += legendSlotWidth + legendSwatchGap + item.textWidth + legendItemGap;

    return width;
}

// How far, in local pixels, a history stroke (mitred joints reach three widths) and its
// antialiasing reach beyond the entries that it joins.
constexpr float strokeReach = 8.0f;
// The history's lines.
constexpr float outputLineWidth = 1.2f;
constexpr float grLineWidth = 1.4f;

// How far left of the newest entry, in local pixels, the history's picture may still change when
// the next entry comes in. The newest lines' ends become joints: a mitre lies on the incoming
// segment's edge carried forward, which never runs left, so the joint and the next segment reach
// no further left than half the wider line; the areas close at the entry itself. Antialiasing
// shares the device pixel that holds that edge, and one more is kept for the renderer's rounding.
float openReach (float deviceScale)
{
    return deviceScale > 0.0f ? 0.5f * juce::jmax (outputLineWidth, grLineWidth) + 2.0f / deviceScale : strokeReach;
}
// The gain-reduction area hangs down at most this share of the history plot.
constexpr float grDepthShare = 0.42f;

juce::Rectangle<float> reducedNotBelowZero (juce::Rectangle<float> r, float d)
{
    return { r.getX() + d, r.getY() + d, juce::jmax (r.getWidth() - 2.0f * d, 0.0f), juce::jmax (r.getHeight() - 2.0f * d, 0.0f) };
}

void horizontalLine (juce::Graphics& g, float y, float x1, float x2)
{
    if (x1 < x2)
        g.fillRect (juce::Rectangle<float> (x1, (float) (int) y, x2 - x1, 1.0f));
}

void verticalLine (juce::Graphics& g, float x, float top, float bottom)
{
    if (top < bottom)
        g.fillRect (juce::Rectangle<float> ((float) (int) x, top, 1.0f, bottom - top));
}
} // namespace

CompGraph::CompGraph (VarnokCompAudioProcessor& p)
    : processor (p),
      threshValue (p.apvts.getRawParameterValue (varnok::ids::thresh)),
      ratioValue (p.apvts.getRawParameterValue (varnok::ids::ratio)),
      kneeValue (p.apvts.getRawParameterValue (varnok::ids::knee)),
      mixValue (p.apvts.getRawParameterValue (varnok::ids::mix))
{
    inputHistoryDb.fill (historyFloorDb);
    outputHistoryDb.fill (historyFloorDb);
    grHistoryDb.fill (0.0f);
    requestedSettings = readCurveSettings();
    startTimer (timerIntervalMs);
}

CompGraph::~CompGraph() = default;

bool CompGraph::CurveSettings::operator== (const CurveSettings& other) const noexcept
{
    return juce::exactlyEqual (thresh, other.thresh) && juce::exactlyEqual (ratio, other.ratio)
           && juce::exactlyEqual (knee, other.knee) && juce::exactlyEqual (makeup, other.makeup)
           && juce::exactlyEqual (mix, other.mix);
}

float CompGraph::historyValue (const std::array<float, historyLength>& ring, int i) const
{
    return ring[(size_t) ((writeIndex + i) % historyLength)];
}

float CompGraph::peakDb (MeterSource::Stage stage, float floorDb) const
{
    const auto& source = static_cast<const MeterSource&> (processor);
    const auto right = source.getPeak (stage, 1);
    const auto left = source.getPeak (stage, 0);
    const auto p = juce::jmax (right, left);
    return p > 0.0f ? juce::jmax (20.0f * std::log10 (p), floorDb) : floorDb;
}

float CompGraph::getParameterValue (const std::atomic<float>* value, float fallback)
{
    return value != nullptr ? value->load (std::memory_order_relaxed) : fallback;
}

CompGraph::CurveSettings CompGraph::readCurveSettings() const
{
    CurveSettings settings;
    settings.thresh = getParameterValue (threshValue, 0.0f);
    settings.ratio = getParameterValue (ratioValue, 0.0f);
    settings.knee = getParameterValue (kneeValue, 6.0f);
    settings.makeup = processor.engine.effectiveMakeupDb.load (std::memory_order_relaxed);
    settings.mix = getParameterValue (mixValue, 100.0f);
    return settings;
}

//==============================================================================
void CompGraph::noteNewEntries (float input, float output, float reduction)
{
    const float next[] = { input, output, reduction };

    for (size_t r = 0; r < steadyRuns.size(); ++r)
    {
        auto& run = steadyRuns[r];

        if (std::abs (next[r] - run.value) <= steadyToleranceDb)
        {
            run.length = juce::jmin (run.length + 1, historyLength + 1);
        }
        else
        {
            run.value = next[r];
            run.length = 1;
        }
    }
}

void CompGraph::timerCallback()
{
    const auto w = (size_t) writeIndex;
    const auto input = peakDb (MeterSource::Stage::input, historyFloorDb);
    const auto output = peakDb (MeterSource::Stage::output, historyFloorDb);
    const auto gr = processor.engine.meterGainReductionDb.load (std::memory_order_relaxed);
    const auto reduction = gr < grFloorDb ? grFloorDb : juce::jmin (gr, 0.0f);

    noteNewEntries (input, output, reduction);
    inputHistoryDb[w] = input;
    outputHistoryDb[w] = output;
    grHistoryDb[w] = reduction;

    writeIndex = (writeIndex + 1) % historyLength;
    noteReachedRows();

    // Until the first tick, paint shows the point as it finds it; from then on as the ticks sample it.
    const auto shownPoint = ticks > 0 ? operatingPointArea (sampledLevels) : curveArea;
    sampledLevels = { input, output };
    ++ticks;

    if (const auto settings = readCurveSettings(); ! (settings == requestedSettings))
    {
        requestedSettings = settings;
        repaint();
        return;
    }

    // The picture only stays while every entry shown, and the one that came in, are the same.
    for (const auto& run : steadyRuns)
    {
        if (run.length <= historyLength)
        {
            repaintMovingRows();
            break;
        }
    }

    if (const auto point = operatingPointArea (sampledLevels); point != shownPoint)
    {
        pointRepaintAreas.clearQuick();

        for (const auto& area : { shownPoint, point })
        {
            if (! area.isEmpty())
            {
                pointRepaintAreas.add (area.getSmallestIntegerContainer().expanded (1));
                repaint (pointRepaintAreas.getLast());
            }
        }
    }
}

void CompGraph::noteReachedRows()
{
    const auto plot = historyPlot();
    auto levels = juce::Range<float>::emptyRange (historyLevelY (inputHistoryDb[0], plot));
    auto reduction = juce::Range<float>::emptyRange (historyGrY (grHistoryDb[0], plot));

    for (int i = 0; i < historyLength; ++i)
    {
        levels = levels.getUnionWith (historyLevelY (inputHistoryDb[(size_t) i], plot))
                     .getUnionWith (historyLevelY (outputHistoryDb[(size_t) i], plot));
        reduction = reduction.getUnionWith (historyGrY (grHistoryDb[(size_t) i], plot));
    }

    std::move_backward (reachedRows.begin(), reachedRows.end() - 1, reachedRows.end());
    reachedRows[0] = { levels, reduction };
    reachedRowsCount = juce::jmin (reachedRowsCount + 1, reachedRowsKept);
}

// The history moved: the rows that its entries' areas and lines reach, with what their strokes and
// antialiasing reach beyond, change; rows above, between and below them are one colour throughout
// (inside or outside every area) before and after, and so are the threshold line and the legend
// over them.
void CompGraph::repaintMovingRows()
{
    const auto clip = historyClip();

    if (reachedRowsCount < reachedRowsKept)
    {
        repaint (clip);
        return;
    }

    juce::Range<float> levels = reachedRows[0].levels, reduction = reachedRows[0].reduction;

    for (const auto& rows : reachedRows)
    {
        levels = levels.getUnionWith (rows.levels);
        reduction = reduction.getUnionWith (rows.reduction);
    }

    for (const auto& rows : { levels, reduction })
    {
        const auto top = (int) std::floor (rows.getStart() - strokeReach);
        const auto bottom = (int) std::ceil (rows.getEnd() + strokeReach);
        const auto changing = clip.getIntersection (clip.withTop (top).withBottom (bottom));

        if (! changing.isEmpty())
            repaint (changing);
    }
}

// True when nothing but the operating point's repaints reach into the piece of the graph. The
// areas are widened before they are left out, so that their edges, which the transform to the
// device may round either way, do not count as something else.
bool CompGraph::onlyPointAreasDirty (juce::Graphics& g, juce::Rectangle<int> piece) const
{
    if (pointRepaintAreas.isEmpty())
        return false;

    juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (piece);

    for (const auto& area : pointRepaintAreas)
        g.excludeClipRegion (area.expanded (pointAreaMargin));

    return g.isClipEmpty();
}

void CompGraph::colourChanged()
{
    setOpaque (varnok::hasOpaqueBackdrop (*this));
    backgroundLayer.invalidate();
    repaint();
}

void CompGraph::resized()
{
    reachedRowsCount = 0;

    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const auto m = juce::jmin (0.36f * w, h);
    const auto s = m < 200.0f ? 200.0f : juce::jmin (m, 330.0f);
    const auto side = juce::jmin (w, s);

    curveArea = { w - side, 0.0f, side, h };
    historyArea = { 0.0f, 0.0f, w - side - juce::jmin (w - side, 8.0f), h };
}

juce::Rectangle<float> CompGraph::historyPlot() const
{
    // The 28 px left of the plot hold the scale labels.
    const auto a = reducedNotBelowZero (historyArea, 8.0f);
    return { a.getX() + 28.0f, a.getY(), juce::jmax (a.getWidth() - 28.0f, 0.0f), a.getHeight() };
}

juce::Rectangle<int> CompGraph::historyClip() const
{
    return historyPlot().toNearestInt();
}

juce::Rectangle<int> CompGraph::thresholdRows (const CurveSettings& settings) const
{
    const auto clip = historyClip();
    const auto thresholdY = historyLevelY (settings.thresh, historyPlot());
    return clip.getIntersection ({ clip.getX(), (int) std::floor (thresholdY) - 2, clip.getWidth(), 5 });
}

juce::Rectangle<float> CompGraph::legendRow() const
{
    const auto plot = historyPlot();
    return { plot.getX() + 6.0f, plot.getBottom() - 16.0f, juce::jmin (plot.getWidth(), legendWidth()), 12.0f };
}

juce::Rectangle<float> CompGraph::curvePlot() const
{
    // Below the title, the bottom 14 px hold the caption and the left 22 px the labels.
    const auto a = reducedNotBelowZero (curveArea, 8.0f);
    const auto titleHeight = juce::jmin (a.getHeight(), 14.0f);
    return { a.getX() + 24.0f, a.getY() + titleHeight + 2.0f, juce::jmax (juce::jmax (a.getWidth() - 22.0f, 0.0f) - 4.0f, 0.0f),
             juce::jmax (juce::jmax (a.getHeight() - titleHeight - 14.0f, 0.0f) - 4.0f, 0.0f) };
}

//==============================================================================
float CompGraph::historyX (int i, juce::Rectangle<float> plot)
{
    return (float) i * plot.getWidth() / (float) (historyLength - 1) + plot.getX();
}

float CompGraph::historyLevelY (float db, juce::Rectangle<float> plot)
{
    return plot.getBottom() - plot.getHeight() * juce::jlimit (0.0f, 1.0f, (db + 60.0f) / 60.0f);
}

float CompGraph::historyGrY (float gr, juce::Rectangle<float> plot)
{
    return plot.getY() + juce::jlimit (0.0f, 1.0f, gr / -24.0f) * plot.getHeight() * grDepthShare;
}

float CompGraph::curveX (float db, juce::Rectangle<float> plot)
{
    return plot.getX() + plot.getWidth() * (db + 60.0f) / 60.0f;
}

float CompGraph::curveY (float db, juce::Rectangle<float> plot)
{
    return juce::jlimit (plot.getY(), plot.getBottom(), plot.getBottom() - plot.getHeight() * (db + 60.0f) / 60.0f);
}

//==============================================================================
void CompGraph::paint (juce::Graphics& g)
{
    const auto mapping = varnok::deviceMappingFor (*this, g);
    const auto settings = readCurveSettings();

    if (! (settings == layerSettings))
    {
        layerSettings = settings;
        backgroundLayer.invalidate();
        thresholdLayer.invalidate();
    }

    // Around the history plot, piece by piece: under the plot the history covers every pixel.
    const auto bounds = getLocalBounds();
    const auto plot = historyClip();
    const juce::Rectangle<int> pieces[] = { bounds.withRight (plot.getX()), bounds.withLeft (plot.getRight()),
                                            plot.withY (0).withBottom (plot.getY()), plot.withY (plot.getBottom()).withBottom (bounds.getBottom()) };

    // What reaches into a piece apart from the row or column of device pixels that it shares with
    // the plot, which belongs to the history.
    const auto apartFromPlot = [&plot] (juce::Rectangle<int> piece)
    {
        return piece.getX() >= plot.getRight() ? piece.withTrimmedLeft (1)
             : piece.getRight() <= plot.getX() ? piece.withTrimmedRight (1)
             : piece.getBottom() <= plot.getY() ? piece.withTrimmedBottom (1)
                                                : piece.withTrimmedTop (1);
    };

    const auto drawBackground = [&] (juce::Rectangle<int> area)
    {
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (area);
        backgroundLayer.draw (g, mapping, bounds.toFloat(), isOpaque(),
                              [this, &settings] (juce::Graphics& lg) { paintBackground (lg, settings); });
    };

    for (const auto& piece : pieces)
    {
        const auto apart = apartFromPlot (piece);

        if (apart.isEmpty() || ! varnok::clipReaches (g, apart))
            continue;

        // While only the operating point moved, just the places it left and took (the clip's
        // outline would span both and all between).
        if (onlyPointAreasDirty (g, apart))
        {
            for (const auto& area : pointRepaintAreas)
                drawBackground (area.expanded (pointAreaMargin));

            continue;
        }

        drawBackground (piece);
    }

    drawHistory (g, mapping, settings);
    drawOperatingPoint (g, mapping);
}

// Everything but the history's content, the legend, the operating point and the curve plot's frame
// and caption, which all lie over the history or the point.
void CompGraph::paintBackground (juce::Graphics& g, const CurveSettings& settings)
{
    if (isOpaque())
        g.fillAll (findColour (varnok::backdropColourId));

    drawPane (g, historyArea);
    drawPane (g, curveArea);
    drawHistoryScale (g);
    drawTransferCurve (g, settings);
}

void CompGraph::drawPane (juce::Graphics& g, juce::Rectangle<float> pane)
{
    g.setColour (juce::Colour (paneFillColour));
    g.fillRoundedRectangle (pane, 6.0f);

    g.setColour (juce::Colour (paneOutlineColour));
    g.drawRoundedRectangle (reducedNotBelowZero (pane, 0.5f), 6.0f, 1.0f);
}

void CompGraph::drawLegendItem (juce::Graphics& g, juce::Rectangle<float>& row, juce::Colour swatch,
                                const juce::String& text, float textWidth)
{
    const auto slot = row.removeFromLeft (juce::jmin (legendSlotWidth, row.getWidth()));
    g.setColour (swatch);
    g.fillRoundedRectangle (slot.getX() + (slot.getWidth() - 7.0f) / 2.0f, slot.getY() + (row.getHeight() - 7.0f) / 2.0f,
                            7.0f, 7.0f, 1.5f);

    row.removeFromLeft (juce::jmin (legendSwatchGap, row.getWidth()));
    const auto textArea = row.removeFromLeft (juce::jmin (textWidth, row.getWidth()));
    g.setColour (juce::Colour (legendTextColour));
    g.drawText (text, textArea, juce::Justification::centredLeft, true);
    row.removeFromLeft (juce::jmin (legendItemGap, row.getWidth()));
}

void CompGraph::drawHistoryScale (juce::Graphics& g)
{
    const auto a = reducedNotBelowZero (historyArea, 8.0f);
    const auto plot = historyPlot();

    g.setFont (juce::FontOptions (9.0f, juce::Font::plain));

    for (auto db : gridDb)
    {
        const auto y = historyLevelY ((float) db, plot);
        g.setColour (juce::Colour (gridColour));
        horizontalLine (g, y, plot.getX(), plot.getRight());
        g.setColour (juce::Colour (textGreyColour));
        g.drawText (juce::String (db), juce::Rectangle<float> (a.getX(), y - 6.0f, 24.0f, 12.0f),
                    juce::Justification::centredRight, true);
    }
}

namespace
{
// The entries whose strokes and areas reach the local x-range left..right.
juce::Range<int> entriesReaching (float left, float right, juce::Rectangle<float> plot, int count)
{
    const auto spacing = plot.getWidth() / (float) (count - 1);

    if (! (spacing > 0.0f))
        return { 0, count - 1 };

    const auto first = (int) std::floor ((left - strokeReach - plot.getX()) / spacing) - 1;
    const auto last = (int) std::ceil ((right + strokeReach - plot.getX()) / spacing) + 1;
    return { juce::jlimit (0, count - 1, first), juce::jlimit (0, count - 1, last) };
}
} // namespace

juce::Path CompGraph::historyPath (const std::array<float, historyLength>& ring, juce::Range<int> entries,
                                   juce::Rectangle<float> plot, float (*toY) (float, juce::Rectangle<float>),
                                   std::optional<float> closeAlongY) const
{
    const auto point = [&] (int i) { return juce::Point<float> (historyX (i, plot), toY (historyValue (ring, i), plot)); };
    juce::Path path;

    if (closeAlongY)
    {
        path.startNewSubPath (historyX (entries.getStart(), plot), *closeAlongY);
        path.lineTo (point (entries.getStart()));
    }
    else
    {
        path.startNewSubPath (point (entries.getStart()));
    }

    for (int i = entries.getStart() + 1; i <= entries.getEnd(); ++i)
        path.lineTo (point (i));

    if (closeAlongY)
    {
        path.lineTo (historyX (entries.getEnd(), plot), *closeAlongY);
        path.closeSubPath();
    }

    return path;
}

// The plot's pane colour, grid, the input and output areas and the output line, for the part of the
// plot between left and right. Areas and lines start and end beyond it, so what lies inside is drawn
// as by a path through all entries.
void CompGraph::drawLevels (juce::Graphics& g, float left, float right)
{
    const auto plot = historyPlot();
    const auto entries = entriesReaching (left, right, plot, historyLength);

    g.fillAll (juce::Colour (paneFillColour));
    g.setColour (juce::Colour (gridColour));

    for (auto db : gridDb)
        horizontalLine (g, historyLevelY ((float) db, plot), juce::jmax (left - 1.0f, plot.getX()),
                        juce::jmin (right + 1.0f, plot.getRight()));

    g.setColour (juce::Colour (inputFillColour));
    g.fillPath (historyPath (inputHistoryDb, entries, plot, historyLevelY, plot.getBottom()));

    g.setColour (juce::Colour (outputFillColour));
    g.fillPath (historyPath (outputHistoryDb, entries, plot, historyLevelY, plot.getBottom()));
    g.setColour (juce::Colour (outputLineColour));
    g.strokePath (historyPath (outputHistoryDb, entries, plot, historyLevelY, {}), juce::PathStrokeType (outputLineWidth));
}

// The gain-reduction area and line for the part of the plot between left and right.
void CompGraph::drawReduction (juce::Graphics& g, float left, float right)
{
    const auto plot = historyPlot();
    const auto entries = entriesReaching (left, right, plot, historyLength);

    g.setColour (juce::Colour (grFillColour));
    g.fillPath (historyPath (grHistoryDb, entries, plot, historyGrY, plot.getY()));
    g.setColour (juce::Colour (grColour));
    g.strokePath (historyPath (grHistoryDb, entries, plot, historyGrY, {}), juce::PathStrokeType (grLineWidth));
}

// The history's content in layers: one picture of everything but the threshold line, and where the
// dashed line lies under the gain reduction, the levels and the reduction once more for its rows,
// so that the line goes between them as drawn at first.
void CompGraph::drawHistory (juce::Graphics& g, const varnok::DeviceMapping& mapping, const CurveSettings& settings)
{
    const auto plot = historyPlot();
    const auto clip = historyClip();
    const auto thresholdY = historyLevelY (settings.thresh, plot);
    const auto lineRows = thresholdRows (settings);
    const auto lineUnderReduction = (float) lineRows.getY() < plot.getY() + plot.getHeight() * grDepthShare + strokeReach;

    const auto levels = [this] (juce::Graphics& lg, float left, float right) { drawLevels (lg, left, right); };
    const auto reduction = [this] (juce::Graphics& lg, float left, float right) { drawReduction (lg, left, right); };

    {
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (clip);

        varnok::ScrollingLayer::Geometry geometry;
        geometry.mapping = mapping;
        geometry.clip = clip;
        geometry.step = plot.getWidth() / (float) (historyLength - 1);
        geometry.settledRight = plot.getRight() - openReach (mapping.scale);
        geometry.opaque = true;
        pictureLayer.draw (g, geometry, ticks, [&] (juce::Graphics& lg, float left, float right)
                           {
                               levels (lg, left, right);
                               reduction (lg, left, right);
                           });

        if (! lineRows.isEmpty())
        {
            g.reduceClipRegion (lineRows);
            geometry.clip = lineRows;

            if (lineUnderReduction)
                levelStrip.draw (g, geometry, ticks, levels);

            thresholdLayer.draw (g, mapping, lineRows.toFloat(), false, [&] (juce::Graphics& lg)
                                 {
                                     const float dashes[] = { 5.0f, 4.0f };
                                     lg.setColour (juce::Colour (thresholdLineColour));
                                     lg.drawDashedLine ({ plot.getX(), thresholdY, plot.getRight(), thresholdY }, dashes, 2, 1.0f);
                                 });

            if (lineUnderReduction)
            {
                geometry.opaque = false;
                reductionStrip.draw (g, geometry, ticks, reduction);
            }
        }
    }

    const auto legend = legendRow();
    legendLayer.draw (g, mapping, legend.expanded (1.0f), false, [&legend] (juce::Graphics& lg)
                      {
                          auto row = legend;
                          lg.setFont (juce::FontOptions (10.0f, juce::Font::bold));
                          for (const auto& item : legendItems)
                              drawLegendItem (lg, row, item.swatch, item.text, item.textWidth);
                      });
}

void CompGraph::drawTransferCurve (juce::Graphics& g, const CurveSettings& settings)
{
    const auto a = reducedNotBelowZero (curveArea, 8.0f);
    const auto titleHeight = juce::jmin (a.getHeight(), 14.0f);

    g.setColour (juce::Colour (textGreyColour));
    g.setFont (juce::FontOptions (10.0f, juce::Font::bold));
    g.drawText ("TRANSFER CURVE", a.withHeight (titleHeight), juce::Justification::centred, true);

    const auto plot = curvePlot();

    g.setFont (juce::FontOptions (9.0f, juce::Font::plain));

    for (auto db : gridDb)
    {
        const auto y = curveY ((float) db, plot);
        g.setColour (juce::Colour (gridColour));
        horizontalLine (g, y, plot.getX(), plot.getRight());
        verticalLine (g, curveX ((float) db, plot), plot.getY(), plot.getBottom());

        if (db > -60)
        {
            g.setColour (juce::Colour (textGreyColour));
            g.drawText (juce::String (db), juce::Rectangle<float> (a.getX() - 2.0f, y - 6.0f, 22.0f, 12.0f),
                        juce::Justification::centredRight, true);
        }
    }

    g.setColour (juce::Colour (unityLineColour));
    g.drawLine (plot.getX(), plot.getBottom(), plot.getRight(), plot.getY(), 1.0f);

    const auto markerX = curveX (settings.thresh, plot);
    const float markerDashes[] = { 4.0f, 4.0f };
    g.setColour (juce::Colour (thresholdMarkerColour));
    g.drawDashedLine ({ markerX, plot.getY(), markerX, plot.getBottom() }, markerDashes, 2, 1.0f);

    const auto m = settings.mix * 0.01f;
    juce::Path curve;

    for (int i = 0; i < curvePoints; ++i)
    {
        const auto in = (float) i * 60.0f / (float) (curvePoints - 1) - 60.0f;
        const auto gain = varnok::computeGainReductionDb (in, settings.thresh, settings.ratio, settings.knee) + settings.makeup;
        const auto lin = gain > -100.0f ? std::pow (10.0f, gain * 0.05f) : 0.0f;
        const auto v = lin * m + (1.0f - m);
        const auto out = in + (v > 0.0f ? juce::jmax (20.0f * std::log10 (v), -120.0f) : -120.0f);
        const juce::Point<float> point (curveX (in, plot), curveY (out, plot));

        if (i == 0)
            curve.startNewSubPath (point);
        else
            curve.lineTo (point);
    }

    g.setColour (juce::Colour (curveColour));
    g.strokePath (curve, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
}

juce::Point<float> CompGraph::operatingPointLevels() const
{
    if (ticks > 0)
        return sampledLevels;

    return { peakDb (MeterSource::Stage::input, historyFloorDb), peakDb (MeterSource::Stage::output, historyFloorDb) };
}

juce::Rectangle<float> CompGraph::operatingPointArea (juce::Point<float> levels) const
{
    if (! (levels.x > -59.5f))
        return {};

    const auto plot = curvePlot();
    return { curveX (levels.x, plot) - 6.0f, curveY (levels.y, plot) - 6.0f, 12.0f, 12.0f };
}

// The operating point, then the plot's frame and caption over it (kept in a layer of their own).
void CompGraph::drawOperatingPoint (juce::Graphics& g, const varnok::DeviceMapping& mapping)
{
    const auto plot = curvePlot();
    const auto levels = operatingPointLevels();

    if (levels.x > -59.5f)
    {
        const auto x = curveX (levels.x, plot);
        const auto y = curveY (levels.y, plot);
        g.setColour (juce::Colour (dotHaloColour));
        g.fillEllipse (x - 6.0f, y - 6.0f, 12.0f, 12.0f);
        g.setColour (juce::Colour (dotColour));
        g.fillEllipse (x - 2.5f, y - 2.5f, 5.0f, 5.0f);
    }

    frameLayer.draw (g, mapping, curveArea, false, [plot] (juce::Graphics& lg)
                     {
                         lg.setColour (juce::Colour (frameColour));
                         lg.drawRect (plot, 1.0f);

                         lg.setColour (juce::Colour (textGreyColour));
                         lg.setFont (juce::FontOptions (9.0f, juce::Font::plain));
                         lg.drawText ("IN dB", juce::Rectangle<float> (plot.getX(), plot.getBottom() + 1.0f, plot.getWidth(), 12.0f),
                                      juce::Justification::centredRight, true);
                     });
}
