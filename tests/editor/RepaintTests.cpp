// The real editor in a real window on the X display, its processor fed at real-time pace from a
// thread of its own as a host's audio callback feeds it, and everything that reaches the window
// recorded by the X server itself: whichever part of the program draws, it is counted.
#include "EditorTestSupport.h"
#include "XDamage.h"
#include "host/XScreenshot.h"
#include "support/PlainWindow.h"

#include <cmath>
#include <map>
#include <utility>
#include <vector>

using Access = EditorTestAccess;
using varnok::test::DrawnArea;

namespace
{
constexpr int blockSize = 512;
constexpr double sampleRate = 48000.0;

// Calls processBlock every 512 frames at 48 kHz with a sine of ten periods a block, so that every
// block is the same (a steady tone), at the level set; level 0 is the silence a host feeds while
// its transport is stopped. Varying, the level moves from block to block as programme material's
// does, so that the history shows detail wherever it scrolls.
class Feeder : private juce::Thread
{
public:
    explicit Feeder (VarnokCompAudioProcessor& p) : juce::Thread ("test audio"), processor (p) { startThread (Priority::high); }
    ~Feeder() override { stopThread (2000); }

    void setLevel (float amplitude) { level.store (amplitude); }
    void setVarying (bool shouldVary) { varying.store (shouldVary); }

private:
    void run() override
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        const auto period = std::chrono::duration<double> (blockSize / sampleRate);
        auto next = std::chrono::steady_clock::now();

        for (int block = 0; ! threadShouldExit(); ++block)
        {
            const auto amplitude = level.load() * (varying.load() ? 0.05f + 0.95f * std::abs (std::sin (0.37f * (float) block)) : 1.0f);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (ch, i, amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 10.0 * i / blockSize));

            processor.processBlock (buffer, midi);
            next += std::chrono::duration_cast<std::chrono::steady_clock::duration> (period);
            std::this_thread::sleep_until (next);
        }
    }

    VarnokCompAudioProcessor& processor;
    std::atomic<float> level { 0.0f };
    std::atomic<bool> varying { false };
};

struct RepaintTest : edtest::FreshPresetFile
{
    RepaintTest()
    {
        // Away from where the window opens: a hovered control repaints.
        varnok::test::movePointerTo (2, 2);

        processor.prepareToPlay (sampleRate, blockSize);
        editor = std::make_unique<VarnokCompAudioProcessorEditor> (processor);
        window = std::make_unique<varnok::test::PlainWindow> (*editor, juce::Point<int> (200, 150));
        recorder = std::make_unique<varnok::test::DamageRecorder> ((unsigned long) (juce::pointer_sized_uint) window->getPeer()->getNativeHandle());
    }

    ~RepaintTest() override
    {
        feeder.reset();
        recorder.reset();
        window->clearContentComponent();
        window.reset();
        editor.reset();
        processor.releaseResources();
    }

    void pump (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

    // Runs the message loop for a while and returns what was drawn meanwhile.
    std::vector<DrawnArea> drawnDuring (int ms)
    {
        std::vector<DrawnArea> all;

        for (auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms; juce::Time::getMillisecondCounter() < end;)
        {
            pump (50);
            const auto areas = recorder->take();
            all.insert (all.end(), areas.begin(), areas.end());
        }

        return all;
    }

    // The display a drawn area lies in, or "elsewhere".
    juce::String whereDrawn (const DrawnArea& drawn)
    {
        const auto scale = (float) window->getPeer()->getPlatformScaleFactor();
        const juce::Rectangle<int> area (drawn.x, drawn.y, drawn.width, drawn.height);
        const std::pair<const char*, juce::Component*> displays[] = { { "graph", &Access::graph (*editor) },
                                                                      { "level meter", &Access::levelMeter (*editor) },
                                                                      { "gain-reduction meter", &Access::grMeter (*editor) } };

        for (const auto& [name, display] : displays)
        {
            const auto bounds = (window->getLocalArea (display, display->getLocalBounds()).toFloat() * scale).getSmallestIntegerContainer();

            if (bounds.expanded (1).contains (area))
                return name;
        }

        return "elsewhere";
    }

    // The displays' own timers, each with the interval it runs at.
    std::vector<std::pair<juce::Timer*, int>> displayTimers()
    {
        return { { dynamic_cast<juce::Timer*> (&Access::graph (*editor)), CompGraph::timerIntervalMs },
                 { dynamic_cast<juce::Timer*> (&Access::levelMeter (*editor)), LevelMeter::timerIntervalMs },
                 { dynamic_cast<juce::Timer*> (&Access::grMeter (*editor)), GRMeter::timerIntervalMs } };
    }

    // Feeds programme material from now on.
    void playProgramme()
    {
        feeder = std::make_unique<Feeder> (processor);
        feeder->setVarying (true);
        feeder->setLevel (0.9f);
    }

    // Stops everything that moves (audio, ticks), waits until the window has been drawn, and
    // compares what it shows with the editor painted anew.
    ::testing::AssertionResult windowShowsTheEditorPaintedAnew (const juce::String& artefactName)
    {
        feeder.reset();

        for (const auto& [timer, interval] : displayTimers())
            timer->stopTimer();

        editor->stopTimer();

        for (int i = 0; i < 40 && ! drawnDuring (100).empty(); ++i)
        {
        }

        const auto area = editor->getScreenBounds();
        std::vector<std::uint32_t> pixels;

        if (! varnok::test::grabScreen (area.getX(), area.getY(), area.getWidth(), area.getHeight(), pixels))
            return ::testing::AssertionFailure() << "could not read the screen";

        juce::Image shown (juce::Image::ARGB, area.getWidth(), area.getHeight(), true, juce::SoftwareImageType());

        for (int y = 0; y < area.getHeight(); ++y)
            for (int x = 0; x < area.getWidth(); ++x)
                shown.setPixelAt (x, y, juce::Colour (pixels[(size_t) (y * area.getWidth() + x)]));

        const auto anew = guitest::render (*editor, juce::Colours::black);
        guitest::saveArtefact (shown, "window-" + artefactName);
        guitest::saveArtefact (anew, "painted-anew-" + artefactName);
        return guitest::withinNoise (shown, anew, 24);
    }

    std::map<juce::String, int> countByDisplay (const std::vector<DrawnArea>& areas)
    {
        std::map<juce::String, int> counts;

        for (const auto& a : areas)
            ++counts[whereDrawn (a)];

        return counts;
    }

    static juce::String describe (const std::map<juce::String, int>& counts)
    {
        juce::String text;

        for (const auto& [where, n] : counts)
            text << where << ": " << n << "; ";

        return text;
    }

    VarnokCompAudioProcessor processor;
    std::unique_ptr<VarnokCompAudioProcessorEditor> editor;
    std::unique_ptr<varnok::test::PlainWindow> window;
    std::unique_ptr<varnok::test::DamageRecorder> recorder;
    std::unique_ptr<Feeder> feeder;
};
} // namespace

// After a track stops, the meters fall, the gain reduction returns and the history runs empty
// (its 320 ticks take 10.6 s); from then on no tick draws anything.
TEST_F (RepaintTest, AStoppedSilentEditorStopsDrawing)
{
    ASSERT_TRUE (recorder->isRecording()) << "no X display with the DAMAGE extension";

    feeder = std::make_unique<Feeder> (processor);
    feeder->setLevel (0.5f);
    const auto playing = drawnDuring (1500);
    ASSERT_FALSE (playing.empty()) << "nothing reached the window while a track played";
    EXPECT_GT (countByDisplay (playing)["graph"], 0);

    feeder->setLevel (0.0f);
    auto lastDrawn = juce::Time::getMillisecondCounter();
    const auto stopped = lastDrawn;
    std::vector<DrawnArea> lastAreas;

    while (juce::Time::getMillisecondCounter() - lastDrawn < 2000 && juce::Time::getMillisecondCounter() - stopped < 16000)
    {
        if (auto areas = drawnDuring (100); ! areas.empty())
        {
            lastDrawn = juce::Time::getMillisecondCounter();
            lastAreas = std::move (areas);
        }
    }

    EXPECT_GE (juce::Time::getMillisecondCounter() - lastDrawn, 2000u)
        << "still drawing " << (lastDrawn - stopped) << " ms after the track stopped: " << describe (countByDisplay (lastAreas));

    // The history empties last; the meters were drawn while falling before that.
    EXPECT_GT (lastDrawn - stopped, 8000u);
}

// With a steady tone the gain-reduction meter flickers and the history scrolls; nothing but the
// displays is drawn. What the window then shows is what painting the editor anew shows: no
// partial repaint left anything behind.
TEST_F (RepaintTest, ASteadyToneDrawsOnlyTheDisplaysAndLeavesNothingStale)
{
    ASSERT_TRUE (recorder->isRecording()) << "no X display with the DAMAGE extension";

    feeder = std::make_unique<Feeder> (processor);
    feeder->setLevel (0.5f);
    drawnDuring (1500); // the window opens and is drawn whole

    const auto counts = countByDisplay (drawnDuring (2000));
    EXPECT_EQ (counts.count ("elsewhere"), 0u) << describe (counts);
    EXPECT_GT (counts.count ("graph") > 0 ? counts.at ("graph") : 0, 0) << describe (counts);
    EXPECT_GT (counts.count ("gain-reduction meter") > 0 ? counts.at ("gain-reduction meter") : 0, 0) << describe (counts);

    EXPECT_TRUE (windowShowsTheEditorPaintedAnew ("after-steady-tone"));
}

// The history scrolls from its kept picture, in which each tick draws only what came in. After
// programme material, at the first size and at the largest (where a step of the history is not a
// whole number of pixels either), the window shows what painting the editor anew shows.
TEST_F (RepaintTest, AScrolledHistoryShowsWhatPaintingAnewShows)
{
    ASSERT_TRUE (recorder->isRecording()) << "no X display with the DAMAGE extension";

    playProgramme();
    drawnDuring (3000);
    EXPECT_TRUE (windowShowsTheEditorPaintedAnew ("after-programme"));

    window->setTopLeftPosition (10, 10);
    editor->setSize (1898, 806);
    playProgramme();

    for (const auto& [timer, interval] : displayTimers())
        timer->startTimer (interval);

    drawnDuring (3000);
    EXPECT_TRUE (windowShowsTheEditorPaintedAnew ("after-programme-largest"));
}

// Another window over part of the history while it scrolls: once the other window has gone, the
// area it exposed is painted and nothing stale is left.
TEST_F (RepaintTest, AHistoryScrollingOutFromUnderAnotherWindowIsPainted)
{
    ASSERT_TRUE (recorder->isRecording()) << "no X display with the DAMAGE extension";

    playProgramme();
    drawnDuring (6000);

    // Over the right half of the history, which by now shows the programme, and beyond.
    auto& graph = Access::graph (*editor);
    const auto graphOnScreen = graph.getScreenBounds();

    struct Cover : juce::Component
    {
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::magenta); }
    } cover;

    cover.setOpaque (true);
    cover.setBounds (graphOnScreen.withTrimmedLeft (graphOnScreen.getWidth() * 35 / 100).withTrimmedTop (graphOnScreen.getHeight() / 4).withHeight (graphOnScreen.getHeight() / 2));
    cover.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    cover.setAlwaysOnTop (true);
    cover.setVisible (true);
    cover.toFront (false);

    drawnDuring (2500);
    cover.removeFromDesktop();
    drawnDuring (300);

    EXPECT_TRUE (windowShowsTheEditorPaintedAnew ("after-cover"));
}
