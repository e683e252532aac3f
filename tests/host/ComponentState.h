#pragma once

#include <juce_core/juce_core.h>

namespace varnok::test
{
// A component state as JUCE's VST3 wrapper writes it: our blob (magic, length, text, 0), then the
// wrapper's own block (an int64 0, its value tree, the tree's size as int64, "JUCEPrivateData").

// The size of our blob at the start of a component state, or 0 when it does not start with one.
inline size_t blobSize (const juce::MemoryBlock& component)
{
    if (component.getSize() < 9 || juce::ByteOrder::littleEndianInt (component.getData()) != 0x21324356)
        return 0;
    return (size_t) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (component.getData(), 4)) + 9;
}

inline juce::MemoryBlock ourBlob (const juce::MemoryBlock& component)
{
    return { component.getData(), juce::jmin (blobSize (component), component.getSize()) };
}

inline juce::MemoryBlock wrapperBlock (const juce::MemoryBlock& component)
{
    const auto start = juce::jmin (blobSize (component), component.getSize());
    return { juce::addBytesToPointer (component.getData(), start), component.getSize() - start };
}

inline juce::MemoryBlock joined (juce::MemoryBlock first, const juce::MemoryBlock& second)
{
    first.append (second.getData(), second.getSize());
    return first;
}
} // namespace varnok::test
