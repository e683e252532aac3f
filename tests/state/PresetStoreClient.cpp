// One plug-in instance in a process of its own, as a host that runs each plug-in in its own process
// has it: builds the real processor (which reads the user-preset file under $HOME), optionally
// waits until the test lets every such process go at once, then performs the operations named on
// its command line in order and prints one line for each.
//
//   preset_store_client [--wait-on-fd N] operation...
//     save:NAME       saveCurrentAs      prints "save NAME 1" (or 0)
//     delete:NAME     deletePreset       prints "delete NAME 1" (or 0)
//     list                               prints "name NAME" for each listed preset
//     readable:PATH                      prints "readable 1" when this process may read PATH
#include "processor/PluginProcessor.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    VarnokCompAudioProcessor processor;
    auto& store = processor.userPresets;

    for (int i = 1; i < argc; ++i)
    {
        const std::string operation (argv[i]);
        const auto colon = operation.find (':');
        const auto verb = operation.substr (0, colon);
        const auto argument = colon == std::string::npos ? std::string() : operation.substr (colon + 1);

        if (verb == "--wait-on-fd" && i + 1 < argc)
        {
            // Returns once the test closes the other end.
            const int fd = std::atoi (argv[++i]);
            char byte = 0;
            while (read (fd, &byte, 1) > 0)
            {
            }
            close (fd);
        }
        else if (verb == "save")
        {
            std::printf ("save %s %d\n", argument.c_str(), store.saveCurrentAs (juce::String::fromUTF8 (argument.c_str())) ? 1 : 0);
        }
        else if (verb == "delete")
        {
            std::printf ("delete %s %d\n", argument.c_str(), store.deletePreset (juce::String::fromUTF8 (argument.c_str())) ? 1 : 0);
        }
        else if (verb == "list")
        {
            for (const auto& name : store.getPresetNames())
                std::printf ("name %s\n", name.toRawUTF8());
        }
        else if (verb == "readable")
        {
            std::printf ("readable %d\n", access (argument.c_str(), R_OK) == 0 ? 1 : 0);
        }
        else
        {
            std::fprintf (stderr, "unknown operation: %s\n", operation.c_str());
            return 2;
        }

        std::fflush (stdout);
    }

    return 0;
}
