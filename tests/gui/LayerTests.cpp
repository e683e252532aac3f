#include "GuiTestSupport.h"

#include "editor/widgets/BarFill.h"
#include "editor/widgets/CachedLayer.h"
#include "editor/widgets/ScrollingLayer.h"

#include <functional>
#include <memory>
#include <optional>

namespace
{
// A picture with many antialiased edges at fractional places: any error in where a cached copy
// lands, or in the pixel phase it was rendered at, changes pixels.
void drawPicture (juce::Graphics& g, juce::Rectangle<float> bounds, bool withBackdrop)
{
    if (withBackdrop)
        g.fillAll (juce::Colour (0xff0c0f16));

    g.setColour (juce::Colour (0xff161b26));
    g.fillRoundedRectangle (bounds.reduced (0.5f), 6.0f);
    g.setColour (juce::Colour (0xff4a90e2));
    g.drawEllipse (bounds.reduced (11.3f, 9.7f), 1.7f);
    g.setColour (juce::Colour (0x80e0a13a));
    g.fillRect (juce::Rectangle<float> (13.25f, 17.6f, 41.3f, 0.8f));
    g.drawLine (3.3f, bounds.getBottom() - 4.1f, bounds.getRight() - 2.2f, 5.7f, 1.3f);
    g.setColour (juce::Colours::white);
    g.setFont (juce::FontOptions (9.0f, juce::Font::plain));
    g.drawText ("-12.5", juce::Rectangle<float> (20.4f, 40.2f, 50.0f, 12.0f), juce::Justification::centred, true);
}

// The picture drawn directly, or through a cached layer.
struct Drawing : juce::Component
{
    explicit Drawing (bool useLayer, bool opaqueLayer = true) : cached (useLayer), opaque (opaqueLayer) {}

    void paint (juce::Graphics& g) override
    {
        const auto bounds = getLocalBounds().toFloat();
        const auto draw = [bounds, this] (juce::Graphics& lg) { drawPicture (lg, bounds, opaque); };

        if (cached)
            layer.draw (g, varnok::deviceMappingFor (*this, g), bounds, opaque, draw);
        else
            draw (g);
    }

    const bool cached, opaque;
    varnok::CachedLayer layer;
};

// A parent scaled like the editor's design canvas, inside a top-level component; the whole is
// rendered with an optional extra device scale (a window on a high-density display).
struct Scene
{
    Scene (std::unique_ptr<Drawing> d, float canvasScale, juce::Point<int> childPosition)
        : drawing (std::move (d))
    {
        top.setSize (420, 300);
        top.addAndMakeVisible (canvas);
        canvas.setBounds (0, 0, 800, 600);
        canvas.setTransform (juce::AffineTransform::scale (canvasScale));
        canvas.addAndMakeVisible (*drawing);
        drawing->setBounds (childPosition.x, childPosition.y, 150, 90);
    }

    juce::Image render (float deviceScale, juce::Rectangle<int> clip = {})
    {
        if (image.isNull())
            image = juce::Image (juce::Image::ARGB, juce::roundToInt (420 * deviceScale), juce::roundToInt (300 * deviceScale),
                                 true, juce::SoftwareImageType());

        juce::Graphics g (image);

        if (! clip.isEmpty())
            g.reduceClipRegion (clip);

        g.fillAll (juce::Colours::magenta);
        g.addTransform (juce::AffineTransform::scale (deviceScale));
        top.paintEntireComponent (g, true);
        return image;
    }

    juce::Component top, canvas;
    std::unique_ptr<Drawing> drawing;
    juce::Image image;
};

using guitest::withinNoise;

struct Placement
{
    float canvasScale, deviceScale;
    juce::Point<int> childPosition;
};

// The editor's scales (half, first size, design, largest) and a window on a 1.5x display, with
// child positions that fall between device pixels.
const Placement placements[] = {
    { 0.5f, 1.0f, { 37, 23 } },   { 0.85f, 1.0f, { 1366 / 5, 50 } }, { 0.85f, 1.0f, { 10, 51 } }, { 1.0f, 1.0f, { 31, 17 } },
    { 1.3f, 1.0f, { 29, 41 } },   { 0.85f, 1.5f, { 33, 29 } },       { 0.6849f, 1.0f, { 77, 13 } },
};

TEST (CachedLayerTest, ALayerIsTheDrawingItselfAtEveryScaleAndPixelPhase)
{
    for (const auto opaque : { true, false })
    {
        for (const auto& p : placements)
        {
            Scene direct (std::make_unique<Drawing> (false, opaque), p.canvasScale, p.childPosition);
            Scene cached (std::make_unique<Drawing> (true, opaque), p.canvasScale, p.childPosition);
            const auto expected = direct.render (p.deviceScale).createCopy();
            const auto where = juce::String (p.canvasScale) + " x " + juce::String (p.deviceScale) + (opaque ? " opaque" : " translucent");

            EXPECT_TRUE (withinNoise (cached.render (p.deviceScale), expected)) << where;
            // Copied once more from the kept image.
            EXPECT_TRUE (cached.drawing->layer.isValid()) << where;
            EXPECT_TRUE (withinNoise (cached.render (p.deviceScale), expected)) << where;
        }
    }
}

TEST (CachedLayerTest, APartialRepaintPutsBackExactlyThePixelsOfTheFullPaint)
{
    const Placement p { 0.85f, 1.0f, { 1366 / 5, 50 } };
    Scene scene (std::make_unique<Drawing> (true), p.canvasScale, p.childPosition);
    const auto full = scene.render (1.0f).createCopy();

    // Spoil the image, then repaint small areas across the drawing's edges, as a window would.
    const juce::Rectangle<int> areas[] = { { 230, 40, 20, 15 }, { 300, 60, 7, 40 }, { 240, 100, 150, 3 } };

    for (const auto& area : areas)
    {
        {
            juce::Graphics g (scene.image);
            g.setColour (juce::Colours::yellow);
            g.fillRect (area);
        }

        scene.render (1.0f, area);
        EXPECT_TRUE (withinNoise (scene.image, full, 0)) << area.toString();
    }
}

TEST (CachedLayerTest, ARotatedOrStretchedComponentIsDrawnDirectly)
{
    for (const auto& transform : { juce::AffineTransform::rotation (0.3f), juce::AffineTransform::scale (1.0f, 0.7f) })
    {
        Scene direct (std::make_unique<Drawing> (false), 1.0f, { 40, 40 });
        Scene cached (std::make_unique<Drawing> (true), 1.0f, { 40, 40 });
        direct.canvas.setTransform (transform);
        cached.canvas.setTransform (transform);

        EXPECT_TRUE (withinNoise (cached.render (1.0f), direct.render (1.0f), 0));
        EXPECT_FALSE (cached.drawing->layer.isValid());
    }
}

// Under the editor's scales the clip's outline is not the clip: a place between two repainted
// places is not reached, one that touches either is.
TEST (ClipReachTest, OnlyWhatTheClipRegionCoversIsReached)
{
    juce::Image image (juce::Image::ARGB, 400, 300, true, juce::SoftwareImageType());

    for (const auto scale : { 1.0f, 0.85f, 1.3f })
    {
        juce::RectangleList<int> region;
        region.add ({ 10, 10, 20, 20 });
        region.add ({ 200, 150, 20, 20 });
        juce::LowLevelGraphicsSoftwareRenderer context (image, {}, region);
        juce::Graphics g (context);
        g.addTransform (juce::AffineTransform::scale (scale));

        const auto local = [scale] (juce::Rectangle<int> device) { return (device.toFloat() / scale).getSmallestIntegerContainer(); };

        EXPECT_FALSE (varnok::clipReaches (g, local ({ 60, 60, 40, 40 }))) << scale;
        EXPECT_TRUE (varnok::clipReaches (g, local ({ 25, 25, 10, 10 }))) << scale;
        EXPECT_TRUE (varnok::clipReaches (g, local ({ 210, 100, 5, 60 }))) << scale;
        EXPECT_FALSE (varnok::clipReaches (g, local ({ 250, 10, 40, 40 }))) << scale;
    }
}

//==============================================================================
// A meter bar lit by a gradient from a level down, over its well, drawn directly or through a
// bar fill that keeps the whole lit bar.
struct LitBar : Drawing
{
    explicit LitBar (bool useFill) : Drawing (useFill) {}

    inline static const juce::Rectangle<float> bar { 23.3f, 4.6f, 9.7f, 80.2f };

    static void paintLit (juce::Graphics& g, float top)
    {
        juce::ColourGradient gradient (juce::Colour (0xff4fbf6b), bar.getX(), bar.getBottom(), juce::Colour (0xffe5484d), bar.getX(), bar.getY(), false);
        gradient.addColour (0.78, juce::Colour (0xffe0a13a));
        g.setGradientFill (gradient);
        g.fillRoundedRectangle (bar.getX(), top, bar.getWidth(), juce::jmax (bar.getBottom() - top, 0.0f), 2.0f);
    }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colour (0xff161b26));
        g.setColour (juce::Colour (0xff0a0d13));
        g.fillRoundedRectangle (bar, 2.0f);

        if (cached)
            fill.draw (g, varnok::deviceMappingFor (*this, g), bar, top, 2.0f, paintLit);
        else
            paintLit (g, top);
    }

    float top = 0.0f;
    varnok::BarFill fill;
};

// The lit part from the kept bar and its top drawn anew is the lit part drawn directly, at every
// scale and pixel phase, for tops anywhere in the bar (one kept bar serving them all), down to
// tops so low that the lit part has corners of its own at the bottom.
TEST (BarFillTest, ALitPartIsTheBarLitDirectlyAtEveryScaleAndLevel)
{
    const auto bar = LitBar::bar;
    const float tops[] = { bar.getY(), bar.getY() + 0.3f, 20.45f, 41.7f, 63.01f, bar.getBottom() - 4.1f,
                           bar.getBottom() - 3.0f, bar.getBottom() - 0.2f };

    for (const auto& p : placements)
    {
        Scene direct (std::make_unique<LitBar> (false), p.canvasScale, p.childPosition);
        Scene cached (std::make_unique<LitBar> (true), p.canvasScale, p.childPosition);

        for (const auto top : tops)
        {
            static_cast<LitBar&> (*direct.drawing).top = top;
            static_cast<LitBar&> (*cached.drawing).top = top;
            const auto expected = direct.render (p.deviceScale).createCopy();

            EXPECT_TRUE (withinNoise (cached.render (p.deviceScale), expected, 2))
                << p.canvasScale << " x " << p.deviceScale << ", top " << top;
        }
    }
}

//==============================================================================
// A history-like picture: an area under a line through one value per position, and the line,
// scrolling left by a fixed step per position.
struct Scroller : juce::Component
{
    explicit Scroller (bool useLayer) : cached (useLayer) {}

    static constexpr int count = 60;

    float value (int i) const { return (float) ((position + i) * 37 % 23) * 3.0f + 6.0f; }
    float x (int i) const { return (float) i * step + 4.0f; }

    void drawPart (juce::Graphics& g, float left, float right) const
    {
        g.fillAll (juce::Colour (0xff10141d));
        const auto first = juce::jlimit (0, count - 1, (int) ((left - 4.0f) / step) - 3);
        const auto last = juce::jlimit (0, count - 1, (int) ((right - 4.0f) / step) + 3);

        juce::Path area;
        area.startNewSubPath (x (first), (float) getHeight());

        for (int i = first; i <= last; ++i)
            area.lineTo (x (i), value (i));

        juce::Path line;
        line.startNewSubPath (x (first), value (first));

        for (int i = first + 1; i <= last; ++i)
            line.lineTo (x (i), value (i));

        area.lineTo (x (last), (float) getHeight());
        area.closeSubPath();
        g.setColour (juce::Colour (0x614fbf6b));
        g.fillPath (area);

        // Mitred joints reach up to three widths past their entry: the newest entries' picture
        // changes when the next one comes in.
        g.setColour (juce::Colour (0xff6cc983));
        g.strokePath (line, juce::PathStrokeType (3.0f));
    }

    void paint (juce::Graphics& g) override
    {
        const auto clip = getLocalBounds().reduced (4, 0);
        g.reduceClipRegion (clip);

        if (! cached)
        {
            drawPart (g, (float) clip.getX(), (float) clip.getRight());
            return;
        }

        varnok::ScrollingLayer::Geometry geometry;
        geometry.mapping = varnok::deviceMappingFor (*this, g);
        geometry.clip = clip;
        geometry.step = step;
        geometry.settledRight = x (count - 1) - 12.0f;
        geometry.opaque = true;
        layer.draw (g, geometry, position, [this] (juce::Graphics& lg, float l, float r) { drawPart (lg, l, r); });
    }

    const bool cached;
    float step = 4.0f;
    juce::int64 position = 0;
    varnok::ScrollingLayer layer;
};

TEST (ScrollingLayerTest, ScrollsToThePictureDrawnAnewWhenItsStepIsWholePixels)
{
    // 4 local pixels a position at scales 1 and 0.5 (2 device pixels), advanced by one, two or
    // five positions between paints, far past the ring's width.
    for (const auto scale : { 1.0f, 0.5f })
    {
        Scroller direct (false), cached (true);

        for (auto* s : { &direct, &cached })
            s->setSize (4 + Scroller::count * 4, 80);

        juce::Image expected (juce::Image::ARGB, 260, 80, true, juce::SoftwareImageType());
        juce::Image actual (juce::Image::ARGB, 260, 80, true, juce::SoftwareImageType());
        const int advances[] = { 1, 1, 2, 5, 1, 3 };

        for (int round = 0; round < 60; ++round)
        {
            const auto advance = advances[round % 6];
            direct.position += advance;
            cached.position += advance;

            for (auto [s, image] : { std::pair { &direct, &expected }, std::pair { &cached, &actual } })
            {
                juce::Graphics g (*image);
                g.addTransform (juce::AffineTransform::scale (scale));
                s->paintEntireComponent (g, true);
            }

            // At the left edge the layer still shows the line coming from entries that have left,
            // where drawing anew starts it at the oldest entry: that strip is left out.
            const auto edge = juce::roundToInt (16.0f * scale);
            ASSERT_TRUE (withinNoise (actual.getClippedImage (actual.getBounds().withTrimmedLeft (edge)),
                                      expected.getClippedImage (expected.getBounds().withTrimmedLeft (edge)), 0))
                << "scale " << scale << ", position " << cached.position;
        }
    }
}

TEST (ScrollingLayerTest, AChangedSizeOrAStepBackRebuildsThePicture)
{
    Scroller direct (false), cached (true);
    juce::Image expected (juce::Image::ARGB, 300, 80, true, juce::SoftwareImageType());
    juce::Image actual (juce::Image::ARGB, 300, 80, true, juce::SoftwareImageType());

    const auto paintBoth = [&]
    {
        for (auto [s, image] : { std::pair { &direct, &expected }, std::pair { &cached, &actual } })
        {
            juce::Graphics g (*image);
            g.fillAll (juce::Colours::black);
            s->paintEntireComponent (g, true);
        }
    };

    for (auto* s : { &direct, &cached })
        s->setSize (244, 80);

    paintBoth();

    for (auto* s : { &direct, &cached })
    {
        s->setSize (244, 60);
        s->position = 7;
    }

    paintBoth();
    EXPECT_TRUE (withinNoise (actual, expected, 0));

    for (auto* s : { &direct, &cached })
        s->position = 3;

    paintBoth();
    EXPECT_TRUE (withinNoise (actual, expected, 0));
}
} // namespace
