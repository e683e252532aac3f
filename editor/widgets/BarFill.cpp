#include "BarFill.h"

#include <cmath>

namespace varnok
{
void BarFill::draw (juce::Graphics& g, const DeviceMapping& mapping, juce::Rectangle<float> bar, float top, float cornerSize,
                    const Painter& paint)
{
    // A rounded rectangle's corners are at most half its width and height: a lit part lower than
    // two corners has corners of its own at the bottom too, unlike the whole bar.
    const auto corner = juce::jmin (cornerSize, bar.getWidth() * 0.5f);

    if (! mapping.isValid() || bar.getBottom() - top < 2.0f * corner)
    {
        paint (g, top);
        return;
    }

    const auto device = mapping.deviceArea (bar);
    const auto deviceRow = [&mapping] (float y) { return y * mapping.scale + mapping.offset.y; };
    const auto topRow = (int) std::floor (deviceRow (top));
    const auto wholeFrom = juce::jlimit (topRow, device.getBottom(), (int) std::ceil (deviceRow (top + corner)));

    wholeBar.drawWithin (g, mapping, bar, false, [&] (juce::Graphics& lg) { paint (lg, bar.getY()); },
                         device.withTop (wholeFrom));

    const auto rounded = device.withTop (topRow).withBottom (wholeFrom);

    if (rounded.isEmpty() || ! mapping.clipArea (g).intersects (rounded))
        return;

    if (topPixels.getWidth() < rounded.getWidth() || topPixels.getHeight() < rounded.getHeight())
        topPixels = juce::Image (juce::Image::ARGB, rounded.getWidth(), rounded.getHeight(), false, juce::SoftwareImageType());

    auto piece = topPixels.getClippedImage (rounded.withZeroOrigin());
    piece.clear (piece.getBounds());

    {
        juce::Graphics pg (piece);
        pg.addTransform (mapping.localToDevice().translated (-rounded.getPosition().toFloat()));
        paint (pg, top);
    }

    drawOnDevicePixels (g, mapping, piece, rounded.getPosition());
}
} // namespace varnok
