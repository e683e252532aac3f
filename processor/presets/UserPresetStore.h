#pragma once

#include "SharedFile.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

// The user's own presets: named copies of the parameter tree, kept in memory as a "UserPresets"
// tree and in one XML file per user account that every instance of the plug-in shares, in this
// process and in others. The file is read at construction and again, when it changed, through
// refresh; a save or a delete applies its own change to what the file holds at that moment, under
// the file's lock, and the store then holds what it wrote.
class UserPresetStore
{
public:
    // stateLock is the processor's lock that keeps preset actions apart from host state calls
    // made on other threads; it must outlive the store.
    UserPresetStore (juce::AudioProcessorValueTreeState* parameterState, const juce::CriticalSection& stateLock);

    // <application data>/Olmet/<pluginName>/UserPresets.xml; an empty File when the platform
    // names no application-data folder.
    static juce::File getPresetFileFor (const juce::String& pluginName);
    static juce::File getPresetFile();

    // Reads the file into the store. A file that was read but does not parse or has another root
    // is copied to "UserPresets.xml.bak" and the store starts empty; so it does, without a copy,
    // when the file is missing or cannot be read.
    void load();

    // Reads the file again when it changed since this store last read or wrote it (another
    // instance saved, a tool replaced it). A file that cannot be read or does not parse leaves the
    // presets as they are. True when the presets were read anew.
    bool refresh();

    // Stores the live parameters under the trimmed name, replacing presets of that name in the
    // file. False for a blank name, or when the file could not be locked, read or written: a file
    // whose presets could not be read is never replaced.
    bool saveCurrentAs (const juce::String& name);

    // Removes every preset of exactly that name from the file; false when it holds none.
    bool deletePreset (const juce::String& name);

    juce::StringArray getPresetNames() const;

    // Makes the first preset of that name the live parameter tree; clears the undo history.
    void loadPreset (const juce::String& name);

    juce::StringArray getFactoryCategories() const;
    juce::String getFactoryCategory (int index) const;
    juce::String getFactoryName (int index) const;
    int getNumFactoryPresets() const;

    // The presets as they are held in memory (read only).
    const juce::ValueTree& getTree() const noexcept { return tree; }

private:
    // Applies the change to the presets the file holds now and writes them, all under the file's
    // lock. The change returns false when it has nothing to do; nothing is written then.
    bool changeFile (const std::function<bool (juce::ValueTree&)>& change);

    void adopt (const juce::ValueTree& presets, const varnok::SharedFile::Stamp& stamp);

    juce::AudioProcessorValueTreeState* apvts;
    const juce::CriticalSection& lock;
    juce::ValueTree tree;
    varnok::SharedFile::Stamp lastSeen; // the version of the file that tree came from

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UserPresetStore)
};
