#pragma once

// What the POSIX and the JUCE implementation of SharedFile have in common.

#include <juce_core/juce_core.h>

#include <cstddef>
#include <functional>

namespace varnok::sharedfile
{
// Links are followed this many times at most, as the kernel does (ELOOP).
constexpr int maxLinkHops = 40;

// Reads through readSome (bytes read, 0 at the end, negative for an error) to the end, or fails
// once more than maxBytes arrived: a longer file is never read whole. sizeHint: the size the file
// claims, which may be wrong (files under /proc say 0).
bool readAtMost (const std::function<std::ptrdiff_t (void*, size_t)>& readSome, size_t maxBytes, size_t sizeHint, juce::MemoryBlock& bytes);

// A name beside the target for the temporary that replaces it: "<target>.<random>.tmp".
juce::String temporaryNameBeside (const juce::String& target, juce::Random& random);
} // namespace varnok::sharedfile
