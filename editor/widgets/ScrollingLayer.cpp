#include "ScrollingLayer.h"

#include <algorithm>
#include <cmath>

namespace varnok
{
namespace
{
    juce::int64 floorDiv (juce::int64 a, juce::int64 b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

    // Calls piece (columns, tapeStart) for each run of tape columns first..last that lies in one
    // turn of a ring of the given width: the run's columns in the ring, and its first tape column.
    template <typename Piece>
    void forEachRingPiece (juce::int64 first, juce::int64 last, int width, int height, Piece&& piece)
    {
        for (auto u = first; u < last;)
        {
            // Tape column u lives in the ring at u mod width.
            const auto ringStart = floorDiv (u, width) * width;
            const auto end = std::min (last, ringStart + width);
            piece (juce::Rectangle<int> ((int) (u - ringStart), 0, (int) (end - u), height), u);
            u = end;
        }
    }

    bool sameGeometry (const ScrollingLayer::Geometry& a, const ScrollingLayer::Geometry& b)
    {
        return a.mapping.sameGrid (b.mapping) && a.clip == b.clip && juce::exactlyEqual (a.step, b.step) && a.opaque == b.opaque;
    }
} // namespace

double ScrollingLayer::shiftAt (juce::int64 position) const noexcept
{
    return anchorShift - (double) (position - anchorPosition) * deviceStep;
}

juce::int64 ScrollingLayer::wholeShiftAt (juce::int64 position) const noexcept
{
    return (juce::int64) std::floor (shiftAt (position) + 0.5);
}

juce::Point<int> ScrollingLayer::movedSinceBuilt (const DeviceMapping& mapping) const noexcept
{
    // The device's whole-pixel origin may differ from the one built for; the fraction does not.
    return (mapping.offset - built.mapping.offset).roundToInt();
}

void ScrollingLayer::rebuild (const Geometry& geometry, juce::int64 position)
{
    built = geometry;
    deviceClip = geometry.mapping.deviceArea (geometry.clip.toFloat());
    deviceStep = (double) geometry.step * (double) geometry.mapping.scale;

    // Room for the columns shown and those that one position brings in; more only saves nothing.
    const auto width = deviceClip.getWidth() + (int) std::ceil (deviceStep) + 2;
    image = juce::Image (geometry.opaque ? juce::Image::RGB : juce::Image::ARGB, juce::jmax (1, width), juce::jmax (1, deviceClip.getHeight()), true, juce::SoftwareImageType());

    // At the anchor the tape's column 0 is the first column shown, exactly in place.
    anchorPosition = position;
    anchorShift = (double) deviceClip.getX();
    settledEnd = 0;
    lastPosition = position;
}

void ScrollingLayer::renderColumns (juce::int64 first, juce::int64 last, juce::int64 position, const Renderer& render)
{
    const auto& mapping = built.mapping;
    const auto shift = shiftAt (position);

    forEachRingPiece (first, last, image.getWidth(), image.getHeight(), [&] (juce::Rectangle<int> columns, juce::int64 tapeStart)
                      {
                          // An opaque renderer paints every pixel of its columns itself.
                          if (! built.opaque)
                              image.clear (columns);

                          juce::Graphics g (image);
                          g.reduceClipRegion (columns);

                          const auto ringStart = tapeStart - columns.getX();
                          const auto tx = (double) mapping.offset.x - shift - (double) ringStart;
                          g.addTransform (juce::AffineTransform::scale (mapping.scale)
                                              .translated ((float) tx, mapping.offset.y - (float) deviceClip.getY()));

                          render (g, (float) (((double) columns.getX() - tx) / mapping.scale),
                                  (float) (((double) columns.getRight() - tx) / mapping.scale)); });
}

void ScrollingLayer::draw (juce::Graphics& g, const Geometry& geometry, juce::int64 position, const Renderer& render)
{
    if (! geometry.mapping.isValid() || geometry.clip.isEmpty())
    {
        render (g, (float) geometry.clip.getX(), (float) geometry.clip.getRight());
        return;
    }

    if (! image.isValid() || ! sameGeometry (built, geometry) || position < lastPosition)
        rebuild (geometry, position);

    const auto shift = shiftAt (position);
    const auto wholeShift = wholeShiftAt (position);
    const auto first = (juce::int64) deviceClip.getX() - wholeShift;
    const auto end = (juce::int64) deviceClip.getRight() - wholeShift;

    renderColumns (std::max (settledEnd, first), end, position, render);

    const auto& mapping = built.mapping;
    const auto settled = (juce::int64) std::floor ((double) mapping.scale * geometry.settledRight + mapping.offset.x - shift);
    settledEnd = std::clamp (settled, settledEnd, end);
    lastPosition = position;

    const auto moved = movedSinceBuilt (geometry.mapping);

    forEachRingPiece (first, end, image.getWidth(), image.getHeight(), [&] (juce::Rectangle<int> columns, juce::int64 tapeStart)
                      { drawOnDevicePixels (g, geometry.mapping, image.getClippedImage (columns), juce::Point<int> ((int) (tapeStart + wholeShift), deviceClip.getY()) + moved); });
}
} // namespace varnok
