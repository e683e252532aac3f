#pragma once

#include "CachedLayer.h"

#include <functional>

namespace varnok
{
// A meter bar lit from a level down to its bottom, the lit part's top rounded. Below the rounding
// the lit part is the whole bar lit, which a layer keeps; only the top, down to the first whole
// device row below the rounding, is drawn anew each time. The two meet on whole device pixels, so
// the result is the lit part drawn directly, within rounding of the blending.
class BarFill
{
public:
    // Paints the bar lit from `top` to its bottom as a rounded rectangle of the given corner size.
    using Painter = std::function<void (juce::Graphics&, float top)>;

    void draw (juce::Graphics& g, const DeviceMapping& mapping, juce::Rectangle<float> bar, float top, float cornerSize,
               const Painter& paint);

private:
    CachedLayer wholeBar;
    juce::Image topPixels; // the rounded top, drawn on its own
};
} // namespace varnok
