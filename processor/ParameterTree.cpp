#include "ParameterTree.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace varnok
{
namespace
{
const juce::Identifier paramType ("PARAM");
const juce::Identifier idProperty ("id");
const juce::Identifier valueProperty ("value");

// Bounds on what a tree from outside keeps, far above anything we write and far below what would
// take a saved state (the live tree and the snapshot, each text up to 10 bytes a character once
// escaped) beyond XmlInput's bounds on size, attributes per element and distinct names.
constexpr int maxTextLength = 256; // a name, a type or a text, in characters
constexpr int maxOtherRootProperties = 32; // besides the editor's settings
constexpr int maxOtherChildren = 64; // children the plug-in does not apply

// The editor's settings on the root of the live tree (VarnokScaledEditor); they always stay, so
// that a tree restored with the most other root properties still saves and restores unchanged
// once the editor has set them.
const juce::Identifier editorSettings[] = { "updateCheckOff", "updateDismissed" };

bool isShort (const juce::String& text) { return text.length() <= maxTextLength; }
bool isShort (const juce::var& value) { return isShort (value.toString()); }

// JUCE's number reader overflows a signed int on an exponent of ten or more digits. Such a text
// means infinity or zero; this gives that number, or nullopt when the text is harmless.
std::optional<double> runawayExponentValue (const juce::var& value)
{
    if (! value.isString())
        return std::nullopt;

    const auto text = value.toString().trimStart();
    const auto e = text.indexOfAnyOf ("eE");

    if (e < 0)
        return std::nullopt;

    auto exponent = text.substring (e + 1);
    const bool negativeExponent = exponent.startsWithChar ('-');

    if (negativeExponent || exponent.startsWithChar ('+'))
        exponent = exponent.substring (1);

    const auto digits = exponent.initialSectionContainingOnly ("0123456789").trimCharactersAtStart ("0");

    if (digits.length() < 7)
        return std::nullopt;

    const auto mantissa = text.substring (0, e).getDoubleValue();

    if (juce::exactlyEqual (mantissa, 0.0) || negativeExponent)
        return std::copysign (0.0, mantissa);

    return std::copysign (std::numeric_limits<double>::infinity(), mantissa);
}

// Of the children that name a parameter and that the filter takes, keeps only the last one for
// each parameter. Rebuilds the child list in one go: removing children one by one would shift the
// rest each time, quadratic in a tree of many children.
template <typename Filter>
void keepTheLastChildNamingEachParameter (juce::AudioProcessorValueTreeState& state, juce::ValueTree& tree, Filter&& takes)
{
    std::vector<bool> keep ((size_t) tree.getNumChildren(), true);
    juce::StringArray named;
    bool anyDropped = false;

    for (int i = tree.getNumChildren(); --i >= 0;)
    {
        const auto child = tree.getChild (i);

        if (! takes (child))
            continue;

        const auto id = child.getProperty (idProperty).toString();

        if (state.getParameter (id) == nullptr)
            continue;

        if (named.contains (id))
        {
            keep[(size_t) i] = false;
            anyDropped = true;
        }
        else
        {
            named.add (id);
        }
    }

    if (! anyDropped)
        return;

    std::vector<juce::ValueTree> kept;

    for (int i = 0; i < tree.getNumChildren(); ++i)
        if (keep[(size_t) i])
            kept.push_back (tree.getChild (i));

    tree.removeAllChildren (nullptr);

    for (auto& child : kept)
        tree.appendChild (child, nullptr);
}

// The value the parameter state holds once the parameter took it: the parameter snaps and
// normalises it, and the state reads it back through the same conversions.
float restoredValue (juce::RangedAudioParameter& parameter, float value)
{
    const auto roundTrip = [&parameter] (float v) { return parameter.convertFrom0to1 (parameter.convertTo0to1 (v)); };
    return roundTrip (roundTrip (value));
}

// A value that a restore, a save and a restore again keep as it is: the given one when the
// parameter state finds what it holds after a restore equal to it (its flush compares with
// approximatelyEqual, and then leaves the tree alone). Otherwise the state would write what it
// holds, which on a skewed range can lie a few ulps away and move again on the next restore; but
// repeated, the conversions settle within a few passes on a value that maps to itself.
float stableValue (juce::RangedAudioParameter& parameter, float value)
{
    auto settled = restoredValue (parameter, value);

    if (juce::approximatelyEqual (value, settled))
        return value;

    for (int pass = 0; pass < 16 && ! juce::exactlyEqual (restoredValue (parameter, settled), settled); ++pass)
        settled = restoredValue (parameter, settled);

    return settled;
}

// Makes the child's "value" one its parameter can hold (see prepareParameterTree).
void makeValueUsable (juce::RangedAudioParameter& parameter, juce::ValueTree child)
{
    if (const auto runaway = runawayExponentValue (child.getProperty (valueProperty)))
        child.setProperty (valueProperty, *runaway, nullptr);

    const auto* value = child.getPropertyPointer (valueProperty);

    if (value == nullptr || std::isnan ((double) *value))
    {
        child.setProperty (valueProperty, stableValue (parameter, parameter.convertFrom0to1 (parameter.getDefaultValue())), nullptr);
        return;
    }

    // Only a value that is not stable already is replaced, so that a second pass changes nothing;
    // and a text far longer than any number we write, which would travel into every save.
    const auto given = (float) *value;
    const auto held = stableValue (parameter, given);

    if (! juce::exactlyEqual (given, held) || ! isShort (*value))
        child.setProperty (valueProperty, held, nullptr);
}

// The child's "id" and "value" alone, in their order, under the given type.
juce::ValueTree idAndValueOf (const juce::ValueTree& child, const juce::Identifier& type)
{
    juce::ValueTree kept (type);

    for (int i = 0; i < child.getNumProperties(); ++i)
        if (const auto name = child.getPropertyName (i); name == idProperty || name == valueProperty)
            kept.setProperty (name, child.getProperty (name), nullptr);

    return kept;
}

template <typename Filter>
void prepareChildren (juce::AudioProcessorValueTreeState& state, juce::ValueTree& tree, Filter&& takes)
{
    keepTheLastChildNamingEachParameter (state, tree, takes);

    for (auto child : tree)
        if (takes (child))
            if (auto* parameter = state.getParameter (child.getProperty (idProperty).toString()))
                makeValueUsable (*parameter, child);
}
} // namespace

juce::ValueTree keepParameterTreeEssentials (juce::AudioProcessorValueTreeState& state, const juce::ValueTree& tree, ParameterTreeRole role)
{
    const auto live = role == ParameterTreeRole::live;
    juce::ValueTree kept (live || ! isShort (tree.getType().toString()) ? state.state.getType() : tree.getType());
    int others = 0;

    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        const auto name = tree.getPropertyName (i);

        if (! isShort (name.toString()) || ! isShort (tree.getProperty (name)))
            continue;

        const auto isEditorSetting = std::find (std::begin (editorSettings), std::end (editorSettings), name) != std::end (editorSettings);

        if (isEditorSetting || others++ < maxOtherRootProperties)
            kept.setProperty (name, tree.getProperty (name), nullptr);
    }

    others = 0;

    for (const auto& child : tree)
    {
        const auto* id = child.getPropertyPointer (idProperty);

        if (id == nullptr)
            continue;

        // The parameter state links every child naming a parameter; a toggle applies only "PARAM"
        // children. Their values are made usable with the rest of the tree (prepare...Tree).
        if (state.getParameter (id->toString()) != nullptr && (live || child.hasType (paramType)))
            kept.appendChild (idAndValueOf (child, isShort (child.getType().toString()) ? child.getType() : paramType), nullptr);
        else if (others < maxOtherChildren && isShort (child.getType().toString()) && isShort (*id) && isShort (child.getProperty (valueProperty)))
        {
            kept.appendChild (idAndValueOf (child, child.getType()), nullptr);
            ++others;
        }
    }

    return kept;
}

void prepareParameterTree (juce::AudioProcessorValueTreeState& state, juce::ValueTree tree)
{
    // The parameter state links a parameter to the last child that names it, whatever its type,
    // after setting it from each one in turn: only that last one counts, the others go.
    prepareChildren (state, tree, [] (const juce::ValueTree&) { return true; });
}

void prepareSnapshotTree (juce::AudioProcessorValueTreeState& state, juce::ValueTree tree)
{
    // A toggle applies the "PARAM" children in order, so the last of those counts; the others
    // are never applied and stay as they are.
    prepareChildren (state, tree, [] (const juce::ValueTree& child) { return child.hasType (paramType); });
}

void addUnlistedParameters (juce::AudioProcessorValueTreeState& state, juce::ValueTree tree)
{
    for (auto* p : state.processor.getParameters())
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (p);
        const auto* raw = parameter != nullptr ? state.getRawParameterValue (parameter->getParameterID()) : nullptr;

        if (raw == nullptr)
            continue;

        bool listed = false;

        for (const auto& child : tree)
            listed = listed || child.getProperty (idProperty).toString() == parameter->getParameterID();

        if (! listed)
        {
            juce::ValueTree child (paramType);
            child.setProperty (idProperty, parameter->getParameterID(), nullptr);
            child.setProperty (valueProperty, raw->load(), nullptr);
            tree.appendChild (child, nullptr);
        }
    }
}

void writeParameterValuesToTree (juce::AudioProcessorValueTreeState& state)
{
    for (auto* p : state.processor.getParameters())
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (p);

        if (parameter == nullptr)
            continue;

        auto child = state.state.getChildWithProperty (idProperty, parameter->getParameterID());

        if (! child.isValid())
            continue;

        const auto* raw = state.getRawParameterValue (parameter->getParameterID());

        if (raw == nullptr)
            continue;

        const auto live = raw->load();
        const auto* value = child.getPropertyPointer (valueProperty);

        if (value == nullptr || ! juce::approximatelyEqual ((float) *value, live))
            child.setProperty (valueProperty, live, nullptr);
    }
}
} // namespace varnok
