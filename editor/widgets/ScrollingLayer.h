#pragma once

#include "CachedLayer.h"

#include <functional>

namespace varnok
{
// A picture that moves to the left by a fixed step each time its position advances, such as a
// level history, kept in device pixels: a ring of columns in which only the columns that came in
// since the last draw are rendered, copied to the device at the nearest whole pixel. Columns are
// rendered in one fixed grid, so the picture never shows seams; it only sits up to half a device
// pixel off the place that drawing it anew would give when the step is not a whole number of
// pixels. Rebuilt when the mapping, the area or the step change.
class ScrollingLayer
{
public:
    // Renders part of the picture as it is at the current position: the context maps local
    // coordinates onto the layer and is clipped to the columns being rendered, which span
    // localLeft..localRight. Everything outside the columns is ignored, so a renderer may draw
    // only what reaches them.
    using Renderer = std::function<void (juce::Graphics& g, float localLeft, float localRight)>;

    struct Geometry
    {
        DeviceMapping mapping;
        juce::Rectangle<int> clip; // where the picture shows, in local coordinates
        float step = 0.0f; // how far the picture moves per position, in local coordinates
        float settledRight = 0.0f; // left of this local x nothing changes at later positions
        bool opaque = false; // the renderer paints every pixel of its columns
    };

    // Brings the picture to the given position (which only grows) and draws it.
    void draw (juce::Graphics& g, const Geometry& geometry, juce::int64 position, const Renderer& render);

    void invalidate() noexcept { image = {}; }

private:
    double shiftAt (juce::int64 position) const noexcept;
    juce::int64 wholeShiftAt (juce::int64 position) const noexcept;
    // How far, in whole device pixels, a mapping puts the picture from where it was built.
    juce::Point<int> movedSinceBuilt (const DeviceMapping& mapping) const noexcept;
    void rebuild (const Geometry& geometry, juce::int64 position);
    void renderColumns (juce::int64 first, juce::int64 last, juce::int64 position, const Renderer& render);

    juce::Image image;
    Geometry built;
    juce::Rectangle<int> deviceClip;
    double deviceStep = 0.0;

    // Tape coordinates: a local x at position p lies on tape column
    // scale * x + offset.x - shiftAt (p), with shiftAt (p) = anchorShift - (p - anchorPosition) * deviceStep.
    juce::int64 anchorPosition = 0;
    double anchorShift = 0.0;
    juce::int64 settledEnd = 0; // tape columns before this are final
    juce::int64 lastPosition = 0;
};
} // namespace varnok
