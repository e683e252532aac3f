#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// Helpers for parameter trees that come from outside (a host's state, a preset file, a stored
// A/B snapshot) before they reach the live parameter state.
namespace varnok
{
// What a parameter tree from outside keeps when it becomes the live tree or the A/B snapshot:
// what the plug-in reads from it, and nothing that could take a state saved with it (beside the
// other tree and the editor's settings) beyond the bounds of XmlInput. Nothing below its
// children; root properties with short names and texts (the editor's settings and a few dozen
// others); children with an "id", keeping only "id" and "value": every child the plug-in applies
// (for the live tree any child naming a parameter, as the parameter state links those whatever
// their type; for a snapshot its "PARAM" children naming one, as a toggle applies no others),
// and a few dozen others with short texts (another edition's parameters, say). The result has
// the tree's own type when that is short, else and for the live role the live tree's type. A
// tree we saved ourselves keeps every byte.
enum class ParameterTreeRole
{
    live,
    snapshot
};

juce::ValueTree keepParameterTreeEssentials (juce::AudioProcessorValueTreeState& state, const juce::ValueTree& tree, ParameterTreeRole role);

// Makes the "value" of every child that names a parameter a value the parameter can hold: a
// missing or NaN value becomes the parameter's default, an out-of-range or off-step value the one
// the parameter will snap to, a text far longer than any number the number it reads as; each one
// that a restore, a save and a restore again keep exactly. Values the parameter holds as they are
// stay untouched, so a tree that we saved ourselves comes back byte for byte. The parameter state
// links a parameter to any child with its "id", not only to "PARAM" children, and to the last of
// several: so does this, and it removes the earlier children that name the same parameter. For a
// tree that becomes the live one.
void prepareParameterTree (juce::AudioProcessorValueTreeState& state, juce::ValueTree tree);

// The same for a stored A/B snapshot, of which a toggle applies only the "PARAM" children: only
// those count and are tidied (the last of several naming one parameter stays); children of other
// types are left as they are, even when they name a parameter.
void prepareSnapshotTree (juce::AudioProcessorValueTreeState& state, juce::ValueTree tree);

// Gives every parameter that no child of the tree names a "PARAM" child holding its current value, so
// that replacing the live tree with it keeps that parameter as it is (the parameter state would
// otherwise reset it to its default and leave its new child without a value).
void addUnlistedParameters (juce::AudioProcessorValueTreeState& state, juce::ValueTree tree);

// Writes each parameter's current value into its "PARAM" child of the live tree, without the undo
// manager, where the child lacks it or differs. Used where JUCE's own flush would record an undo
// step that nobody made, or would be refused because the undo manager is busy undoing.
void writeParameterValuesToTree (juce::AudioProcessorValueTreeState& state);
} // namespace varnok
