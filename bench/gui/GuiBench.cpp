// Painting cost per frame with JUCE's software renderer at the editor's first size, 1241 by 527,
// that is the design canvas at scale 0.85.

#include "editor/VarnokKnobLookAndFeel.h"
#include "editor/VarnokScaledEditor.h"
#include "editor/widgets/CompGraph.h"
#include "editor/widgets/GRMeter.h"
#include "editor/widgets/LabeledKnob.h"
#include "editor/widgets/LevelMeter.h"
#include "processor/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
// Design canvas 1460 by 620 times 0.85 gives the first size: 1460 * 0.85 = 1241 and 620 * 0.85 =
// 527.
constexpr float editorScale = 0.85f;

// Drives the processor with a swelling sine so the meters and the graph's history hold real data.
void feed (VarnokCompAudioProcessor& processor, int block)
{
    juce::AudioBuffer<float> buffer (2, 512);
    // The amplitude swings between 0.05 and 0.95 with a period of about 90 blocks (2 pi / 0.07);
    // the phase runs on across blocks through block * 512 + i, and the right channel is one radian
    // ahead.
    const auto amplitude = 0.05f + 0.9f * (float) (0.5 + 0.5 * std::sin (block * 0.07));

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, amplitude * (float) std::sin ((block * 512 + i) * 0.13 + ch));

    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
}

struct Fixture
{
    Fixture()
    {
        // Prepared before any block is fed, at the 48 kHz and 512 frames that feed uses.
        processor.prepareToPlay (48000.0, 512);
        // Design sizes, the same as the bounds layoutContent gives these widgets in BenchEditor.
        graph.setSize (1278, 380);
        levelMeter.setSize (84, 380);
        grMeter.setSize (66, 380);

        // The knob paints under the knob look-and-feel through its host; the destructor clears it
        // so the host keeps no pointer to lnf.
        knobHost.setLookAndFeel (&lnf);
        knobHost.setSize (91, 114);
        knobHost.addAndMakeVisible (knob);
        knob.setBounds (0, 0, 91, 114);

        // Fills the graph's whole history, with each widget's timer run after each block so it
        // reads what the processor produced.
        for (int block = 0; block < CompGraph::historyLength; ++block)
        {
            feed (processor, block);
            graph.timerCallback();
            levelMeter.timerCallback();
            grMeter.timerCallback();
        }
    }

    ~Fixture() { knobHost.setLookAndFeel (nullptr); }

    // Declared first so it exists before the widgets built from it and before the knob that binds
    // to its apvts.
    VarnokCompAudioProcessor processor;
    CompGraph graph { processor };
    LevelMeter levelMeter { processor };
    GRMeter grMeter { processor };
    VarnokKnobLookAndFeel lnf;
    juce::Component knobHost;
    LabeledKnob knob { processor.apvts, "thresh", "THRESH", juce::Colour (0xff4a90e2) };
};

Fixture& fixture()
{
    // Built on first use and shared by every case; BM_CompGraphPlayingTick feeds it further, so
    // cases after it see a later history.
    static Fixture f;
    return f;
}

// One frame of a component drawn as it appears in the scaled editor.
void paintScaled (benchmark::State& state, juce::Component& component)
{
    // The image is the scaled size: the 1278 by 380 graph gives 1086 by 323.
    const auto w = juce::roundToInt (component.getWidth() * editorScale);
    const auto h = juce::roundToInt (component.getHeight() * editorScale);
    juce::Image image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());

    for (auto _ : state)
    {
        // A new context each iteration, so the scale transform never stacks on an earlier one.
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (editorScale));
        component.paintEntireComponent (g, true);
        benchmark::DoNotOptimize (image.getPixelAt (w / 2, h / 2));
    }
}

void BM_PaintCompGraph (benchmark::State& state) { paintScaled (state, fixture().graph); }

// One tick of the graph while a track plays, at the editor's largest size (scale 1.3): a block
// comes in, the history advances, and the graph is painted over its whole history plot, the most
// that a tick repaints (otherwise only the rows that the entries reach). What this costs is
// drawing the columns that came in and copying the kept picture of the history.
void BM_CompGraphPlayingTick (benchmark::State& state)
{
    constexpr float scale = 1.3f;
    auto& f = fixture();
    const juce::Rectangle<int> historyPlot (36, 8, 896, 364);
    // At scale 1.3 the 1278 by 380 graph gives a 1661 by 494 image.
    juce::Image image (juce::Image::ARGB, juce::roundToInt ((float) f.graph.getWidth() * scale),
                       juce::roundToInt ((float) f.graph.getHeight() * scale), true, juce::SoftwareImageType());
    // Blocks continue from where the fixture's fill stopped, so the sine carries on rather than
    // restarting.
    auto block = CompGraph::historyLength;

    for (auto _ : state)
    {
        feed (f.processor, block++);
        f.graph.timerCallback();

        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        // The clip is reduced after the transform, so the history plot is given in the graph's own
        // design coordinates.
        g.reduceClipRegion (historyPlot);
        f.graph.paintEntireComponent (g, true);
        // 920 * 1.3 is about 1196, inside the plot's scaled span of 47 to 1212, so the sampled
        // pixel is one the tick paints.
        benchmark::DoNotOptimize (image.getPixelAt (juce::roundToInt (920 * scale), 200));
    }
}
void BM_PaintLevelMeter (benchmark::State& state) { paintScaled (state, fixture().levelMeter); }
void BM_PaintGRMeter (benchmark::State& state) { paintScaled (state, fixture().grMeter); }
void BM_PaintLabeledKnob (benchmark::State& state) { paintScaled (state, fixture().knobHost); }

//==============================================================================
// A stand-in for the main editor: its graph, meters and thirteen knobs at their design places on
// section panels, under the knob look-and-feel.
class BenchEditor : public VarnokScaledEditor
{
public:
    explicit BenchEditor (VarnokCompAudioProcessor& p)
        : VarnokScaledEditor (p), processor (p)
    {
        setLookAndFeel (&lnf);
        addAndMakeVisible (graph);
        addAndMakeVisible (levelMeter);
        addAndMakeVisible (grMeter);

        struct KnobSetup { const char* caption; const char* id; const char* text; double value; juce::uint32 accent; };
        const KnobSetup setups[] = {
            { "IN", "in_gain", nullptr, 0, 0xff9aa6b8 },       { "THRESH", "thresh", nullptr, 0, 0xff4a90e2 },
            { "RATIO", "ratio", nullptr, 0, 0xff4a90e2 },      { "KNEE", nullptr, "6.0 dB", 0.2, 0xff4a90e2 },
            { "ATTACK", "attack", nullptr, 0, 0xff4fbf6b },    { "RELEASE", "release", nullptr, 0, 0xff4fbf6b },
            { "LOOKAHEAD", nullptr, "Off", 0.0, 0xff4fbf6b },  { "MAKEUP", "makeup", nullptr, 0, 0xffe0a13a },
            { "MIX", nullptr, "100 %", 1.0, 0xffe0a13a },      { "OUT", "out_gain", nullptr, 0, 0xff9aa6b8 },
            { "HPF", nullptr, "Off", 0.0, 0xff33c1c9 },        { "LPF", nullptr, "Off", 1.0, 0xff33c1c9 },
            { "LINK", nullptr, "100 %", 1.0, 0xffe9608e },
        };

        for (const auto& s : setups)
        {
            // A knob with a parameter id binds to the processor's apvts; one without shows the
            // fixed text and value from its row.
            knobs.push_back (s.id != nullptr ? std::make_unique<LabeledKnob> (p.apvts, s.id, s.caption, juce::Colour (s.accent))
                                             : std::make_unique<LabeledKnob> (s.caption, juce::Colour (s.accent), s.text, s.value));
            addAndMakeVisible (*knobs.back());
        }

        // Called after every child is added, with the same 0.85 scale as the other cases.
        initialiseScaledContent (editorScale);
    }

    ~BenchEditor() override { setLookAndFeel (nullptr); }

    void layoutContent() override
    {
        graph.setBounds (10, 50, 1278, 380);
        grMeter.setBounds (1296, 50, 66, 380);
        levelMeter.setBounds (1366, 50, 84, 380);

        // Design coordinates in the same order as setups, so entry i places knob i; both lists
        // hold 13 entries.
        const juce::Rectangle<int> knobBounds[] = {
            { 16, 468, 104, 114 },  { 142, 468, 91, 114 },  { 233, 468, 91, 114 },  { 324, 468, 92, 114 },
            { 438, 468, 104, 114 }, { 542, 468, 104, 114 }, { 646, 468, 106, 114 }, { 1186, 468, 86, 114 },
            { 1272, 468, 86, 114 }, { 1358, 468, 86, 114 }, { 774, 468, 109, 114 }, { 883, 468, 110, 114 },
            { 1015, 468, 149, 114 },
        };

        for (size_t i = 0; i < knobs.size(); ++i)
            knobs[i]->setBounds (knobBounds[i]);
    }

    void paintContent (juce::Graphics& g) override
    {
        g.fillAll (juce::Colour (0xff0c0f16));
        // Six section panels behind the knobs, from y 440 to 614, inside the 620-high canvas.
        const juce::Rectangle<int> sections[] = { { 8, 440, 120, 174 },  { 134, 440, 290, 174 }, { 430, 440, 330, 174 },
                                                  { 766, 440, 235, 174 }, { 1007, 440, 165, 174 }, { 1178, 440, 274, 174 } };

        for (auto area : sections)
        {
            g.setColour (juce::Colour (0xff161b26));
            g.fillRoundedRectangle (area.toFloat(), 6.0f);
        }
    }

    VarnokCompAudioProcessor& processor;
    // Declared before the widgets, so the look-and-feel is destroyed after them.
    VarnokKnobLookAndFeel lnf;
    CompGraph graph { processor };
    LevelMeter levelMeter { processor };
    GRMeter grMeter { processor };
    std::vector<std::unique_ptr<LabeledKnob>> knobs;
};

void BM_PaintWholeCanvas (benchmark::State& state)
{
    auto& f = fixture();
    // The editor's own graph and meters start empty, so their history is filled again below even
    // though the processor is shared with the fixture.
    BenchEditor editor (f.processor);
    editor.setSize (1241, 527);

    for (int block = 0; block < CompGraph::historyLength; ++block)
    {
        feed (f.processor, block);
        editor.graph.timerCallback();
        editor.levelMeter.timerCallback();
        editor.grMeter.timerCallback();
    }

    // No transform is added, unlike paintScaled: the editor is painted at its own 1241 by 527
    // size.
    juce::Image image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true, juce::SoftwareImageType());

    for (auto _ : state)
    {
        juce::Graphics g (image);
        editor.paintEntireComponent (g, true);
        benchmark::DoNotOptimize (image.getPixelAt (600, 300));
    }
}
} // namespace

BENCHMARK (BM_PaintCompGraph)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_CompGraphPlayingTick)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_PaintLevelMeter)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_PaintGRMeter)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_PaintLabeledKnob)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_PaintWholeCanvas)->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    // JUCE is initialised before any benchmark builds the fixture or an editor.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
