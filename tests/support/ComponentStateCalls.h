/*
 * Wraps a host's setState and getState calls on a VST3 component in Steinberg's in-memory stream,
 * so that a test can feed the component raw bytes and read back what it writes.
 */
#pragma once

#include <juce_core/juce_core.h>

#include <pluginterfaces/vst/ivstcomponent.h>
#include <public.sdk/source/common/memorystream.h>

// A VST3 component's state calls as a host makes them, through a stream in memory.
namespace varnok::test
{
inline Steinberg::tresult setComponentState (Steinberg::Vst::IComponent& component, const void* data, size_t size)
{
    auto* stream = new Steinberg::MemoryStream();
    stream->write (const_cast<void*> (data), (Steinberg::int32) size, nullptr);
    // Rewinds after writing, because the write leaves the position at the end and setState reads
    // from the current position.
    stream->seek (0, Steinberg::IBStream::kIBSeekSet, nullptr);
    const auto result = component.setState (stream);
    stream->release();
    return result;
}

inline juce::MemoryBlock getComponentState (Steinberg::Vst::IComponent& component)
{
    auto* stream = new Steinberg::MemoryStream();
    juce::MemoryBlock state;

    // On any result but kResultOk the block stays empty, so a failed save and an empty state look
    // the same to the caller.
    if (component.getState (stream) == Steinberg::kResultOk)
        state.append (stream->getData(), (size_t) stream->getSize());

    stream->release();
    return state;
}
} // namespace varnok::test
