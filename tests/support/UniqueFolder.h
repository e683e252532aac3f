#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <string>

namespace testsupport
{
// A new, empty folder in the temporary folder, made by mkdtemp. A name that was merely unused a
// moment ago is not enough: the plain and the sanitizer build of one test binary run side by
// side and would pick the same folder. An invalid File when none could be made.
inline juce::File makeUniqueFolder (const juce::String& prefix)
{
    auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                       .getChildFile (prefix + "-XXXXXX")
                       .getFullPathName()
                       .toStdString();

    if (::mkdtemp (pattern.data()) == nullptr)
        return {};

    return juce::File (pattern);
}
} // namespace testsupport
