#pragma once

#include "BarFill.h"
#include "CachedLayer.h"
#include "ReadoutText.h"
#include "processor/MeterSource.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

// Peak meter of the main bus before ("IN") and after ("OUT") the compressor, a left and a right bar
// each on a +6..-48 dB scale, with hold lines and a readout of the louder hold per group. Polls the
// source on its own 33 ms timer and repaints only the bars and readouts whose picture changed; the
// scale, wells and captions are kept in a cached layer. Given a backdrop colour it is opaque.
class LevelMeter : public juce::Component,
                   public juce::Timer
{
public:
    explicit LevelMeter (MeterSource& source);
    ~LevelMeter() override;

    void paint (juce::Graphics& g) override;
    void timerCallback() override;
    void colourChanged() override;

    // Readout of one group: the louder of the two values with one decimal, "-inf" at -48 or below.
    static juce::String formatDbReadout (float a, float b);
    // The value a group's readout shows (the louder one), or minus infinity for "-inf".
    static float readoutValue (float a, float b);

    static constexpr int timerIntervalMs = 33;
    static constexpr float silenceDb = -100.0f;
    static constexpr float scaleTopDb = 6.0f;
    static constexpr float scaleBottomDb = -48.0f;

protected:
    // Entries: IN left, IN right, OUT left, OUT right. Protected so that tests can follow the ballistics.
    MeterSource& source;
    std::array<float, 4> levelDb;
    std::array<float, 4> holdDb;

private:
    struct Layout;

    // What the pictures of the bars and readouts depend on.
    struct Shown
    {
        std::array<float, 4> fillTop; // bar bottom when no fill is drawn
        std::array<int, 4> holdRow; // -1 when no hold line is drawn
        std::array<float, 2> readouts; // the value each readout shows; -inf for "-inf"
    };

    Shown shownState (const Layout& layout) const;
    void repaintChanges (const Layout& layout, const Shown& before, const Shown& after);
    void paintScale (juce::Graphics& g, const Layout& layout);
    void paintLevels (juce::Graphics& g, const varnok::DeviceMapping& mapping, const Layout& layout);

    static float gainToDb (float peak);
    static float dbToY (float db, juce::Rectangle<float> r);
    static std::array<juce::Rectangle<float>, 2> splitBarPair (juce::Rectangle<float> group);
    static void drawWell (juce::Graphics& g, juce::Rectangle<float> bar);
    // The bar lit from its level down; the lit part of each bar below its rounded top is kept.
    void drawFill (juce::Graphics& g, const varnok::DeviceMapping& mapping, size_t k, juce::Rectangle<float> bar, float db);
    static void paintLit (juce::Graphics& g, juce::Rectangle<float> bar, float top);

    varnok::CachedLayer scaleLayer;
    std::array<varnok::BarFill, 4> fills;
    std::array<varnok::ReadoutText, 2> readoutTexts;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LevelMeter)
};
