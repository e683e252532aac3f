#pragma once

// What a host and the user see of the product. The name, maker and version come from the build
// (juce_add_plugin in the top-level CMakeLists.txt, whose version is the CMake project's), so that
// the module's factory, its manifest and what the plug-in shows never disagree.
namespace varnok::identity
{
inline constexpr const char* pluginName = JucePlugin_Name;
inline constexpr const char* maker = JucePlugin_Manufacturer;
inline constexpr const char* version = JucePlugin_VersionString;

// Set by the build (see the top-level CMakeLists.txt).
inline constexpr const char* shopPageUrl = VARNOK_SHOP_URL;
inline constexpr const char* manifestUrl = VARNOK_MANIFEST_URL;
} // namespace varnok::identity
