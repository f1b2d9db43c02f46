/*
 * Turns ossel-render's arguments into Options, then renders an input file, or a built-in demo
 * phrase, through a loaded VST3 plug-in into a sound file. parse validates one flag at a time. run
 * checks the input and output paths before loading the plug-in, then sets the plug-in's channel
 * layout and parameters. It then streams fixed-size blocks through processBlock to the writer,
 * followed by silence for the reverb tail. The writer is committed, and any folders it made are
 * kept, only after the last block; stop signals are expected to be blocked and are polled between
 * blocks.
 */
#include "RenderJob.h"
#include "PluginLoader.h"

#include "SoundFileReader.h"
#include "SoundFileWriter.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace
{
// A longer tail reported by the plug-in is cut to this length.
constexpr double maxTailSeconds = 60.0;
// The tail rendered when the plug-in reports an infinite one.
constexpr double frozenTailSeconds = 10.0;
// Progress lines appear only when the whole render is longer than this, so short renders print
// none.
constexpr double progressAfterSeconds = 20.0;

juce::String describe (const juce::File& file) { return "'" + file.getFullPathName() + "'"; }

// The number at the start of a parameter's text, if there is one ("100 %" -> 100).
std::optional<double> leadingNumber (const juce::String& text)
{
    const auto trimmed = text.trim();
    // Keeps the leading run of number characters: "-12.5 dB" gives -12.5 and "off" gives nothing.
    // The digit check refuses runs such as "-" or "." on their own.
    const auto numeric = trimmed.initialSectionContainingOnly ("+-0123456789.eE");
    if (numeric.isEmpty() || ! numeric.containsAnyOf ("0123456789"))
        return {};
    return numeric.getDoubleValue();
}

// A text that is a finite decimal number and nothing else: one sign at most, digits, a point and
// an exponent with digits ("+-5" and "5e" are no numbers).
std::optional<double> parseNumber (const juce::String& text)
{
    const auto trimmed = text.trim().toStdString();
    // The character filter already refuses "inf", "nan" and hexadecimal such as "0x10", all of
    // which strtod would otherwise accept.
    if (trimmed.empty() || trimmed.find_first_not_of ("+-0123456789.eE") != std::string::npos)
        return {};
    char* end = nullptr;
    const auto value = std::strtod (trimmed.c_str(), &end);
    // end must reach the end of the text, so "1.2.3" fails after strtod has read "1.2". The
    // finiteness check refuses an overflow such as "1e999".
    if (end != trimmed.c_str() + trimmed.size() || ! std::isfinite (value))
        return {};
    return value;
}

// Ctrl+C, SIGTERM and SIGHUP wait, blocked, until the render looks for them between two blocks,
// so that it ends through its ordinary failure path: what it made is removed.
int pendingStop()
{
    sigset_t pending;
    // sigpending reports only signals that are both blocked and pending. The first of stopSignals
    // found is returned, or 0 when there is none.
    sigpending (&pending);
    for (const auto signal : RenderJob::stopSignals)
        if (sigismember (&pending, signal) == 1)
            return signal;
    return 0;
}

juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& plugin,
                                              const juce::String& id)
{
    // The first parameter whose display name, or (for hosted parameters) whose ID, matches wins,
    // so --set accepts either form.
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
    return "usage: ossel-render [--plugin BUNDLE.vst3] [--input IN] [--output OUT.wav]\n"
           "                    [--set ID=VALUE]... [--block SAMPLES] [--tail SECONDS]\n"
           "Renders IN (WAV, AIFF, FLAC, Ogg Vorbis, Opus or MP3; or a built-in demo phrase)\n"
           "through the plug-in, followed by its reverb tail, into a 32-bit float WAV file\n"
           "(RF64 beyond 4 GiB). VALUE is in the parameter's own units (TIME=70, LOOP=1).";
}

std::optional<juce::String> RenderJob::parse (const juce::StringArray& args, Options& options)
{
    // Arguments are handled left to right, and the first error ends parsing, so a help flag after
    // an invalid argument is never reached. A repeated flag overwrites the earlier value, and
    // --set with the same ID replaces the earlier setting.
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& flag = args[i];
        // Help where an option stands; an option's value is its value ("--input -h" reads "-h").
        if (flag == "--help" || flag == "-h")
        {
            options.showUsage = true;
            return {};
        }
        const auto known = flag == "--plugin" || flag == "--input" || flag == "--output"
                           || flag == "--set" || flag == "--block" || flag == "--tail";
        if (! known)
            return "unknown argument '" + flag + "'";
        if (i + 1 >= args.size())
            return flag + " needs a value";
        const auto value = args[++i];
        // Relative paths are resolved against the working directory at the time of parsing.
        const auto cwd = juce::File::getCurrentWorkingDirectory();

        if (flag == "--plugin")
            options.plugin = cwd.getChildFile (value);
        else if (flag == "--input")
            options.input = cwd.getChildFile (value);
        else if (flag == "--output")
        {
            // A trailing slash names a folder: the output is a file.
            if (value.endsWithChar ('/'))
                return "--output takes a file name, not the folder '" + value + "'";
            options.output = cwd.getChildFile (value);
        }
        else if (flag == "--set")
        {
            // Only the first "=" splits the value: "A=b=c" sets A to "b=c". Spaces on both sides
            // are trimmed.
            const auto id = value.upToFirstOccurrenceOf ("=", false, false).trim();
            if (! value.contains ("=") || id.isEmpty())
                return "--set takes ID=VALUE, not '" + value + "'";
            options.parameters.set (id, value.fromFirstOccurrenceOf ("=", false, false).trim());
        }
        else if (flag == "--block")
        {
            const auto number = parseNumber (value);
            // "128.0" is accepted as 128, while "0", "128.5" and "1e6" are refused.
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
            // Zero is a valid tail: having any value at all is what overrides the plug-in's own
            // report.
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
    // The demo is always stereo, which matches the two channels run assumes when there is no
    // input.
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
    // At 48000 Hz a note lasts 28800 samples. The attack rises linearly to full level in 2.5 ms,
    // where t * 400 reaches 1, then decays by exp(-9t) to about 0.0045 at the note's end.
    const auto noteLength = static_cast<int> (0.6 * sampleRate);
    for (const auto& note : notes)
    {
        const auto first = static_cast<int> (note.start * sampleRate);
        // Notes start every 0.25 s and last 0.6 s, so they overlap and addSample sums them. The
        // length check stops a note at the end of the buffer.
        for (int i = 0; i < noteLength && first + i < length; ++i)
        {
            const auto t = i / sampleRate;
            const auto envelope = std::exp (-t * 9.0) * std::min (1.0, t * 400.0);
            const auto phase = juce::MathConstants<double>::twoPi * note.frequency * t;
            const auto sample = 0.3 * envelope * (std::sin (phase) + 0.3 * std::sin (2.0 * phase));
            // The pan splits the level linearly: a pan of 0.3 sends 0.7 of the note to the left
            // and 0.3 to the right.
            demo.addSample (0, first + i, static_cast<float> (sample * (1.0 - note.pan)));
            demo.addSample (1, first + i, static_cast<float> (sample * note.pan));
        }
    }
    return demo;
}

std::optional<juce::String> RenderJob::applyParameters (juce::AudioPluginInstance& plugin) const
{
    const auto& keys = options.parameters.getAllKeys();
    // Parameters are applied in key order. The function returns at the first error, and parameters
    // set before it stay set.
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
        // Boolean and two-step parameters take exactly 0 or 1, which is passed on unchanged as the
        // normalised value.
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
            // min and max allow for a range whose text at 0 is the larger end. Example: with ends
            // "0 %" and "100 %", a value of 150 is refused. If either end's text has no leading
            // number, no range check is made and getValueForText alone decides.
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
    // An explicit --tail, zero included, overrides whatever the plug-in reports.
    if (options.tailSeconds)
        return *options.tailSeconds;
    const auto reported = plugin.getTailLengthSeconds();
    if (std::isinf (reported))
        return frozenTailSeconds;
    // Example: a reported tail of 90 s renders 60 s, and a negative one renders no tail.
    return juce::jlimit (0.0, maxTailSeconds, reported);
}

std::optional<juce::String> RenderJob::run (std::ostream& log)
{
    // The input is opened once, and read through that descriptor only: what was checked is what
    // is read.
    std::unique_ptr<SoundFileReader> reader;
    struct stat inputIdentity
    {
    };
    struct Descriptor
    {
        int fd = -1;
        ~Descriptor()
        {
            // Closes the input on every return path out of run.
            if (fd >= 0)
                close (fd);
        }
    } input;
    double sampleRate = demoSampleRate;
    auto channels = 2;
    if (options.input != juce::File())
    {
        // Without waiting: a FIFO would block the opening until something writes into it.
        input.fd =
            ::open (options.input.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (input.fd < 0)
            return "cannot read " + describe (options.input) + ": "
                   + juce::String (std::strerror (errno));
        // S_ISREG refuses FIFOs, folders and devices even when open succeeded.
        if (fstat (input.fd, &inputIdentity) != 0 || ! S_ISREG (inputIdentity.st_mode))
            return describe (options.input) + " is not a regular file";
        // Blocking mode is restored so that the reader's later reads wait for data as ordinary
        // file reads do.
        fcntl (input.fd, F_SETFL, fcntl (input.fd, F_GETFL) & ~O_NONBLOCK);

        std::string error;
        reader = SoundFileReader::open (input.fd, error);
        if (reader == nullptr)
            return describe (options.input) + " " + juce::String (error);
        // Without an input, the demo's sample rate and two channels stay in place.
        sampleRate = reader->sampleRate();
        channels = reader->channels();
    }

    auto output = options.output;
    // Example: "song.flac" renders by default to "song-ossel.wav" beside it. With no input, the
    // demo goes to ossel-demo.wav in the working directory.
    if (output == juce::File())
        output = options.input == juce::File()
                     ? juce::File::getCurrentWorkingDirectory().getChildFile ("ossel-demo.wav")
                     : options.input.getSiblingFile (options.input.getFileNameWithoutExtension()
                                                     + "-ossel.wav");
    // Whatever way the two paths meet (links, folders linked, "..", hard links), the same file
    // is the same device and inode.
    struct stat outputIdentity
    {
    };
    // This check runs only when there is an input file and the output already exists, that is,
    // when stat succeeds.
    if (reader != nullptr && stat (output.getFullPathName().toRawUTF8(), &outputIdentity) == 0
        && outputIdentity.st_dev == inputIdentity.st_dev
        && outputIdentity.st_ino == inputIdentity.st_ino)
        return "the output would overwrite the input " + describe (options.input);

    // A name the folder cannot hold fails here, not after the whole render.
    auto existingFolder = output.getParentDirectory();
    // pathconf needs an existing path, so the walk climbs to the nearest folder that exists. The
    // root is its own parent, which ends the loop.
    while (! existingFolder.isDirectory() && existingFolder != existingFolder.getParentDirectory())
        existingFolder = existingFolder.getParentDirectory();
    const auto nameMax = pathconf (existingFolder.getFullPathName().toRawUTF8(), _PC_NAME_MAX);
    const auto nameBytes = static_cast<long> (output.getFileName().getNumBytesAsUTF8());
    // The limit is counted in bytes, hence the UTF-8 length: a 300-byte name is refused where the
    // limit is 255. pathconf gives -1 when it cannot tell, and then no check is made.
    if (nameMax > 0 && nameBytes > nameMax)
        return "the output's name is " + juce::String (nameBytes)
               + " bytes long; file names there hold at most " + juce::String (nameMax);

    juce::String error;
    // The plug-in is loaded at the input's rate and the chosen block size, after all path checks
    // have passed.
    auto plugin = ossel::loadVst3 (options.plugin, sampleRate, options.blockSize, error);
    if (plugin == nullptr)
        return error;

    // Input and output get the same set. When the count has no standard layout, the set's size
    // differs from channels, and the check below catches that.
    const auto set = juce::AudioChannelSet::canonicalChannelSet (channels);
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    if (set.size() != channels || ! plugin->setBusesLayout (layout))
        return plugin->getName() + " refuses " + juce::String (channels) + "-channel audio ("
               + (set.size() == channels ? set.getDescription()
                                         : juce::String ("no standard layout"))
               + ")";

    // Parameters are set before any output folder or file is created, so a bad --set leaves the
    // disk untouched.
    if (const auto parameterError = applyParameters (*plugin))
        return parameterError;

    // Folders made for the output go again when the render fails or is interrupted (only while
    // empty: nothing else is ever removed).
    struct MadeFolders
    {
        std::vector<juce::File> deepestFirst;
        bool keep = false;
        ~MadeFolders()
        {
            for (const auto& folder : deepestFirst)
                if (! keep)
                    rmdir (folder.getFullPathName().toRawUTF8());
        }
    } madeFolders;
    // Missing ancestors are recorded deepest first, before createDirectory makes them, so the
    // destructor removes children before their parents.
    for (auto folder = output.getParentDirectory();
         ! folder.exists() && folder != folder.getParentDirectory();
         folder = folder.getParentDirectory())
        madeFolders.deepestFirst.push_back (folder);
    output.getParentDirectory().createDirectory();
    std::string writeError;
    auto writer = SoundFileWriter::create (output.getFullPathName().toStdString(), channels,
                                           static_cast<int> (sampleRate), writeError);
    if (writer == nullptr)
        return juce::String (writeError);

    // Set before prepareToPlay, so the plug-in prepares for offline processing.
    plugin->setNonRealtime (true);
    plugin->prepareToPlay (sampleRate, options.blockSize);

    // Asked after prepareToPlay: a VST3 plug-in reports its tail in samples at the prepared rate.
    const auto tailFrames =
        static_cast<juce::int64> (std::ceil (tailSecondsFor (*plugin) * sampleRate));
    // The tail is rounded up: 2.5 s at 48000 Hz is 120000 frames, and any fraction of a frame adds
    // one more.
    const auto demo = reader == nullptr ? makeDemo (sampleRate) : juce::AudioBuffer<float>();
    // declared only scales the progress figure. The loop stops at the input's actual end.
    const auto declared = reader != nullptr ? static_cast<juce::int64> (reader->frames())
                                            : static_cast<juce::int64> (demo.getNumSamples());

    // One block at a time: the input as it is read, then silence for the tail. Memory does not
    // grow with the length.
    juce::AudioBuffer<float> block (channels, options.blockSize);
    juce::MidiBuffer midi;
    juce::int64 dryFrames = 0, done = 0;
    auto inputEnded = false;
    const auto showProgressAfter = static_cast<juce::int64> (progressAfterSeconds * sampleRate);
    int shownPercent = -1;
    // Trace with a block of 512, 1000 input frames and 100 tail frames: blocks of 512, 512 (488
    // input and 24 silence) and 76 are processed. remaining is then 0 and the loop ends.
    for (;;)
    {
        if (const auto signal = pendingStop())
            return "interrupted by SIG" + juce::String (sigabbrev_np (signal))
                   + "; nothing was written";
        // Clearing first makes silence of every sample a short read leaves unfilled and of every
        // tail block.
        block.clear();
        auto count = options.blockSize;
        if (! inputEnded)
        {
            int got = 0;
            if (reader != nullptr)
            {
                std::string readError;
                got = reader->read (block.getArrayOfWritePointers(), options.blockSize, readError);
                if (got < 0)
                    return describe (options.input) + " " + juce::String (readError);
            }
            else
            {
                got = static_cast<int> (
                    std::min<juce::int64> (options.blockSize, demo.getNumSamples() - dryFrames));
                for (int c = 0; c < channels; ++c)
                    block.copyFrom (c, 0, demo, c, static_cast<int> (dryFrames), got);
            }
            dryFrames += got;
            // A short read marks the end of the input, and from then on only silence is processed.
            // An input whose length is an exact multiple of the block size ends on the next read,
            // which returns zero frames.
            inputEnded = got < options.blockSize;
        }
        // With no input frames and a zero tail, the loop ends here on its first pass.
        const auto remaining = dryFrames + tailFrames - done;
        if (remaining <= 0)
            break;
        count = static_cast<int> (std::min<juce::int64> (count, remaining));

        // piece points into block's channels without copying and holds count samples, so the
        // plug-in and the writer both see exactly the trimmed length.
        juce::AudioBuffer<float> piece (block.getArrayOfWritePointers(), channels, 0, count);
        // Cleared on each pass because processBlock may leave events in the buffer.
        midi.clear();
        plugin->processBlock (piece, midi);
        if (! writer->write (piece.getArrayOfReadPointers(), count, writeError))
            return juce::String (writeError);
        done += count;

        // The max covers an input that yields more frames than it declared.
        const auto expected = std::max (declared, dryFrames) + tailFrames;
        // Rounded down to tens: 2.5 million of 10 million frames prints 20 %.
        const auto percent =
            static_cast<int> (100.0 * static_cast<double> (done) / static_cast<double> (expected))
            / 10 * 10;
        // Each tens step is printed once, and never above 100.
        if (expected > showProgressAfter && percent != shownPercent && percent <= 100)
        {
            shownPercent = percent;
            log << "rendering: " << percent << " %" << std::endl;
        }
    }
    plugin->releaseResources();

    // Catches a signal that arrived during the last block, before anything is committed.
    if (const auto signal = pendingStop())
        return "interrupted by SIG" + juce::String (sigabbrev_np (signal))
               + "; nothing was written";
    // Only an input file can be empty; the demo always has frames.
    if (reader != nullptr && dryFrames == 0)
        return describe (options.input) + " holds no audio: there is nothing to render";
    if (! writer->commit (writeError))
        return juce::String (writeError);
    // From here on the destructor keeps the made folders, which now hold the output.
    madeFolders.keep = true;

    log << "rendered "
        << (options.input == juce::File() ? juce::String ("the demo phrase")
                                          : describe (options.input))
        << " (" << channels << " ch, " << sampleRate << " Hz, "
        << static_cast<double> (dryFrames) / sampleRate << " s + "
        << static_cast<double> (tailFrames) / sampleRate << " s tail) through " << plugin->getName()
        << " into " << output.getFullPathName() << std::endl;
    return {};
}
