#include "UserPresetStore.h"

#include "FactoryPresets.h"
#include "processor/ParameterTree.h"
#include "processor/PluginIdentity.h"
#include "processor/XmlInput.h"

namespace
{
const juce::Identifier userPresetsType ("UserPresets");
const juce::Identifier presetType ("Preset");
const juce::Identifier nameProperty ("name");

bool isPresetNamed (const juce::ValueTree& child, const juce::String& name)
{
    return child.hasType (presetType) && child.getProperty (nameProperty).toString() == name;
}

// Removes every preset of exactly that name, last first; returns how many went.
int removePresetsNamed (juce::ValueTree& tree, const juce::String& name)
{
    int removed = 0;

    for (int i = tree.getNumChildren(); --i >= 0;)
    {
        if (isPresetNamed (tree.getChild (i), name))
        {
            tree.removeChild (i, nullptr);
            ++removed;
        }
    }

    return removed;
}

// A store that waits longer than this for another instance's save fails its own: the user sees
// the warning instead of a frozen editor.
constexpr int fileLockTimeoutMs = 2000;

varnok::SharedFile presetFile()
{
    return { UserPresetStore::getPresetFileFor (varnok::identity::pluginName), varnok::xmlLimits::maxDocumentBytes };
}

// The presets in what was read; invalid when nothing was read, or the text does not parse or has
// another root.
juce::ValueTree presetsIn (const varnok::SharedFile::Contents& contents)
{
    if (contents.status != varnok::SharedFile::Status::read)
        return {};

    if (const auto xml = varnok::parseXmlDocument (contents.bytes.getData(), contents.bytes.getSize()))
        if (auto presets = varnok::valueTreeFromXml (*xml); presets.hasType (userPresetsType))
            return presets;

    return {};
}
} // namespace

UserPresetStore::UserPresetStore (juce::AudioProcessorValueTreeState* parameterState, const juce::CriticalSection& stateLock)
    : apvts (parameterState), lock (stateLock), tree (userPresetsType)
{
    load();
}

juce::File UserPresetStore::getPresetFileFor (const juce::String& pluginName)
{
    const auto base = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);

    // Without a base folder the path would fall back to the file-system root: keep no file then.
    if (base.getFullPathName().isEmpty())
        return {};

    return base.getChildFile (varnok::identity::maker).getChildFile (pluginName).getChildFile ("UserPresets.xml");
}

juce::File UserPresetStore::getPresetFile() { return getPresetFileFor (varnok::identity::pluginName); }

void UserPresetStore::adopt (const juce::ValueTree& presets, const varnok::SharedFile::Stamp& stamp)
{
    const juce::ScopedLock sl (lock);
    tree = presets;
    lastSeen = stamp;
}

void UserPresetStore::load()
{
    const auto file = presetFile();
    adopt (juce::ValueTree (userPresetsType), {});

    if (file.getPath().getFullPathName().isEmpty())
        return;

    const auto contents = file.read();
    const auto presets = presetsIn (contents);

    if (presets.isValid())
    {
        adopt (presets, contents.stamp);
        return;
    }

    lastSeen = contents.stamp;

    // Keep what the user had before the next save overwrites it. Only what was read is copied: a
    // file that could not be read is no damaged one, and the backup may hold its presets.
    if (contents.status == varnok::SharedFile::Status::read)
        if (const varnok::SharedFile::Lock fileLock (file, fileLockTimeoutMs); fileLock.isLocked())
            file.keepCopyAside (contents);
}

bool UserPresetStore::refresh()
{
    const auto file = presetFile();

    if (file.getPath().getFullPathName().isEmpty() || file.currentStamp() == lastSeen)
        return false;

    const auto contents = file.read();
    lastSeen = contents.stamp;

    if (contents.status == varnok::SharedFile::Status::missing)
    {
        adopt (juce::ValueTree (userPresetsType), contents.stamp);
        return true;
    }

    const auto presets = presetsIn (contents);

    if (! presets.isValid())
        return false;

    adopt (presets, contents.stamp);
    return true;
}

bool UserPresetStore::changeFile (const std::function<bool (juce::ValueTree&)>& change)
{
    const auto file = presetFile();

    if (file.getPath().getFullPathName().isEmpty() || ! file.getPath().getParentDirectory().createDirectory().wasOk())
        return false;

    const varnok::SharedFile::Lock fileLock (file, fileLockTimeoutMs);

    if (! fileLock.isLocked())
        return false;

    const auto contents = file.read();

    if (contents.status == varnok::SharedFile::Status::unreadable)
        return false;

    auto current = contents.status == varnok::SharedFile::Status::missing ? juce::ValueTree (userPresetsType) : presetsIn (contents);
    const bool damaged = ! current.isValid();

    // A damaged file holds nothing to change; the presets this store read before stand in for it.
    auto presets = damaged ? tree.createCopy() : current.createCopy();

    if (! change (presets))
    {
        if (! damaged)
            adopt (current, contents.stamp);

        return false;
    }

    // Nothing is overwritten before it is safe in another file.
    if (damaged && ! file.keepCopyAside (contents))
        return false;

    const auto xml = presets.createXml();

    if (xml == nullptr)
        return false;

    juce::MemoryOutputStream text;
    xml->writeTo (text);

    if (const auto written = file.replaceWith (text.getData(), text.getDataSize()))
    {
        adopt (presets, *written);
        return true;
    }

    if (! damaged)
        adopt (current, contents.stamp);

    return false;
}

bool UserPresetStore::saveCurrentAs (const juce::String& name)
{
    const auto trimmed = name.trim();

    if (trimmed.isEmpty())
        return false;

    juce::ValueTree copy;

    {
        const juce::ScopedLock sl (lock);
        copy = apvts->copyState();
    }

    copy.removeAllProperties (nullptr);

    juce::ValueTree preset (presetType);
    preset.setProperty (nameProperty, trimmed, nullptr);
    preset.appendChild (copy, nullptr);

    return changeFile ([&] (juce::ValueTree& presets)
                       {
                           removePresetsNamed (presets, trimmed);
                           presets.appendChild (preset, nullptr);
                           return true;
                       });
}

bool UserPresetStore::deletePreset (const juce::String& name)
{
    // Without a file there is nothing to delete, and no folder to make for the lock.
    if (! getPresetFile().exists())
        return false;

    return changeFile ([&] (juce::ValueTree& presets) { return removePresetsNamed (presets, name) > 0; });
}

juce::StringArray UserPresetStore::getPresetNames() const
{
    juce::StringArray names;

    for (const auto& child : tree)
        if (child.hasType (presetType))
            names.add (child.getProperty (nameProperty).toString());

    return names;
}

void UserPresetStore::loadPreset (const juce::String& name)
{
    const juce::ScopedLock sl (lock);

    juce::ValueTree preset;

    for (const auto& child : tree)
    {
        if (isPresetNamed (child, name))
        {
            preset = child;
            break;
        }
    }

    const auto stored = preset.getChildWithName (apvts->state.getType());

    if (! stored.isValid())
        return;

    // The editor's settings live on the root of the live tree; they are not part of a preset.
    const auto& live = apvts->state;
    juce::NamedValueSet rootProperties;

    for (int i = 0; i < live.getNumProperties(); ++i)
    {
        const auto property = live.getPropertyName (i);
        rootProperties.set (property, live.getProperty (property));
    }

    // What a host state restore keeps of a tree, a preset keeps too: a hand-edited preset must
    // not leave a state behind that the next restore refuses.
    auto copy = varnok::keepParameterTreeEssentials (*apvts, stored, varnok::ParameterTreeRole::live);
    varnok::prepareParameterTree (*apvts, copy);

    juce::StringArray ids;

    for (const auto& child : copy)
        if (child.hasProperty ("id"))
            ids.add (child.getProperty ("id").toString());

    apvts->replaceState (copy);

    // A preset saved before a parameter existed leaves that parameter at its default.
    for (auto* p : apvts->processor.getParameters())
    {
        if (auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (p))
        {
            if (! ids.contains (parameter->getParameterID()))
            {
                const auto defaultValue = parameter->getDefaultValue();
                parameter->setValue (defaultValue);
                parameter->sendValueChangedMessageToListeners (defaultValue);
            }
        }
    }

    for (const auto& property : rootProperties)
        apvts->state.setProperty (property.name, property.value, nullptr);
}

juce::StringArray UserPresetStore::getFactoryCategories() const
{
    juce::StringArray categories;

    for (const auto& preset : varnok::getFactoryPresets())
        categories.addIfNotAlreadyThere (preset.category, false);

    return categories;
}

juce::String UserPresetStore::getFactoryCategory (int index) const
{
    const auto& presets = varnok::getFactoryPresets();
    return juce::isPositiveAndBelow (index, (int) presets.size()) ? juce::String (presets[(size_t) index].category) : juce::String();
}

juce::String UserPresetStore::getFactoryName (int index) const
{
    const auto& presets = varnok::getFactoryPresets();
    return juce::isPositiveAndBelow (index, (int) presets.size()) ? juce::String (presets[(size_t) index].name) : juce::String();
}

int UserPresetStore::getNumFactoryPresets() const { return (int) varnok::getFactoryPresets().size(); }
