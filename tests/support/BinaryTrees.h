#pragma once

#include <juce_core/juce_core.h>

#include <limits>

// Value trees in the binary form of ValueTree::writeToStream, written byte by byte so that a test
// can make shapes no tree in memory should have: nesting far beyond any stack, counts beyond the
// data. A tree is its type, a property count, the properties (name, then the value as
// var::writeToStream writes it: size, marker, content), a child count and the children.
namespace varnok::test::binary
{
constexpr int arrayMarker = 7; // var::writeToStream's markers for an array and a binary block
constexpr int binaryMarker = 8;

// A tree of the given type whose single child has a single child... to the given depth.
inline juce::MemoryBlock nestedTree (const char* type, int depth)
{
    juce::MemoryOutputStream out;
    out.writeString (type);

    for (int level = 1; level < depth; ++level)
    {
        out.writeCompressedInt (0);
        out.writeCompressedInt (1);
        out.writeString ("d");
    }

    out.writeCompressedInt (0);
    out.writeCompressedInt (0);
    return out.getMemoryBlock();
}

// A tree of the given type with one property holding an array that holds an array... to the
// given depth.
inline juce::MemoryBlock treeWithNestedArray (const char* type, const char* property, int depth)
{
    juce::MemoryOutputStream out;
    out.writeString (type);
    out.writeCompressedInt (1);
    out.writeString (property);

    for (int level = 0; level < depth; ++level)
    {
        out.writeCompressedInt (3);
        out.writeByte (arrayMarker);
        out.writeCompressedInt (1);
    }

    out.writeCompressedInt (0);
    out.writeCompressedInt (0);
    return out.getMemoryBlock();
}

// Which count of a tree promises far more than the data holds.
enum class Count
{
    properties,
    children, // one real child follows
    arrayElements, // the array is a property's value
    binaryBytes // a property's binary value
};

inline juce::MemoryBlock treeWithCountBeyondTheData (const char* type, Count count)
{
    constexpr int huge = 1000000000; // far beyond the data, yet room for it can be reserved without overflow
    juce::MemoryOutputStream out;
    out.writeString (type);

    switch (count)
    {
        case Count::properties:
            out.writeCompressedInt (huge);
            break;

        case Count::children:
            out.writeCompressedInt (0);
            out.writeCompressedInt (huge);
            out.writeString ("d");
            out.writeCompressedInt (0);
            out.writeCompressedInt (0);
            break;

        case Count::arrayElements:
            out.writeCompressedInt (1);
            out.writeString ("p");
            out.writeCompressedInt (3);
            out.writeByte (arrayMarker);
            out.writeCompressedInt (huge);
            break;

        case Count::binaryBytes:
            out.writeCompressedInt (1);
            out.writeString ("p");
            out.writeCompressedInt (std::numeric_limits<int>::max()); // the most a value's size holds
            out.writeByte (binaryMarker);
            out.write ("\1\2\3", 3);
            break;
    }

    return out.getMemoryBlock();
}
} // namespace varnok::test::binary
