#pragma once

#include "CachedLayer.h"
#include "ScrollingLayer.h"
#include "processor/MeterSource.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <optional>

class VarnokCompAudioProcessor;

// The editor's large display: a scrolling history of input, output and gain reduction on the left
// and the static transfer curve of the current settings with the live operating point on the
// right. Polls the processor on its own 33 ms timer and repaints only what moved: the history
// while its picture changes, the curve pane while the operating point moves, everything when the
// settings change. Panes, scales and the curve are kept in a cached layer, the history in
// scrolling layers that only draw the entries that came in. Given a backdrop colour it is opaque.
class CompGraph : public juce::Component,
                  public juce::Timer
{
public:
    explicit CompGraph (VarnokCompAudioProcessor& processor);
    ~CompGraph() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;
    void colourChanged() override;

    static constexpr int historyLength = 320;
    static constexpr int timerIntervalMs = 33;
    static constexpr float historyFloorDb = -60.0f;
    static constexpr float grFloorDb = -24.0f;
    static constexpr int curvePoints = 161;

protected:
    // Protected so that tests can check the rings and the panes.
    VarnokCompAudioProcessor& processor;
    // The settings' raw values, looked up once (null for those this edition does not create).
    const std::atomic<float>* const threshValue;
    const std::atomic<float>* const ratioValue;
    const std::atomic<float>* const kneeValue;
    const std::atomic<float>* const mixValue;
    std::array<float, historyLength> inputHistoryDb;
    std::array<float, historyLength> outputHistoryDb;
    std::array<float, historyLength> grHistoryDb;
    int writeIndex = 0;
    juce::Rectangle<float> historyArea;
    juce::Rectangle<float> curveArea;

    // Entry i of a ring in time order: 0 the oldest, historyLength - 1 the newest.
    float historyValue (const std::array<float, historyLength>& ring, int i) const;

private:
    // The values the transfer curve and the threshold line are drawn from.
    struct CurveSettings
    {
        float thresh = 0.0f, ratio = 0.0f, knee = 0.0f, makeup = 0.0f, mix = 0.0f;
        bool operator== (const CurveSettings& other) const noexcept;
    };

    float peakDb (MeterSource::Stage stage, float floorDb) const;
    // A raw parameter value, or the fallback when the parameter does not exist.
    static float getParameterValue (const std::atomic<float>* value, float fallback);
    CurveSettings readCurveSettings() const;
    juce::Rectangle<float> historyPlot() const;
    juce::Rectangle<int> historyClip() const; // the plot in whole pixels, where the history is drawn
    // The rows of the history that the dashed threshold line reaches, in whole pixels.
    juce::Rectangle<int> thresholdRows (const CurveSettings& settings) const;
    juce::Rectangle<float> legendRow() const;
    juce::Rectangle<float> curvePlot() const;
    // Input and output level of the operating point: as sampled by the last tick, or as they are
    // now before the first tick.
    juce::Point<float> operatingPointLevels() const;
    // The point's halo in local coordinates; empty in silence.
    juce::Rectangle<float> operatingPointArea (juce::Point<float> levels) const;

    static void drawPane (juce::Graphics& g, juce::Rectangle<float> pane);
    static void drawLegendItem (juce::Graphics& g, juce::Rectangle<float>& row, juce::Colour swatch,
                                const juce::String& text, float textWidth);
    void paintBackground (juce::Graphics& g, const CurveSettings& settings);
    void drawHistoryScale (juce::Graphics& g);
    void drawHistory (juce::Graphics& g, const varnok::DeviceMapping& mapping, const CurveSettings& settings);
    // A path through a ring's entries; an area when closed along the given row.
    juce::Path historyPath (const std::array<float, historyLength>& ring, juce::Range<int> entries, juce::Rectangle<float> plot,
                            float (*toY) (float, juce::Rectangle<float>), std::optional<float> closeAlongY) const;
    void drawLevels (juce::Graphics& g, float left, float right);
    void drawReduction (juce::Graphics& g, float left, float right);
    void drawTransferCurve (juce::Graphics& g, const CurveSettings& settings);
    void drawOperatingPoint (juce::Graphics& g, const varnok::DeviceMapping& mapping);
    void noteNewEntries (float input, float output, float reduction);
    void noteReachedRows();
    void repaintMovingRows();
    bool onlyPointAreasDirty (juce::Graphics& g, juce::Rectangle<int> piece) const;

    static float historyX (int i, juce::Rectangle<float> plot);
    static float historyLevelY (float db, juce::Rectangle<float> plot);
    static float historyGrY (float gr, juce::Rectangle<float> plot);
    static float curveX (float db, juce::Rectangle<float> plot);
    static float curveY (float db, juce::Rectangle<float> plot);

    // Ticks so far; the history's picture is at this position.
    juce::int64 ticks = 0;
    // For each ring (input, output, gain reduction), how many of the newest entries lie within a
    // ten-thousandth of a decibel of the value that began the run, counted up to one more than the
    // ring: the picture only stays as it is while every ring holds one value throughout. (A
    // release tail creeps towards 0 dB for a long time in steps that move nothing on screen: a
    // ten-thousandth of a decibel is a thousandth of a pixel even at the largest size.)
    struct SteadyRun
    {
        float value;
        int length;
    };

    static constexpr float steadyToleranceDb = 1.0e-4f;
    std::array<SteadyRun, 3> steadyRuns { SteadyRun { historyFloorDb, historyLength }, SteadyRun { historyFloorDb, historyLength },
                                          SteadyRun { 0.0f, historyLength } };

    // The rows of the history that the entries' areas and lines reached at each of the last few
    // ticks, levels and gain reduction apart, in local coordinates. Every other row of the picture
    // is one colour from end to end, and stays so while the history moves: only these rows are
    // repainted. The ticks kept cover the entries that left the history but whose lines still
    // reach into its first columns.
    struct ReachedRows
    {
        juce::Range<float> levels, reduction;
    };

    static constexpr int reachedRowsKept = 8;
    std::array<ReachedRows, reachedRowsKept> reachedRows;
    int reachedRowsCount = 0; // ticks recorded since the plot last changed, up to reachedRowsKept

    CurveSettings requestedSettings, layerSettings;
    juce::Point<float> sampledLevels { historyFloorDb, historyFloorDb };
    // What the last tick asked to repaint for the operating point, and how far around them the
    // background is copied again.
    juce::Array<juce::Rectangle<int>> pointRepaintAreas;
    static constexpr int pointAreaMargin = 2;

    varnok::CachedLayer backgroundLayer, thresholdLayer, legendLayer, frameLayer;
    varnok::ScrollingLayer pictureLayer, levelStrip, reductionStrip;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CompGraph)
};
