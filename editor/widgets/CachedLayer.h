#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

namespace varnok
{
// Colour ID of the opaque colour that a display widget stands on. A widget that knows it paints
// its corners and gaps in it, covers its bounds and says so (setOpaque), so that what lies
// behind it is not painted again under each of its repaints.
constexpr int backdropColourId = 0x1b0b001;

// Whether the component has been given an opaque backdrop colour.
bool hasOpaqueBackdrop (const juce::Component& component);

// Where a component's own coordinates land on the pixels of the device that a paint call draws
// on: device = local x scale + offset. Only the offset's fraction is known for certain (the
// device's whole-pixel origin depends on the region being painted), and only that fraction
// decides how an edge falls on the pixels.
struct DeviceMapping
{
    float scale = 0.0f;
    juce::Point<float> offset;

    // False when the component is drawn rotated, stretched or onto a vector device: then nothing
    // can be kept in device pixels and everything is drawn directly.
    bool isValid() const noexcept { return scale > 0.0f; }

    // Same scale and the same fraction of a pixel in both directions.
    bool sameGrid (const DeviceMapping& other) const noexcept;

    juce::AffineTransform localToDevice() const noexcept;

    // The device pixels that an area given in local coordinates touches.
    juce::Rectangle<int> deviceArea (juce::Rectangle<float> local) const noexcept;

    // The device pixels that the context's clip region may touch.
    juce::Rectangle<int> clipArea (juce::Graphics& g) const;

    // The transform that puts an image's pixel (0, 0) on the device pixel given, from local coordinates.
    juce::AffineTransform imageOnDevicePixel (juce::Point<int> devicePixel) const noexcept;
};

// The mapping for a component painted through this context. The offset is taken from the
// component's place below its top-level component, where painting starts on whole pixels.
DeviceMapping deviceMappingFor (const juce::Component& component, juce::Graphics& g);

// True when the context's clip region reaches any pixel of the area (local coordinates). Unlike
// Graphics::clipRegionIntersects, which under a scaling transform only compares the clip's
// outline, so that a repaint of two small places reaches everything between them.
bool clipReaches (juce::Graphics& g, juce::Rectangle<int> area);

// Copies an image onto whole device pixels, pixel for pixel (no resampling); given device pixels
// to stay within, only the part of the image that lands there.
void drawOnDevicePixels (juce::Graphics& g, const DeviceMapping& mapping, const juce::Image& image, juce::Point<int> devicePixel,
                         std::optional<juce::Rectangle<int>> within = std::nullopt);

//==============================================================================
// What a component draws that does not change from one frame to the next, rendered once into an
// image at the device's resolution and pixel phase and copied onto the device afterwards. The
// copy covers exactly the pixels the drawing would have touched, so the result is the drawing
// itself; an opaque layer is the same to the bit, a translucent one within rounding of the
// blending. Rendered again when the mapping changes or when invalidated.
class CachedLayer
{
public:
    using Renderer = std::function<void (juce::Graphics&)>;

    // Draws the layer over `area` (local coordinates), rendering it first if needed. An opaque
    // layer must paint every pixel of the area itself.
    void draw (juce::Graphics& g, const DeviceMapping& mapping, juce::Rectangle<float> area, bool opaque, const Renderer& render);
    // Draws only the layer's pixels that land on the given device pixels (in the mapping's device
    // coordinates). The mapping must be valid.
    void drawWithin (juce::Graphics& g, const DeviceMapping& mapping, juce::Rectangle<float> area, bool opaque, const Renderer& render,
                     juce::Rectangle<int> devicePixels);

    void invalidate() noexcept { image = {}; }
    bool isValid() const noexcept { return image.isValid(); }

private:
    void renderIfNeeded (const DeviceMapping& mapping, juce::Rectangle<float> area, bool opaque, const Renderer& render);
    void copyOnto (juce::Graphics& g, const DeviceMapping& mapping, std::optional<juce::Rectangle<int>> within) const;

    juce::Image image;
    DeviceMapping renderedMapping;
    juce::Rectangle<float> renderedArea;
    juce::Rectangle<int> deviceArea;
};
} // namespace varnok
