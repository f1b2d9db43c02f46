#include "PluginLoader.h"
#include "RenderJob.h"

#include <iostream>

int main (int argc, char* argv[])
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    if (args.contains ("--help") || args.contains ("-h"))
    {
        std::cout << RenderJob::usage() << std::endl;
        return 0;
    }

    RenderJob::Options options;
    options.plugin = juce::File (OSSEL_DEFAULT_BUNDLE);
    if (const auto error = RenderJob::parse (args, options))
    {
        std::cerr << "ossel-render: " << *error << "\nTry 'ossel-render --help'." << std::endl;
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    if (const auto error = RenderJob (options).run (std::cout))
    {
        std::cerr << "ossel-render: " << *error << std::endl;
        return 1;
    }
    return 0;
}
