#include "PluginLoader.h"
#include "RenderJob.h"

#include <signal.h>

#include <iostream>

namespace
{
// The plug-in to render through unless --plugin names one: the one installed beside this program
// (bin/../lib/vst3, as the package installs both), the build's own while it runs from its build
// folder, then the user's and the system's VST3 folders. None: an empty path.
juce::File defaultBundle()
{
    const auto program = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const juce::File candidates[] = {
        program.getParentDirectory().getSiblingFile ("lib").getChildFile ("vst3/Ossel.vst3"),
        program.isAChildOf (juce::File (OSSEL_BUILD_FOLDER)) ? juce::File (OSSEL_BUILD_BUNDLE)
                                                             : juce::File(),
        home.getChildFile (".vst3/Ossel.vst3"),
        juce::File ("/usr/local/lib/vst3/Ossel.vst3"),
        juce::File ("/usr/lib/vst3/Ossel.vst3"),
    };
    for (const auto& candidate : candidates)
        if (candidate != juce::File() && candidate.isDirectory())
            return candidate;
    return {};
}
} // namespace

int main (int argc, char* argv[])
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    RenderJob::Options options;
    options.plugin = defaultBundle();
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
    if (options.plugin == juce::File())
    {
        std::cerr << "ossel-render: no Ossel.vst3 beside this program (../lib/vst3), in ~/.vst3, "
                     "/usr/local/lib/vst3 or /usr/lib/vst3; name one with --plugin"
                  << std::endl;
        return 1;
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
