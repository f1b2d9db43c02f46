#include "PluginLoader.h"
#include "RenderJob.h"

#include <signal.h>

#include <iostream>

int main (int argc, char* argv[])
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    RenderJob::Options options;
    options.plugin = juce::File (OSSEL_DEFAULT_BUNDLE);
    if (const auto error = RenderJob::parse (args, options))
    {
        std::cerr << "ossel-render: " << *error << "\nTry 'ossel-render --help'." << std::endl;
        return 2;
    }
    if (options.showUsage)
    {
        std::cout << RenderJob::usage() << std::endl;
        return 0;
    }

    sigset_t stops;
    sigemptyset (&stops);
    for (const auto signal : RenderJob::stopSignals)
        sigaddset (&stops, signal);
    sigprocmask (SIG_BLOCK, &stops, nullptr);

    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    if (const auto error = RenderJob (options).run (std::cout))
    {
        std::cerr << "ossel-render: " << *error << std::endl;
        // Interrupted: the exit status a shell expects of that signal.
        sigset_t pending;
        sigpending (&pending);
        for (const auto signal : RenderJob::stopSignals)
            if (sigismember (&pending, signal) == 1)
                return 128 + signal;
        return 1;
    }
    return 0;
}
