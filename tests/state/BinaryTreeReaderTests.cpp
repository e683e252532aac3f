// JUCE's binary value-tree reader, linked into the plug-in, reads the VST3 wrapper's block at the
// end of every component state a host hands back. Damaged data must read within itself: nesting
// far beyond any stack ends at a bounded depth, and well-formed trees read as they were written.
#include "support/BinaryTrees.h"

#include <juce_data_structures/juce_data_structures.h>

#include <gtest/gtest.h>

using namespace varnok::test;

namespace
{
int depthOf (juce::ValueTree tree)
{
    int depth = 1;

    for (; tree.getNumChildren() > 0; tree = tree.getChild (0))
        ++depth;

    return depth;
}

int depthOf (const juce::var& value)
{
    int depth = 0;

    for (const auto* v = &value; v->isArray(); v = &(*v)[0])
        ++depth;

    return depth;
}

juce::ValueTree read (const juce::MemoryBlock& data)
{
    return juce::ValueTree::readFromData (data.getData(), data.getSize());
}
} // namespace

TEST (BinaryTreeReaderTest, NestingFarBeyondTheStackEndsAtABoundedDepth)
{
    const auto tree = read (binary::nestedTree ("Root", 200000));
    ASSERT_TRUE (tree.hasType ("Root"));
    EXPECT_GE (depthOf (tree), 256);
    EXPECT_LT (depthOf (tree), 200000);

    const auto withArrays = read (binary::treeWithNestedArray ("Root", "p", 200000));
    ASSERT_TRUE (withArrays.hasProperty ("p"));
    EXPECT_GE (depthOf (withArrays["p"]), 256);
    EXPECT_LT (depthOf (withArrays["p"]), 200000);
}

TEST (BinaryTreeReaderTest, WellFormedTreesReadAsWritten)
{
    // Deeper than any tree the wrapper writes, with every kind of value.
    juce::ValueTree root ("Root");
    root.setProperty ("int", 7, nullptr).setProperty ("text", "t\xc3\xa9xt", nullptr).setProperty ("bool", true, nullptr);
    root.setProperty ("double", 0.25, nullptr).setProperty ("int64", (juce::int64) 1 << 40, nullptr);
    root.setProperty ("binary", juce::var (juce::MemoryBlock ("\0\1\2", 3)), nullptr);

    juce::var arrays = juce::Array<juce::var> { 1, "two" };
    for (int level = 0; level < 200; ++level)
        arrays = juce::Array<juce::var> { arrays, level };
    root.setProperty ("arrays", arrays, nullptr);

    auto parent = root;
    for (int level = 0; level < 200; ++level)
    {
        juce::ValueTree child ("Level");
        child.setProperty ("n", level, nullptr);
        parent.appendChild (child, nullptr);
        parent.appendChild (juce::ValueTree ("Sibling"), nullptr);
        parent = child;
    }

    juce::MemoryOutputStream out;
    root.writeToStream (out);
    const auto back = read (out.getMemoryBlock());

    EXPECT_TRUE (back.isEquivalentTo (root));
    EXPECT_EQ (depthOf (back), 201);
    EXPECT_EQ (depthOf (back["arrays"]), 201);
}
