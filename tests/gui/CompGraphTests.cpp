#include "GuiTestSupport.h"

#include "editor/widgets/CompGraph.h"
#include "processor/engine/GainComputer.h"

#include <cmath>
#include <limits>

namespace
{
struct ProbedGraph : CompGraph
{
    using CompGraph::CompGraph;
    using CompGraph::curveArea;
    using CompGraph::grHistoryDb;
    using CompGraph::historyArea;
    using CompGraph::historyValue;
    using CompGraph::inputHistoryDb;
    using CompGraph::outputHistoryDb;
    using CompGraph::writeIndex;
};

constexpr juce::uint32 paneFill = 0xff10141d;
constexpr juce::uint32 curveColour = 0xff4a90e2;

// The panes' plots at the editor's size (1278 x 380).
const juce::Rectangle<float> historyPlot (36.0f, 8.0f, 896.0f, 364.0f);
const juce::Rectangle<float> curvePlot (980.0f, 24.0f, 288.0f, 332.0f);

float curveX (float db) { return curvePlot.getX() + curvePlot.getWidth() * (db + 60.0f) / 60.0f; }

float curveY (float db)
{
    return juce::jlimit (curvePlot.getY(), curvePlot.getBottom(), curvePlot.getBottom() - curvePlot.getHeight() * (db + 60.0f) / 60.0f);
}

float historyLevelY (float db)
{
    return historyPlot.getBottom() - historyPlot.getHeight() * juce::jlimit (0.0f, 1.0f, (db + 60.0f) / 60.0f);
}

float historyX (int i) { return (float) i * historyPlot.getWidth() / 319.0f + historyPlot.getX(); }

float toDb (float peak) { return peak > 0.0f ? juce::jmax (20.0f * std::log10 (peak), -60.0f) : -60.0f; }

class CompGraphTest : public ::testing::Test
{
protected:
    CompGraphTest()
    {
        processor.prepareToPlay (48000.0, 512);
        graph.setSize (1278, 380);
    }

    ~CompGraphTest() override { processor.releaseResources(); }

    void ticks (int n)
    {
        for (int i = 0; i < n; ++i)
            graph.timerCallback();
    }

    // One block of audio, then the engine's gain reduction replaced by the given value.
    void block (float amplitude, float grDb)
    {
        guitest::processSine (processor, amplitude);
        processor.engine.meterGainReductionDb.store (grDb);
    }

    juce::Image renderGraph (const char* artefact)
    {
        auto image = guitest::render (graph, juce::Colour (0xff0c0f16));
        guitest::saveArtefact (image, artefact);
        return image;
    }

    float inputDb() const { return toDb (juce::jmax (processor.getPeak (MeterSource::Stage::input, 0), processor.getPeak (MeterSource::Stage::input, 1))); }
    float outputDb() const { return toDb (juce::jmax (processor.getPeak (MeterSource::Stage::output, 0), processor.getPeak (MeterSource::Stage::output, 1))); }

    VarnokCompAudioProcessor processor;
    ProbedGraph graph { processor };
};

TEST_F (CompGraphTest, SplitsIntoHistoryAndCurvePanes)
{
    struct Case { int w, h; juce::Rectangle<float> history, curve; };
    const Case cases[] = {
        { 1278, 380, { 0, 0, 940, 380 }, { 948, 0, 330, 380 } },
        { 1000, 600, { 0, 0, 662, 600 }, { 670, 0, 330, 600 } },
        { 600, 100, { 0, 0, 392, 100 }, { 400, 0, 200, 100 } },  // never narrower than 200
        { 200, 380, { 0, 0, 0, 380 }, { 0, 0, 200, 380 } },      // all of it to the curve
        { 150, 100, { 0, 0, 0, 100 }, { 0, 0, 150, 100 } },
    };

    for (const auto& c : cases)
    {
        graph.setSize (c.w, c.h);
        EXPECT_EQ (graph.historyArea, c.history) << c.w << "x" << c.h;
        EXPECT_EQ (graph.curveArea, c.curve) << c.w << "x" << c.h;
    }
}

TEST_F (CompGraphTest, EachTickStoresOneEntryOfEachRing)
{
    EXPECT_TRUE (graph.isTimerRunning());
    EXPECT_EQ (graph.getTimerInterval(), 33);
    EXPECT_EQ (graph.writeIndex, 0);

    block (0.5f, -30.0f);
    ticks (1);
    EXPECT_EQ (graph.writeIndex, 1);
    EXPECT_FLOAT_EQ (graph.inputHistoryDb[0], inputDb());
    EXPECT_NEAR (graph.inputHistoryDb[0], 20.0f * std::log10 (0.5f), 1.0e-4f);
    EXPECT_FLOAT_EQ (graph.outputHistoryDb[0], outputDb());
    EXPECT_LT (graph.outputHistoryDb[0], graph.inputHistoryDb[0]); // compressed at the default settings
    EXPECT_FLOAT_EQ (graph.grHistoryDb[0], -24.0f);                // -30 is kept at the scale's floor

    block (0.0f, 3.0f);
    ticks (1);
    EXPECT_FLOAT_EQ (graph.inputHistoryDb[1], -60.0f);
    EXPECT_FLOAT_EQ (graph.outputHistoryDb[1], -60.0f);
    EXPECT_FLOAT_EQ (graph.grHistoryDb[1], 0.0f);
}

TEST_F (CompGraphTest, HistoryHoldsExactly320TicksNewestLast)
{
    for (int i = 1; i <= CompGraph::historyLength; ++i)
    {
        processor.engine.meterGainReductionDb.store (-(float) (i % 24));
        ticks (1);
    }

    EXPECT_EQ (graph.writeIndex, 0);

    for (int i = 0; i < CompGraph::historyLength; ++i)
        EXPECT_FLOAT_EQ (graph.historyValue (graph.grHistoryDb, i), -(float) ((i + 1) % 24)) << i;

    // One more tick overwrites the oldest entry, which becomes the newest.
    processor.engine.meterGainReductionDb.store (-23.5f);
    ticks (1);
    EXPECT_EQ (graph.writeIndex, 1);
    EXPECT_FLOAT_EQ (graph.historyValue (graph.grHistoryDb, CompGraph::historyLength - 1), -23.5f);
    EXPECT_FLOAT_EQ (graph.historyValue (graph.grHistoryDb, 0), -(float) (2 % 24));
}

TEST_F (CompGraphTest, CurvePassesThroughTheStaticCurveAtTheDefaults)
{
    ASSERT_FLOAT_EQ (guitest::rawValue (processor, "thresh"), -18.0f);
    ASSERT_FLOAT_EQ (guitest::rawValue (processor, "ratio"), 4.0f);
    ASSERT_FLOAT_EQ (processor.engine.effectiveMakeupDb.load(), 0.0f);

    const auto image = renderGraph ("graph_defaults");

    // Knee of 6 dB and mix of 100 % (no such parameters in this edition): the knee's lower end,
    // inside the knee, and 18 dB over the threshold.
    struct Point { float in, out; };
    const Point known[] = { { -21.0f, -21.0f }, { -18.0f, -18.5625f }, { 0.0f, -13.5f } };

    for (const auto& p : known)
    {
        EXPECT_NEAR (p.in + varnok::computeGainReductionDb (p.in, -18.0f, 4.0f, 6.0f), p.out, 1.0e-4f);
        // Radius 2: at 0 dB the curve ends under the plot's frame.
        EXPECT_LE (guitest::nearestDistance (image, (int) curveX (p.in), (int) curveY (p.out), juce::Colour (curveColour), 2), 20)
            << "curve at " << p.in;
    }

    for (const float in : { -54.0f, -40.0f, -30.0f, -10.0f, -3.0f })
    {
        const auto out = in + varnok::computeGainReductionDb (in, -18.0f, 4.0f, 6.0f);
        EXPECT_LE (guitest::nearestDistance (image, (int) curveX (in), (int) curveY (out), juce::Colour (curveColour), 1), 20)
            << "curve at " << in;
    }

    // Above the knee the curve leaves the unity line.
    EXPECT_GT (guitest::nearestDistance (image, (int) curveX (-6.0f), (int) curveY (-6.0f), juce::Colour (curveColour), 1), 80);

    // Silence: no operating point.
    EXPECT_EQ (guitest::countPixelsNear (image, { 980, 24, 288, 332 }, juce::Colours::white, 10), 0);
}

TEST_F (CompGraphTest, RatioOfOneDrawsAParallelLineLiftedByTheMakeup)
{
    guitest::setParameter (processor, "ratio", 1.0f);
    processor.engine.effectiveMakeupDb.store (6.0f);
    const auto image = renderGraph ("graph_ratio1_makeup6");

    for (const float in : { -54.0f, -40.0f, -20.0f, -8.0f })
        EXPECT_LE (guitest::nearestDistance (image, (int) curveX (in), (int) curveY (in + 6.0f), juce::Colour (curveColour), 1), 20)
            << "line at " << in;

    // Above -6 dB in, the lifted line runs along the plot's top edge.
    EXPECT_LE (guitest::nearestDistance (image, (int) curveX (-3.0f), (int) curvePlot.getY(), juce::Colour (curveColour), 1), 20);
}

TEST_F (CompGraphTest, OperatingPointShowsTheMeasuredLevels)
{
    block (0.5f, 0.0f);
    const auto image = renderGraph ("graph_operating_point");

    const auto x = (int) curveX (inputDb());
    const auto y = (int) curveY (outputDb());
    EXPECT_TRUE (guitest::pixelIs (image, x, y, juce::Colours::white, 3));

    // A 5 px dot: a handful of white pixels, all within it.
    const auto dot = guitest::countPixelsNear (image, { x - 7, y - 7, 15, 15 }, juce::Colours::white, 30);
    EXPECT_GE (dot, 5);
    EXPECT_LE (dot, 30);
}

TEST_F (CompGraphTest, HistoryScrollsFromTheRightAndForgetsAfter320Ticks)
{
    // 20 loud ticks (the first 10 with deep gain reduction), then silence: after 320 ticks in all,
    // the loud ones are the oldest, on the left.
    for (int i = 0; i < 20; ++i)
    {
        block (0.5f, i < 10 ? -30.0f : 0.0f);
        ticks (1);
    }

    const auto loudIn = inputDb();
    const auto loudOut = outputDb();
    ASSERT_GT (historyLevelY (loudOut) - historyLevelY (loudIn), 8.0f);

    for (int i = 0; i < 300; ++i)
    {
        block (0.0f, 0.0f);
        ticks (1);
    }

    auto image = renderGraph ("graph_history_loud_then_silent");
    const auto x = (int) historyX (15);
    const auto grX = (int) historyX (4);

    // Just below the input line: the input area alone over the pane.
    const auto inputRow = (int) historyLevelY (loudIn) + 3;
    EXPECT_TRUE (guitest::pixelIs (image, x, inputRow, juce::Colour (paneFill).overlaidWith (juce::Colour (0x595b6a80)), 3));

    // Gain reduction of -30 dB, stored as -24, hangs down to 42 % of the plot's height.
    const auto grBottom = historyPlot.getY() + historyPlot.getHeight() * 0.42f;
    EXPECT_TRUE (guitest::pixelIs (image, grX, (int) grBottom - 10,
                                   juce::Colour (paneFill).overlaidWith (juce::Colour (0x595b6a80)).overlaidWith (juce::Colour (0x614fbf6b))
                                       .overlaidWith (juce::Colour (0x61e0a13a)), 6));

    // The newest, silent end on the right shows the bare pane.
    EXPECT_TRUE (guitest::pixelIs (image, (int) historyX (300), inputRow, juce::Colour (paneFill), 2));

    for (int i = 0; i < 20; ++i)
    {
        block (0.0f, 0.0f);
        ticks (1);
    }

    image = renderGraph ("graph_history_silent");
    EXPECT_TRUE (guitest::pixelIs (image, x, inputRow, juce::Colour (paneFill), 2));
}

TEST_F (CompGraphTest, PaintsAtDegenerateSizes)
{
    block (0.5f, -6.0f);
    ticks (3);

    for (auto size : { juce::Point<int> (0, 0), juce::Point<int> (150, 0), juce::Point<int> (0, 380), juce::Point<int> (30, 20) })
    {
        graph.setSize (size.x, size.y);
        juce::Image image (juce::Image::ARGB, 200, 400, true, juce::SoftwareImageType());
        juce::Graphics g (image);
        graph.paint (g);
        EXPECT_GE (graph.historyArea.getWidth(), 0.0f) << size.toString();
        EXPECT_GE (graph.curveArea.getWidth(), 0.0f) << size.toString();
    }
}

// The graph painted as a window of the given scale paints it: the history from its kept picture.
void paintScaled (CompGraph& graph, juce::Image& image, float scale)
{
    juce::Graphics g (image);
    g.fillAll (juce::Colour (0xff0c0f16));
    g.addTransform (juce::AffineTransform::scale (scale));
    graph.paintEntireComponent (g, true);
}

// The kept picture of the history draws each tick only the columns that the newest entries can
// still change. After material that jumps between silence and full scale every few ticks (sharp
// mitred joints in the output and reduction lines), the picture kept over the ticks shows what the
// history drawn anew shows, at scales where an entry is a whole number of pixels wide (elsewhere
// the kept picture sits up to half a pixel off by design). Paths drawn in pieces and drawn whole
// differ by a few levels at antialiased edges; a column left stale or cut short differs along the
// lines by far more.
TEST_F (CompGraphTest, KeptHistoryIsTheHistoryDrawnAnewAfterSpikyMaterial)
{
    const auto entryWidth = historyPlot.getWidth() / 319.0f;
    juce::Random random (7);

    for (const auto pixelsPerEntry : { 2, 3, 4 })
    {
        const auto scale = (float) pixelsPerEntry / entryWidth;
        ProbedGraph kept { processor };
        kept.setSize (1278, 380);
        juce::Image image (juce::Image::ARGB, (int) std::ceil (1278.0f * scale), (int) std::ceil (380.0f * scale), true, juce::SoftwareImageType());

        for (int tick = 0; tick < 200; ++tick)
        {
            const auto loud = random.nextInt (3) == 0;
            block (loud ? random.nextFloat() : 0.001f * random.nextFloat(), loud ? -24.0f * random.nextFloat() : 0.0f);
            kept.timerCallback();
            paintScaled (kept, image, scale);
        }

        // Painted at another size and back, the picture is rebuilt: drawn anew throughout.
        juce::Image anew (juce::Image::ARGB, image.getWidth(), image.getHeight(), true, juce::SoftwareImageType());
        kept.setSize (1278, 381);
        paintScaled (kept, anew, scale);
        kept.setSize (1278, 380);
        paintScaled (kept, anew, scale);

        // At the plot's left edge the picture still shows the lines coming from entries that have
        // left, where drawing anew starts them at the oldest entry: that strip is left out.
        const auto leftOut = juce::roundToInt ((historyPlot.getX() + 8.0f + 2.0f * entryWidth) * scale);
        const auto compared = image.getBounds().withTrimmedLeft (leftOut);
        // Any number of pixels may differ by the renderer's few levels, none by more than 8.
        EXPECT_TRUE (guitest::withinNoise (image.getClippedImage (compared), anew.getClippedImage (compared),
                                           std::numeric_limits<int>::max(), 8))
            << pixelsPerEntry << " pixels an entry";
    }
}
// Records what a component asks to repaint while it is set; paints nothing itself.
struct RepaintRecorder final : juce::CachedComponentImage
{
    RepaintRecorder (juce::Component& c, juce::RectangleList<int>& list) : component (c), areas (list) {}

    void paint (juce::Graphics&) override {}
    bool invalidateAll() override { areas.add (component.getLocalBounds()); return false; }
    bool invalidate (const juce::Rectangle<int>& area) override { areas.add (area); return false; }
    void releaseResources() override {}

    juce::Component& component;
    juce::RectangleList<int>& areas;
};

// The areas a graph asks to repaint during one tick, in the device pixels of the given scale (as a
// window's peer rounds them out).
juce::RectangleList<int> repaintedDuringTick (ProbedGraph& graph, float scale)
{
    juce::RectangleList<int> local, device;
    graph.setCachedComponentImage (new RepaintRecorder (graph, local));
    local.clear(); // setting the recorder repaints the whole graph
    graph.timerCallback();
    graph.setCachedComponentImage (nullptr);

    for (const auto& area : local)
        device.add ((area.toFloat() * scale).getSmallestIntegerContainer());

    return device;
}

// Every pixel that a tick changes lies in what the tick asked to repaint, at the design size and
// at the largest: through a track that begins after silence (the history holds both), material
// that jumps between silence and full scale with the gain reduction, a steady tone and silence
// again. The pictures compared are the graph's own, kept over the ticks, as a window shows them.
// Left out: the history's first and last device columns, where its picture may sit up to half a
// pixel off the place that drawing it anew would give (the lines' ends, the areas' closing edges),
// and changes within the renderer's noise.
TEST_F (CompGraphTest, EveryPixelThatATickChangesIsRepainted)
{
    juce::Random random (11);

    for (const auto scale : { 1.0f, 1.3f })
    {
        ProbedGraph kept { processor };
        kept.setSize (1278, 380);
        kept.setVisible (true);
        const auto w = (int) std::ceil (1278.0f * scale), h = (int) std::ceil (380.0f * scale);
        juce::Image before (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
        juce::Image after (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
        paintScaled (kept, before, scale);

        const auto isEnd = [scale] (int x)
        {
            for (const auto end : { historyPlot.getX(), historyPlot.getRight() })
                if (std::abs ((float) x + 0.5f - end * scale) < 2.0f)
                    return true;

            return false;
        };

        int ticksWithMisses = 0;

        for (int tick = 0; tick < 260; ++tick)
        {
            if (tick < 40 || tick >= 230)
                block (0.0f, 0.0f);
            else if (tick < 170)
                block (random.nextFloat() * (0.1f + 0.9f * std::abs (std::sin (0.05f * (float) tick))), -12.0f * random.nextFloat());
            else if (tick < 200)
                block (random.nextBool() ? 1.0f : 0.001f, random.nextBool() ? -24.0f : 0.0f);
            else
                block (0.5f, -6.0f);

            const auto repainted = repaintedDuringTick (kept, scale);
            paintScaled (kept, after, scale);

            const juce::Image::BitmapData a (before, juce::Image::BitmapData::readOnly), b (after, juce::Image::BitmapData::readOnly);
            juce::Rectangle<int> missed;
            int missedCount = 0;

            for (int y = 0; y < h; ++y)
            {
                const auto* rowA = reinterpret_cast<const juce::uint32*> (a.getLinePointer (y));
                const auto* rowB = reinterpret_cast<const juce::uint32*> (b.getLinePointer (y));

                for (int x = 0; x < w; ++x)
                {
                    // More than the few levels by which a path drawn in pieces and drawn whole differ.
                    if (rowA[x] != rowB[x] && guitest::channelDistance (juce::Colour (rowA[x]), juce::Colour (rowB[x])) > 8
                        && ! isEnd (x) && ! repainted.containsPoint ({ x, y }))
                    {
                        missed = missedCount++ == 0 ? juce::Rectangle<int> (x, y, 1, 1) : missed.getUnion ({ x, y, 1, 1 });
                    }
                }
            }

            if (missedCount > 0 && ticksWithMisses++ < 3)
                ADD_FAILURE() << "scale " << scale << ", tick " << tick << ": " << missedCount << " changed pixels not repainted, within "
                              << missed.toString();

            std::swap (before, after);
        }

        EXPECT_EQ (ticksWithMisses, 0) << "scale " << scale;
    }
}
} // namespace
