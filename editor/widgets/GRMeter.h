#pragma once

#include "CachedLayer.h"
#include "ReadoutText.h"

#include <juce_gui_basics/juce_gui_basics.h>

class VarnokCompAudioProcessor;

// Gain-reduction meter: one bar hanging from the top on a 0..-24 dB scale, a hold line, a scale
// every 6 dB and a readout. Polls the engine's gain reduction on its own 33 ms timer and repaints
// only the parts of the bar and the readout whose picture changed; title, well and scale are kept
// in a cached layer. Given a backdrop colour it is opaque.
class GRMeter : public juce::Component,
                public juce::Timer
{
public:
    explicit GRMeter (VarnokCompAudioProcessor& processor);
    ~GRMeter() override;

    void paint (juce::Graphics& g) override;
    void timerCallback() override;
    void colourChanged() override;

    static constexpr int timerIntervalMs = 33;
    static constexpr float floorDb = -24.0f;
    static constexpr float returnStepDb = 0.35f;
    static constexpr float holdReturnStepDb = 0.06f;
    static constexpr int holdTicksAfterPeak = 18;

protected:
    // Protected so that tests can follow the ballistics.
    VarnokCompAudioProcessor& processor;
    float displayDb = 0.0f;
    float holdDb = 0.0f;
    int holdTicks = 0;

private:
    struct Layout;

    // What the pictures of the bar and the readout depend on.
    struct Shown
    {
        float fillEnd; // the bar's top when no fill is drawn
        float holdY; // below the bar when no hold line is drawn
        float readout; // the value shown
    };

    Shown shownState (const Layout& layout) const;
    void paintScale (juce::Graphics& g, const Layout& layout);
    void paintReduction (juce::Graphics& g, const varnok::DeviceMapping& mapping, const Layout& layout);

    static float grToY (float db, juce::Rectangle<float> bar);

    varnok::CachedLayer scaleLayer, outlineLayer;
    varnok::ReadoutText readoutText;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GRMeter)
};
