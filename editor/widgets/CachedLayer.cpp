/*
 * Maps component coordinates onto device pixels and caches drawings there. deviceMappingFor
 * derives the scale and offset from the component's place under its top-level component and the
 * context's physical scale. When the drawing is not a uniform, unrotated scale on a raster device,
 * it returns an invalid mapping. CachedLayer renders once into a software image aligned to that
 * pixel grid, then copies it with drawOnDevicePixels, which crops to the clip and places pixels
 * without resampling. The image is rebuilt only when the scale, the offset's pixel fraction or the
 * area changes, or after invalidate.
 */
#include "CachedLayer.h"

#include <cmath>

namespace varnok
{
namespace
{
    // Example: 3.25 gives 0.25, and -0.25 gives 0.75.
    float fraction (float v) { return v - std::floor (v); }
} // namespace

bool hasOpaqueBackdrop (const juce::Component& component)
{
    return component.isColourSpecified (backdropColourId) && component.findColour (backdropColourId).isOpaque();
}

bool DeviceMapping::sameGrid (const DeviceMapping& other) const noexcept
{
    // Exact comparison: any change of scale or pixel phase, however small, means a re-render.
    return juce::exactlyEqual (scale, other.scale) && juce::exactlyEqual (fraction (offset.x), fraction (other.offset.x))
           && juce::exactlyEqual (fraction (offset.y), fraction (other.offset.y));
}

juce::AffineTransform DeviceMapping::localToDevice() const noexcept
{
    return juce::AffineTransform::scale (scale).translated (offset);
}

juce::Rectangle<int> DeviceMapping::deviceArea (juce::Rectangle<float> local) const noexcept
{
    // Example: local x 10.2 to 20.7 at scale 2 lands on 20.4 to 41.4, which covers device pixels
    // 20 to 42.
    return local.transformedBy (localToDevice()).getSmallestIntegerContainer();
}

juce::Rectangle<int> DeviceMapping::clipArea (juce::Graphics& g) const
{
    return deviceArea (g.getClipBounds().toFloat());
}

juce::AffineTransform DeviceMapping::imageOnDevicePixel (juce::Point<int> devicePixel) const noexcept
{
    // The inverse of localToDevice, with image pixels shrunk by 1/scale so that each covers one
    // device pixel.
    return juce::AffineTransform::scale (1.0f / scale).translated ((devicePixel.toFloat() - offset) / scale);
}

DeviceMapping deviceMappingFor (const juce::Component& component, juce::Graphics& g)
{
    auto& context = g.getInternalContext();

    // A vector device has no pixel grid to cache against.
    if (context.isVectorDevice())
        return {};

    // Measured over a long distance: float rounding of single steps would hide a uniform scale.
    constexpr float span = 1024.0f;
    const auto* top = component.getTopLevelComponent();
    const auto origin = top->getLocalPoint (&component, juce::Point<float>());
    const auto alongX = (top->getLocalPoint (&component, juce::Point<float> (span, 0.0f)) - origin) / span;
    const auto alongY = (top->getLocalPoint (&component, juce::Point<float> (0.0f, span)) - origin) / span;
    // Relative to the scale, so small and large scales get the same slack.
    const auto tolerance = 1.0e-4f * std::abs (alongX.x);

    // Rejects mirroring, unequal x and y scales, rotation and shear.
    if (alongX.x <= 0.0f || std::abs (alongX.x - alongY.y) > tolerance || std::abs (alongX.y) > tolerance
        || std::abs (alongY.x) > tolerance)
        return {};

    const auto scale = context.getPhysicalPixelScaleFactor();

    if (! (scale > 0.0f))
        return {};

    // What the context applies beyond the hierarchy (a window's display scale) scales the origin too.
    return { scale, origin * (scale / alongX.x) };
}

bool clipReaches (juce::Graphics& g, juce::Rectangle<int> area)
{
    // The cheap outline test comes first; only a possible hit needs the exact one.
    if (! g.clipRegionIntersects (area))
        return false;

    juce::Graphics::ScopedSaveState state (g);
    // Clipping to the area against the real region shows whether any pixel is left; the saved
    // state undoes the reduction.
    g.reduceClipRegion (area);
    return ! g.isClipEmpty();
}

void drawOnDevicePixels (juce::Graphics& g, const DeviceMapping& mapping, const juce::Image& image, juce::Point<int> devicePixel,
                         std::optional<juce::Rectangle<int>> within)
{
    // The renderer works through every line of the image it is given, clipped or not: give it only
    // what the clip can reach.
    auto visible = mapping.clipArea (g).getIntersection (image.getBounds() + devicePixel);

    if (within.has_value())
        visible = visible.getIntersection (*within);

    if (visible.isEmpty())
        return;

    // With the low quality the renderer puts a transform that only moves by a hair off whole
    // pixels onto the nearest whole pixels and copies; nothing is resampled.
    juce::Graphics::ScopedSaveState state (g);
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    // An opaque colour keeps the image at full opacity, since the context's colour alpha applies
    // to drawn images.
    g.setColour (juce::Colours::black);
    g.drawImageTransformed (image.getClippedImage (visible - devicePixel), mapping.imageOnDevicePixel (visible.getPosition()));
}

//==============================================================================
void CachedLayer::draw (juce::Graphics& g, const DeviceMapping& mapping, juce::Rectangle<float> area, bool opaque, const Renderer& render)
{
    if (! mapping.isValid())
    {
        // Nothing can be kept in device pixels, so the layer draws straight through every time.
        render (g);
        return;
    }

    renderIfNeeded (mapping, area, opaque, render);
    copyOnto (g, mapping, std::nullopt);
}

void CachedLayer::drawWithin (juce::Graphics& g, const DeviceMapping& mapping, juce::Rectangle<float> area, bool opaque,
                              const Renderer& render, juce::Rectangle<int> devicePixels)
{
    jassert (mapping.isValid());
    renderIfNeeded (mapping, area, opaque, render);
    copyOnto (g, mapping, devicePixels);
}

void CachedLayer::copyOnto (juce::Graphics& g, const DeviceMapping& mapping, std::optional<juce::Rectangle<int>> within) const
{
    if (! image.isValid())
        return;

    // The device's whole-pixel origin may differ from the one rendered for; the fraction does not.
    const auto shift = (mapping.offset - renderedMapping.offset).roundToInt();
    drawOnDevicePixels (g, mapping, image, deviceArea.getPosition() + shift, within);
}

void CachedLayer::renderIfNeeded (const DeviceMapping& mapping, juce::Rectangle<float> area, bool opaque, const Renderer& render)
{
    // The image is reused only for the same grid and the same area.
    if (image.isValid() && mapping.sameGrid (renderedMapping) && area == renderedArea)
        return;

    deviceArea = mapping.deviceArea (area);
    renderedMapping = mapping;
    renderedArea = area;

    if (deviceArea.isEmpty())
    {
        // An empty area leaves no image, and copyOnto then draws nothing.
        image = {};
        return;
    }

    // An opaque image is left uncleared because render paints every pixel; a translucent one
    // starts cleared to transparent.
    image = juce::Image (opaque ? juce::Image::RGB : juce::Image::ARGB, deviceArea.getWidth(), deviceArea.getHeight(), ! opaque, juce::SoftwareImageType());
    juce::Graphics imageGraphics (image);
    // The translation puts the device area's top-left corner on image pixel (0, 0).
    imageGraphics.addTransform (mapping.localToDevice().translated (-deviceArea.getPosition().toFloat()));
    render (imageGraphics);
}
} // namespace varnok
