/*
 * Loads the plug-in's Linux binary from inside the bundle with dlopen, looks up the three VST3
 * entry points, calls ModuleEntry with the library handle and keeps one factory for the object's
 * lifetime. The destructor undoes these steps in reverse: it releases the factory, calls
 * ModuleExit, then closes the library, and it skips each step whose pointer is still null.
 * Failures are reported as gtest expectations rather than by throwing, so a module that did not
 * load leaves factory null, and createComponent then returns null for the test to check.
 */
#pragma once

#include "HostFixture.h"

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>

#include <gtest/gtest.h>

#include <cstring>
#include <dlfcn.h>

namespace varnok::test
{
// dlopen()s the module binary inside the bundle and enters it as a Linux VST3 host does.
struct LoadedModule
{
    LoadedModule()
    {
        const auto binary = juce::File (bundlePath()).getChildFile ("Contents/x86_64-linux/VARNOK COMP Free.so");
        // RTLD_NOW resolves every symbol at load time, so an unresolved symbol fails here with
        // dlerror's text instead of later in a call; RTLD_LOCAL keeps the module's symbols out of
        // the global namespace.
        handle = dlopen (binary.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE (handle, nullptr) << dlerror();
        if (handle == nullptr)
            return;

        moduleEntry = reinterpret_cast<bool (*) (void*)> (dlsym (handle, "ModuleEntry"));
        moduleExit = reinterpret_cast<bool (*)()> (dlsym (handle, "ModuleExit"));
        getFactory = reinterpret_cast<Steinberg::IPluginFactory* (*) ()> (dlsym (handle, "GetPluginFactory"));

        // ModuleEntry is called only when a factory can also be fetched, so factory stays null if
        // either export is missing.
        if (moduleEntry != nullptr && getFactory != nullptr)
        {
            EXPECT_TRUE (moduleEntry (handle));
            factory = getFactory();
        }
    }

    ~LoadedModule()
    {
        if (factory != nullptr)
            factory->release();
        if (moduleExit != nullptr)
            EXPECT_TRUE (moduleExit());
        if (handle != nullptr)
            dlclose (handle);
    }

    // A new, initialised instance of the audio module class, or null; the caller terminates and
    // releases it.
    Steinberg::Vst::IComponent* createComponent() const
    {
        if (factory == nullptr)
            return nullptr;

        // Classes are tried in the factory's order, and the first audio effect class whose
        // instance initialises is returned; an instance that fails initialize is released and the
        // search goes on.
        for (Steinberg::int32 i = 0; i < factory->countClasses(); ++i)
        {
            Steinberg::PClassInfo info;
            Steinberg::Vst::IComponent* component = nullptr;

            if (factory->getClassInfo (i, &info) == Steinberg::kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0
                && factory->createInstance (info.cid, Steinberg::Vst::IComponent::iid, (void**) &component) == Steinberg::kResultOk)
            {
                if (component->initialize (nullptr) == Steinberg::kResultOk)
                    return component;

                component->release();
            }
        }

        return nullptr;
    }

    void* handle = nullptr;
    bool (*moduleEntry) (void*) = nullptr;
    bool (*moduleExit)() = nullptr;
    Steinberg::IPluginFactory* (*getFactory)() = nullptr;
    Steinberg::IPluginFactory* factory = nullptr;
};
} // namespace varnok::test
