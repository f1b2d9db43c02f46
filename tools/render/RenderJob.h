#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <csignal>
#include <optional>
#include <ostream>

// Renders audio through a VST3 plug-in: an audio file, or a built-in demo phrase, followed by the
// reverb tail, streamed a block at a time into a 32-bit float WAV file (RF64 beyond 4 GiB) that
// takes the output's place only once it is complete.
class RenderJob
{
public:
    struct Options
    {
        juce::File plugin;
        juce::File input;                 // none: the built-in demo phrase
        juce::File output;                // none: next to the input, or ossel-demo.wav for the demo
        juce::StringPairArray parameters; // ID -> value in the parameter's own units
        int blockSize = 512;
        std::optional<double> tailSeconds; // none: what the plug-in reports, capped
        bool showUsage = false;            // --help or -h where an option stands
    };

    // Parses the command line; returns an error message, or nothing when the options are usable.
    static std::optional<juce::String> parse (const juce::StringArray& args, Options& options);
    static juce::String usage();

    explicit RenderJob (Options optionsToUse);

    // Returns an error message, or nothing on success. Progress and the result go to `log`.
    std::optional<juce::String> run (std::ostream& log);

    static constexpr double demoSampleRate = 48000.0;
    static constexpr double demoSeconds = 3.0;
    static juce::AudioBuffer<float> makeDemo (double sampleRate);

    // The signals that stop a render: the caller blocks them before anything starts (threads
    // inherit that), and the render looks for them between two blocks.
    static constexpr int stopSignals[] = { SIGINT, SIGTERM, SIGHUP };

private:
    std::optional<juce::String> applyParameters (juce::AudioPluginInstance& plugin) const;
    double tailSecondsFor (const juce::AudioPluginInstance& plugin) const;

    Options options;
};
