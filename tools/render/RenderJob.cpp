#include "RenderJob.h"
#include "PluginLoader.h"

#include <cmath>

namespace
{
constexpr double maxTailSeconds = 60.0;
constexpr double frozenTailSeconds = 10.0;
constexpr double progressAfterSeconds = 20.0;

juce::String describe (const juce::File& file) { return "'" + file.getFullPathName() + "'"; }

// The number at the start of a parameter's text, if there is one ("100 %" -> 100).
std::optional<double> leadingNumber (const juce::String& text)
{
    const auto trimmed = text.trim();
    const auto numeric = trimmed.initialSectionContainingOnly ("+-0123456789.eE");
    if (numeric.isEmpty() || ! numeric.containsAnyOf ("0123456789"))
        return {};
    return numeric.getDoubleValue();
}

// A text that is a finite number and nothing else.
std::optional<double> parseNumber (const juce::String& text)
{
    const auto value = leadingNumber (text);
    if (! value
        || text.trim().length()
               != text.trim().initialSectionContainingOnly ("+-0123456789.eE").length()
        || ! std::isfinite (*value))
        return {};
    return value;
}

juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& plugin,
                                              const juce::String& id)
{
    for (auto* parameter : plugin.getParameters())
    {
        auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter);
        if (parameter->getName (256) == id || (hosted != nullptr && hosted->getParameterID() == id))
            return parameter;
    }
    return nullptr;
}
} // namespace

juce::String RenderJob::usage()
{
    return "usage: ossel-render [--plugin BUNDLE.vst3] [--input IN.wav] [--output OUT.wav]\n"
           "                    [--set ID=VALUE]... [--block SAMPLES] [--tail SECONDS]\n"
           "Renders IN.wav (or a built-in demo phrase) through the plug-in, followed by its\n"
           "reverb tail, into a 32-bit float WAV file. VALUE is in the parameter's own units\n"
           "(TIME=70, LOOP=1).";
}

std::optional<juce::String> RenderJob::parse (const juce::StringArray& args, Options& options)
{
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& flag = args[i];
        const auto known = flag == "--plugin" || flag == "--input" || flag == "--output"
                           || flag == "--set" || flag == "--block" || flag == "--tail";
        if (! known)
            return "unknown argument '" + flag + "'";
        if (i + 1 >= args.size())
            return flag + " needs a value";
        const auto value = args[++i];
        const auto cwd = juce::File::getCurrentWorkingDirectory();

        if (flag == "--plugin")
            options.plugin = cwd.getChildFile (value);
        else if (flag == "--input")
            options.input = cwd.getChildFile (value);
        else if (flag == "--output")
            options.output = cwd.getChildFile (value);
        else if (flag == "--set")
        {
            const auto id = value.upToFirstOccurrenceOf ("=", false, false).trim();
            if (! value.contains ("=") || id.isEmpty())
                return "--set takes ID=VALUE, not '" + value + "'";
            options.parameters.set (id, value.fromFirstOccurrenceOf ("=", false, false).trim());
        }
        else if (flag == "--block")
        {
            const auto number = parseNumber (value);
            if (! number || *number < 1 || *number > 65536
                || ! juce::exactlyEqual (*number, std::floor (*number)))
                return "--block takes a whole number of samples from 1 to 65536, not '" + value
                       + "'";
            options.blockSize = static_cast<int> (*number);
        }
        else
        {
            const auto number = parseNumber (value);
            if (! number || *number < 0 || *number > 3600)
                return "--tail takes a number of seconds from 0 to 3600, not '" + value + "'";
            options.tailSeconds = *number;
        }
    }
    return {};
}

RenderJob::RenderJob (Options optionsToUse)
    : options (std::move (optionsToUse))
{
}

juce::AudioBuffer<float> RenderJob::makeDemo (double sampleRate)
{
    // A short phrase of plucked tones, left and right slightly apart, then silence: the dry part
    // ends at 2 s, so whatever sounds after that is the reverb.
    const auto length = static_cast<int> (demoSeconds * sampleRate);
    juce::AudioBuffer<float> demo (2, length);
    demo.clear();

    struct Note
    {
        double start, frequency, pan;
    };
    constexpr Note notes[] = {
        { 0.00, 220.00, 0.3 }, { 0.25, 277.18, 0.7 }, { 0.50, 329.63, 0.4 },
        { 0.75, 440.00, 0.6 }, { 1.00, 329.63, 0.5 }, { 1.25, 554.37, 0.2 }
    };
    const auto noteLength = static_cast<int> (0.6 * sampleRate);
    for (const auto& note : notes)
    {
        const auto first = static_cast<int> (note.start * sampleRate);
        for (int i = 0; i < noteLength && first + i < length; ++i)
        {
            const auto t = i / sampleRate;
            const auto envelope = std::exp (-t * 9.0) * std::min (1.0, t * 400.0);
            const auto phase = juce::MathConstants<double>::twoPi * note.frequency * t;
            const auto sample = 0.3 * envelope * (std::sin (phase) + 0.3 * std::sin (2.0 * phase));
            demo.addSample (0, first + i, static_cast<float> (sample * (1.0 - note.pan)));
            demo.addSample (1, first + i, static_cast<float> (sample * note.pan));
        }
    }
    return demo;
}

std::optional<juce::String> RenderJob::applyParameters (juce::AudioPluginInstance& plugin) const
{
    const auto& keys = options.parameters.getAllKeys();
    for (const auto& id : keys)
    {
        const auto text = options.parameters[id];
        auto* parameter = findParameter (plugin, id);
        if (parameter == nullptr)
        {
            juce::StringArray names;
            for (auto* p : plugin.getParameters())
                names.add (p->getName (256));
            return "unknown parameter ID '" + id
                   + "' (this plug-in has: " + names.joinIntoString (", ") + ")";
        }

        const auto value = parseNumber (text);
        if (! value)
            return "'" + text + "' is not a number, for " + id;

        float normalised = 0.0f;
        if (parameter->isBoolean() || parameter->getNumSteps() == 2)
        {
            if (! juce::exactlyEqual (*value, 0.0) && ! juce::exactlyEqual (*value, 1.0))
                return id + "=" + text + " is out of range (0 or 1)";
            normalised = static_cast<float> (*value);
        }
        else
        {
            // The host sees only normalised values; the ends of the range in the parameter's own
            // units are what the plug-in writes for 0 and 1.
            const auto low = leadingNumber (parameter->getText (0.0f, 64));
            const auto high = leadingNumber (parameter->getText (1.0f, 64));
            if (low && high && (*value < std::min (*low, *high) || *value > std::max (*low, *high)))
                return id + "=" + text + " is out of range (" + juce::String (*low) + " to "
                       + juce::String (*high) + ")";
            normalised = parameter->getValueForText (text);
        }
        parameter->setValueNotifyingHost (normalised);
    }
    return {};
}

double RenderJob::tailSecondsFor (const juce::AudioPluginInstance& plugin) const
{
    if (options.tailSeconds)
        return *options.tailSeconds;
    const auto reported = plugin.getTailLengthSeconds();
    if (std::isinf (reported))
        return frozenTailSeconds;
    return juce::jlimit (0.0, maxTailSeconds, reported);
}

std::optional<juce::String> RenderJob::run (std::ostream& log)
{
    juce::AudioBuffer<float> dry;
    double sampleRate = demoSampleRate;

    if (options.input != juce::File())
    {
        if (! options.input.existsAsFile())
            return "cannot read " + describe (options.input) + ": no such file";

        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        auto stream = options.input.createInputStream();
        if (stream == nullptr)
            return "cannot read " + describe (options.input) + ": permission denied or not a file";

        std::unique_ptr<juce::AudioFormatReader> reader (
            formats.createReaderFor (std::move (stream)));
        if (reader == nullptr)
            return describe (options.input) + " is not an audio file this tool reads (WAV or AIFF)";
        if (reader->lengthInSamples > static_cast<juce::int64> (reader->sampleRate * 3600.0 * 4)
            || reader->sampleRate < 8000.0 || reader->sampleRate > 384000.0
            || reader->numChannels < 1 || reader->numChannels > 64)
            return describe (options.input)
                   + " has a length, rate or channel count this tool does not render";

        sampleRate = reader->sampleRate;
        dry.setSize (static_cast<int> (reader->numChannels),
                     static_cast<int> (reader->lengthInSamples));
        reader->read (&dry, 0, dry.getNumSamples(), 0, true, true);
    }
    else
    {
        dry = makeDemo (sampleRate);
    }

    auto output = options.output;
    if (output == juce::File())
        output = options.input == juce::File()
                     ? juce::File::getCurrentWorkingDirectory().getChildFile ("ossel-demo.wav")
                     : options.input.getSiblingFile (options.input.getFileNameWithoutExtension()
                                                     + "-ossel.wav");
    if (output == options.input
        || (options.input != juce::File() && output.existsAsFile()
            && output.getLinkedTarget() == options.input.getLinkedTarget()))
        return "the output would overwrite the input " + describe (options.input);

    juce::String error;
    auto plugin = ossel::loadVst3 (options.plugin, sampleRate, options.blockSize, error);
    if (plugin == nullptr)
        return error;

    const auto channels = dry.getNumChannels();
    const auto set = juce::AudioChannelSet::canonicalChannelSet (channels);
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    if (set.size() != channels || ! plugin->setBusesLayout (layout))
        return plugin->getName() + " refuses " + juce::String (channels) + "-channel audio ("
               + (set.size() == channels ? set.getDescription()
                                         : juce::String ("no standard layout"))
               + ")";

    if (const auto parameterError = applyParameters (*plugin))
        return parameterError;

    plugin->setNonRealtime (true);
    plugin->prepareToPlay (sampleRate, options.blockSize);

    // Asked after prepareToPlay: a VST3 plug-in reports its tail in samples at the prepared rate.
    const auto tailSamples = static_cast<int> (std::ceil (tailSecondsFor (*plugin) * sampleRate));
    const auto total = dry.getNumSamples() + tailSamples;
    juce::AudioBuffer<float> wet (channels, total);
    wet.clear();
    for (int c = 0; c < channels; ++c)
        wet.copyFrom (c, 0, dry, c, 0, dry.getNumSamples());

    const auto showProgress = total > progressAfterSeconds * sampleRate;
    int shownPercent = -1;
    juce::MidiBuffer midi;
    for (int start = 0; start < total; start += options.blockSize)
    {
        const auto count = std::min (options.blockSize, total - start);
        juce::AudioBuffer<float> block (wet.getArrayOfWritePointers(), channels, start, count);
        midi.clear();
        plugin->processBlock (block, midi);

        const auto percent = static_cast<int> (100.0 * (start + count) / total) / 10 * 10;
        if (showProgress && percent != shownPercent)
        {
            shownPercent = percent;
            log << "rendering: " << percent << " %" << std::endl;
        }
    }
    plugin->releaseResources();

    output.getParentDirectory().createDirectory();
    output.deleteFile();
    auto stream = output.createOutputStream();
    if (stream == nullptr)
        return "cannot write " + describe (output);

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (
        stream.get(), sampleRate, static_cast<unsigned int> (channels), 32, {}, 0));
    if (writer == nullptr)
        return "cannot write " + describe (output) + " as WAV";
    stream.release(); // the writer owns the stream now
    if (! writer->writeFromAudioSampleBuffer (wet, 0, total))
        return "cannot write " + describe (output) + ": disk full?";
    writer.reset();

    log << "rendered "
        << (options.input == juce::File() ? juce::String ("the demo phrase")
                                          : describe (options.input))
        << " (" << channels << " ch, " << sampleRate << " Hz, " << dry.getNumSamples() / sampleRate
        << " s + " << tailSamples / sampleRate << " s tail) through " << plugin->getName()
        << " into " << output.getFullPathName() << std::endl;
    return {};
}
