// The command-line host: its demo render, one clear error and a failing exit for bad input, hostile
// input files, every way its output path can meet its input or something that is no file, and a
// render that streams. Each run is a child process under a limit of processor time and memory.
#include "ChildRun.h"
#include "JuceEnvironment.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <sndfile.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <functional>
#include <thread>

namespace
{
using Result = ossel::test::ChildRun;

// Runs ossel-render with 60 s of processor time, 120 s in all and 4 GiB of address space at most;
// `whileRunning` gets its process ID once, right after the start.
Result runRender (const juce::StringArray& args,
                  const std::function<void (pid_t)>& whileRunning = {},
                  const std::string& program = OSSEL_RENDER, const std::string& home = {})
{
    std::vector<std::string> strings{ program };
    for (const auto& a : args)
        strings.push_back (a.toStdString());
    return ossel::test::runChild (
        strings,
        [&home]
        {
            const rlimit cpu{ 60, 60 }, memory{ 4UL << 30, 4UL << 30 };
            setrlimit (RLIMIT_CPU, &cpu);
            setrlimit (RLIMIT_AS, &memory);
            // A run blocked without using the processor (a read that never ends) ends too.
            alarm (120);
            if (! home.empty())
                setenv ("HOME", home.c_str(), 1);
        },
        whileRunning);
}

juce::String describe (const juce::StringArray& args, const Result& result)
{
    return args.joinIntoString (" ") + "\nexit " + juce::String (result.exitCode) + ", signal "
           + juce::String (result.signal) + ":\n" + result.output;
}

std::vector<std::uint8_t> bytesOf (const char* hex)
{
    std::vector<std::uint8_t> bytes;
    for (const auto* p = hex; p[0] != 0 && p[1] != 0; p += 2)
        bytes.push_back (static_cast<std::uint8_t> (std::stoi (std::string (p, 2), nullptr, 16)));
    return bytes;
}

// A RIFF WAV file written by hand, so that every size in it can lie: `declared` data bytes (the
// real ones when negative), then the data and whatever chunks follow.
std::vector<std::uint8_t> wavBytes (const std::vector<std::uint8_t>& data, int bits = 16,
                                    int channels = 2, long long declared = -1,
                                    const std::vector<std::uint8_t>& after = {})
{
    std::vector<std::uint8_t> bytes;
    const auto put = [&bytes] (std::uint32_t v, int size)
    {
        for (int i = 0; i < size; ++i)
            bytes.push_back (static_cast<std::uint8_t> (v >> (8 * i)));
    };
    const auto text = [&bytes] (const char* t) { bytes.insert (bytes.end(), t, t + 4); };
    const auto frameBytes = static_cast<std::uint32_t> (channels * ((bits + 7) / 8));
    const auto dataSize = declared < 0 ? static_cast<std::uint32_t> (data.size())
                                       : static_cast<std::uint32_t> (declared);
    text ("RIFF");
    put (static_cast<std::uint32_t> (std::min<long long> (0xffffffffLL, 36LL + dataSize)), 4);
    text ("WAVE");
    text ("fmt ");
    put (16, 4);
    put (1, 2);
    put (static_cast<std::uint32_t> (channels), 2);
    put (48000, 4);
    put (48000 * frameBytes, 4);
    put (frameBytes, 2);
    put (static_cast<std::uint32_t> (bits), 2);
    text ("data");
    put (dataSize, 4);
    bytes.insert (bytes.end(), data.begin(), data.end());
    bytes.insert (bytes.end(), after.begin(), after.end());
    return bytes;
}

std::vector<std::uint8_t> noiseBytes (size_t count)
{
    std::vector<std::uint8_t> bytes (count);
    juce::Random random (3);
    for (auto& b : bytes)
        b = static_cast<std::uint8_t> (random.nextInt (256));
    return bytes;
}

// A chunk of this four-letter name claiming 0xffffffff bytes, with a few after it.
std::vector<std::uint8_t> endlessChunk (const char* name)
{
    const auto letter = [name] (int i) { return static_cast<std::uint8_t> (name[i]); };
    return { letter (0), letter (1), letter (2), letter (3), 0xff, 0xff, 0xff, 0xff,
             1,          2,          3,          4,          5,    6,    7,    8 };
}

class RenderTool : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE (folder.createDirectory()); }
    void TearDown() override { folder.deleteRecursively(); }

    juce::File writeBytes (const char* name, const std::vector<std::uint8_t>& bytes)
    {
        // (JUCE deletes a file it is asked to fill with nothing.)
        const auto file = folder.getChildFile (name);
        file.deleteFile();
        file.create();
        if (! bytes.empty())
            file.replaceWithData (bytes.data(), bytes.size());
        return file;
    }

    // A file in one of libsndfile's formats: a click, then silence.
    juce::File writeSound (const char* name, int format, int channels, int frames, int rate)
    {
        const auto file = folder.getChildFile (name);
        SF_INFO info{};
        info.samplerate = rate;
        info.channels = channels;
        info.format = format;
        auto* sound = sf_open (file.getFullPathName().toRawUTF8(), SFM_WRITE, &info);
        std::vector<float> samples (static_cast<size_t> (frames * channels), 0.0f);
        for (int c = 0; c < channels; ++c)
            samples[static_cast<size_t> (c)] = 0.5f;
        sf_writef_float (sound, samples.data(), frames);
        sf_close (sound);
        return file;
    }

    juce::File writeWav (const char* name, int channels, int samples, int rate = 44100)
    {
        return writeSound (name, SF_FORMAT_WAV | SF_FORMAT_PCM_24, channels, samples, rate);
    }

    static std::unique_ptr<juce::AudioFormatReader> read (const juce::File& file)
    {
        juce::WavAudioFormat wav;
        return std::unique_ptr<juce::AudioFormatReader> (
            wav.createReaderFor (file.createInputStream().release(), true));
    }

    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("ossel-render-test", "");
};
} // namespace

TEST_F (RenderTool, DemoRenderAddsAnAudibleTail)
{
    const auto out = folder.getChildFile ("demo.wav");
    const auto result = runRender ({ "--output", out.getFullPathName(), "--set", "TIME=70" });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    EXPECT_TRUE (result.output.contains (out.getFullPathName())) << result.output;

    auto reader = read (out);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->sampleRate, 48000.0);
    EXPECT_EQ (reader->numChannels, 2u);
    // The demo's dry phrase ends at 2 s and is silent after it; the reverb must ring on, well
    // within hearing of the phrase itself.
    const auto dryEnd = static_cast<int> (2.0 * reader->sampleRate);
    ASSERT_GT (reader->lengthInSamples, dryEnd + 48000);
    juce::AudioBuffer<float> all (2, static_cast<int> (reader->lengthInSamples));
    reader->read (&all, 0, all.getNumSamples(), 0, true, true);
    const auto phrase = all.getRMSLevel (0, 0, dryEnd);
    const auto tail = all.getRMSLevel (0, dryEnd + 12000, 24000);
    std::cout << "phrase RMS " << phrase << ", tail RMS " << tail << std::endl;
    EXPECT_GT (tail, phrase * 0.01f) << "the tail is within 40 dB of the phrase";
}

TEST_F (RenderTool, BadInputGetsOneErrorLineAndFails)
{
    const auto wav = writeWav ("in.wav", 2, 4800);
    const auto sixChannels = writeWav ("six.wav", 6, 4800);
    const auto text = folder.getChildFile ("notes.txt");
    text.replaceWithText ("not audio");
    const auto fakeBundle = folder.getChildFile ("Fake.vst3");
    fakeBundle.createDirectory();
    const auto out = folder.getChildFile ("out.wav").getFullPathName();

    struct Case
    {
        juce::StringArray args;
        const char* expected;
    };
    const Case cases[] = {
        { { "--input", folder.getChildFile ("missing.wav").getFullPathName(), "--output", out },
          "No such file or directory" },
        { { "--input", text.getFullPathName(), "--output", out }, "is not an audio file" },
        { { "--input", wav.getFullPathName(), "--output", out, "--set", "ROOM=3" },
          "unknown parameter ID 'ROOM'" },
        { { "--input", wav.getFullPathName(), "--output", out, "--set", "TIME=150" },
          "TIME=150 is out of range" },
        { { "--input", wav.getFullPathName(), "--output", out, "--set", "MIX=-1" },
          "MIX=-1 is out of range" },
        { { "--input", wav.getFullPathName(), "--output", out, "--set", "LOOP=2" },
          "LOOP=2 is out of range" },
        { { "--input", wav.getFullPathName(), "--output", out, "--set", "TIME=lots" },
          "is not a number" },
        { { "--input", wav.getFullPathName(), "--output", out, "--plugin",
            fakeBundle.getFullPathName() },
          "VST3" },
        { { "--input", wav.getFullPathName(), "--output", out, "--plugin", text.getFullPathName() },
          "is not a VST3 bundle" },
        { { "--input", sixChannels.getFullPathName(), "--output", out },
          "refuses 6-channel audio" },
        { { "--input", wav.getFullPathName(), "--output", wav.getFullPathName() },
          "would overwrite the input" },
        { { "--block", "0" }, "--block takes" },
        { { "--set", "TIME=+-5" }, "is not a number" },
        { { "--set", "TIME=5e" }, "is not a number" },
        { { "--tail", "1e" }, "--tail takes" },
        { { "--frobnicate" }, "unknown argument" },
        // An option's value is its value, whatever it looks like.
        { { "--input", "-h", "--output", out }, "No such file or directory" },
        { { "--input", folder.getChildFile ("missing.wav").getFullPathName(), "--output",
            "--help" },
          "No such file or directory" },
        // A trailing slash names a folder.
        { { "--input", wav.getFullPathName(), "--output", folder.getFullPathName() + "/new/" },
          "--output takes a file name" },
        // Longer than a file name can be: refused before anything is rendered.
        { { "--input", wav.getFullPathName(), "--output",
            folder.getChildFile (juce::String::repeatedString ("n", 252) + ".wav")
                .getFullPathName() },
          "file names there hold at most 255" },
    };
    for (const auto& c : cases)
    {
        const auto result = runRender (c.args);
        EXPECT_NE (result.exitCode, 0) << c.args.joinIntoString (" ");
        EXPECT_TRUE (result.output.contains (c.expected)) << describe (c.args, result);
        // One line, and for a bad command line a pointer to --help.
        const auto lines = juce::StringArray::fromLines (result.output.trim());
        EXPECT_LE (lines.size(), 2) << describe (c.args, result);
        if (lines.size() == 2)
        {
            EXPECT_EQ (lines[1], "Try 'ossel-render --help'.") << describe (c.args, result);
        }
        EXPECT_FALSE (juce::File (out).exists()) << c.args.joinIntoString (" ");
    }
    EXPECT_EQ (read (wav)->lengthInSamples, 4800) << "the input is never touched";
}

TEST_F (RenderTool, RendersAMonoFileAtItsOwnRateWithTheTail)
{
    const auto wav = writeWav ("mono.wav", 1, 22050, 22050.0);
    const auto result =
        runRender ({ "--input", wav.getFullPathName(), "--set", "TIME=0", "--set", "LOOP=0" });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    auto reader = read (folder.getChildFile ("mono-ossel.wav"));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->numChannels, 1u);
    EXPECT_EQ (reader->sampleRate, 22050.0);
    EXPECT_GT (reader->lengthInSamples, 22050 + 22050 / 2)
        << "the tail at TIME 0 lasts about 0.7 s";
}

// Damaged and crafted input files, made here from their bytes: each gets one error line and a
// failing exit, or a correct render, within the limits; none hangs, crashes or pads with zeros.
TEST_F (RenderTool, HostileInputFilesAreRefusedOrRenderedRight)
{
    mkfifo (folder.getChildFile ("pipe.wav").getFullPathName().toRawUTF8(), 0600);
    folder.getChildFile ("folder.wav").createDirectory();
    const auto noise = noiseBytes (48000);

    struct Row
    {
        const char* name;
        juce::File input;
        const char* error; // nullptr: renders
    };
    const Row rows[] = {
        { "a LIST chunk running past the end (hung JUCE's reader)",
          writeBytes ("list.wav", bytesOf ("52494646ffffff7f574156454c495354e80300006164746c")),
          "is not an audio file" },
        { "AIFF with -10 frames (aborted JUCE's reader)",
          writeBytes ("negative.aiff",
                      bytesOf ("464f524d0000002e41494646434f4d4d000000120002fffffff60010400ebb8000"
                               "000000000053534e44000000080000000000000000")),
          "is damaged or cut short" },
        { "a 44-byte header declaring 2 GiB of data",
          writeBytes ("huge.wav", wavBytes ({}, 16, 2, 1LL << 31)), "is damaged or cut short" },
        { "4 000 real bytes declaring 10 MB",
          writeBytes ("cut.wav", wavBytes (noiseBytes (4000), 16, 2, 10000000)),
          "is damaged or cut short" },
        { "8-bit data declaring 0xffffffff bytes",
          writeBytes ("eight.wav", wavBytes (noiseBytes (100), 8, 1, 0xffffffffLL)),
          "is damaged or cut short" },
        { "a smpl chunk of 0xffffffff bytes",
          writeBytes ("smpl.wav", wavBytes (noise, 16, 2, -1, endlessChunk ("smpl"))),
          "is damaged or cut short" },
        { "a cue chunk of 0xffffffff bytes (libsndfile skips it: the audio is whole)",
          writeBytes ("cue.wav", wavBytes (noise, 16, 2, -1, endlessChunk ("cue "))), nullptr },
        { "a bext chunk of 0xffffffff bytes",
          writeBytes ("bext.wav", wavBytes (noise, 16, 2, -1, endlessChunk ("bext"))),
          "is damaged or cut short" },
        { "the fmt chunk after the data",
          writeBytes ("late-fmt.wav",
                      [&]
                      {
                          auto bytes = wavBytes (noise);
                          // "fmt " and its 16 bytes moved behind the data.
                          std::vector<std::uint8_t> fmt (bytes.begin() + 12, bytes.begin() + 36);
                          bytes.erase (bytes.begin() + 12, bytes.begin() + 36);
                          bytes.insert (bytes.end(), fmt.begin(), fmt.end());
                          return bytes;
                      }()),
          "is not an audio file" },
        { "empty", writeBytes ("empty.wav", {}), "is not an audio file" },
        { "a WAV whose data chunk says 0 bytes, with audio after it",
          writeBytes ("hidden.wav", wavBytes (noise, 16, 2, 0)), "the header is damaged" },
        { "a whole WAV with no audio", writeBytes ("silent.wav", wavBytes ({})), "holds no audio" },
        { "a FIFO", folder.getChildFile ("pipe.wav"), "is not a regular file" },
        { "a folder", folder.getChildFile ("folder.wav"), "is not a regular file" },
        { "12-bit PCM in a WAV", writeBytes ("twelve.wav", wavBytes (noise, 12)), nullptr },
        { "FLAC", writeSound ("in.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 4800, 44100),
          nullptr },
        // FLAC states its length in STREAMINFO: fewer frames than that is a file cut short, also
        // when it ends cleanly between frames (here: right after its metadata).
        { "FLAC cut right after its metadata",
          [&]
          {
              juce::MemoryBlock whole;
              writeSound ("whole.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 48000, 48000)
                  .loadFileAsData (whole);
              const auto* bytes = static_cast<const std::uint8_t*> (whole.getData());
              // "fLaC", then blocks of a 4-byte header (last-block flag, type, 24-bit length).
              size_t end = 4;
              for (auto last = false; ! last && end + 4 <= whole.getSize();)
              {
                  last = (bytes[end] & 0x80) != 0;
                  end += 4
                         + ((size_t (bytes[end + 1]) << 16) | (size_t (bytes[end + 2]) << 8)
                            | bytes[end + 3]);
              }
              return writeBytes ("metadata.flac", { bytes, bytes + end });
          }(),
          "ends before the length its header states" },
        { "Ogg Vorbis", writeSound ("in.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 1, 4800, 48000),
          nullptr },
        { "24-bit AIFF", writeSound ("in.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 2, 4800, 96000),
          nullptr },
    };
    for (const auto& row : rows)
    {
        const auto out = folder.getChildFile ("out.wav");
        out.deleteFile();
        const juce::StringArray args{ "--input",  row.input.getFullPathName(),
                                      "--output", out.getFullPathName(),
                                      "--set",    "MIX=100" };
        const auto result = runRender (args);
        SCOPED_TRACE (std::string (row.name) + ": " + describe (args, result).toStdString());
        ASSERT_EQ (result.signal, 0);
        if (row.error != nullptr)
        {
            EXPECT_EQ (result.exitCode, 1);
            EXPECT_TRUE (result.output.contains (row.error));
            EXPECT_EQ (juce::StringArray::fromLines (result.output.trim()).size(), 1);
            EXPECT_FALSE (out.exists());
            continue;
        }
        EXPECT_EQ (result.exitCode, 0);
        auto reader = read (out);
        ASSERT_NE (reader, nullptr);
        juce::AudioBuffer<float> all (static_cast<int> (reader->numChannels),
                                      static_cast<int> (reader->lengthInSamples));
        reader->read (&all, 0, all.getNumSamples(), 0, true, true);
        EXPECT_GT (all.getRMSLevel (0, 0, all.getNumSamples()), 1.0e-4f) << "not silence";
    }
}

// Every way the output path can meet the input, or something that is not a file: the input is
// never written, nothing but a regular file is ever replaced, and a render takes the output's
// place only once complete.
TEST_F (RenderTool, TheOutputNeverHarmsAFile)
{
    const auto input = writeWav ("in.wav", 2, 4800);
    juce::MemoryBlock original;
    input.loadFileAsData (original);
    const auto path = [this] (const char* name)
    { return folder.getChildFile (name).getFullPathName(); };
    symlink ("in.wav", path ("l1.wav").toRawUTF8());
    symlink ("l1.wav", path ("l2.wav").toRawUTF8());
    symlink (".", path ("here").toRawUTF8());
    symlink (folder.getFullPathName().toRawUTF8(), path ("dirlink").toRawUTF8());
    link (path ("in.wav").toRawUTF8(), path ("hard.wav").toRawUTF8());
    folder.getChildFile ("sub").createDirectory();

    struct Row
    {
        const char* name;
        juce::String input, output;
        const char* error;
    };
    const Row rows[] = {
        { "a chain of two links to the input", path ("l2.wav"), path ("in.wav"),
          "would overwrite the input" },
        { "the output through a link to the folder", path ("in.wav"), path ("here") + "/in.wav",
          "would overwrite the input" },
        { "the input through a linked folder", path ("dirlink") + "/in.wav", path ("in.wav"),
          "would overwrite the input" },
        { "a hard link to the input", path ("in.wav"), path ("hard.wav"),
          "would overwrite the input" },
        { "the input by way of ..", path ("in.wav"), path ("sub") + "/../in.wav",
          "would overwrite the input" },
    };
    for (const auto& row : rows)
    {
        const juce::StringArray args{ "--input", row.input, "--output", row.output };
        const auto result = runRender (args);
        EXPECT_EQ (result.exitCode, 1) << row.name << ": " << describe (args, result);
        EXPECT_TRUE (result.output.contains (row.error))
            << row.name << ": " << describe (args, result);
        juce::MemoryBlock now;
        input.loadFileAsData (now);
        EXPECT_TRUE (now == original) << row.name << ": the input changed";
    }

    // What stands at the output: a regular file is replaced whole; anything else is left alone.
    const auto target = folder.getChildFile ("target.wav");
    target.replaceWithText ("an earlier file");
    const auto out = [&] (const char* name) { return folder.getChildFile (name); };
    out ("old.wav").replaceWithText ("an earlier render, longer than nothing");
    chmod (path ("old.wav").toRawUTF8(), 0600);
    symlink ("target.wav", path ("link.wav").toRawUTF8());
    mkfifo (path ("fifo.wav").toRawUTF8(), 0600);
    out ("folder.wav").createDirectory();
    const auto haveNode =
        mknod (path ("null.wav").toRawUTF8(), S_IFCHR | 0666, makedev (1, 3)) == 0;

    struct Target
    {
        const char* name;
        int exitCode;
        std::function<bool()> unchanged;
    };
    const auto isA = [&] (const char* name, mode_t kind)
    {
        struct stat st
        {
        };
        return lstat (path (name).toRawUTF8(), &st) == 0 && (st.st_mode & S_IFMT) == kind;
    };
    const Target targets[] = {
        { "old.wav", 0,
          [&] { return isA ("old.wav", S_IFREG) && read (out ("old.wav")) != nullptr; } },
        { "link.wav", 1,
          [&]
          { return isA ("link.wav", S_IFLNK) && target.loadFileAsString() == "an earlier file"; } },
        { "fifo.wav", 1, [&] { return isA ("fifo.wav", S_IFIFO); } },
        { "folder.wav", 1, [&] { return isA ("folder.wav", S_IFDIR); } },
        { "null.wav", haveNode ? 1 : 0, [&] { return ! haveNode || isA ("null.wav", S_IFCHR); } },
    };
    for (const auto& t : targets)
    {
        if (juce::String (t.name) == "null.wav" && ! haveNode)
            continue;
        const juce::StringArray args{ "--input", path ("in.wav"), "--output", path (t.name) };
        const auto result = runRender (args);
        EXPECT_EQ (result.exitCode, t.exitCode) << t.name << ": " << describe (args, result);
        if (t.exitCode != 0)
        {
            EXPECT_TRUE (result.output.contains ("exists and is not a regular file"))
                << describe (args, result);
        }
        EXPECT_TRUE (t.unchanged()) << t.name;
    }
    // The replaced file's permissions stay.
    struct stat replaced
    {
    };
    ASSERT_EQ (stat (path ("old.wav").toRawUTF8(), &replaced), 0);
    EXPECT_EQ (replaced.st_mode & 07777, 0600u);

    // The longest name a file can have is an output like any other.
    const auto longest = folder.getChildFile (juce::String::repeatedString ("n", 251) + ".wav");
    const juce::StringArray longName{ "--input",  path ("in.wav"),
                                      "--output", longest.getFullPathName(),
                                      "--tail",   "0" };
    const auto rendered = runRender (longName);
    EXPECT_EQ (rendered.exitCode, 0) << describe (longName, rendered);
    EXPECT_NE (read (longest), nullptr);

    // No temporary file is left in the folder by any of it.
    for (const auto& entry :
         juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
        EXPECT_FALSE (entry.getFile().getFileName().contains ("ossel-"))
            << entry.getFile().getFullPathName();
}

// A render interrupted, or stopped by a full disk, leaves the earlier output as it was and no
// partial file; an existing output in a read-only folder is refused. The folders are small
// tmpfs mounts of the test's own (root only).
TEST_F (RenderTool, AFailedOrInterruptedRenderLeavesTheEarlierOutput)
{
    const auto mountPoint = folder.getChildFile ("mount");
    mountPoint.createDirectory();
    const auto mountPath = mountPoint.getFullPathName().toStdString();
    if (mount ("ossel-test", mountPath.c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
    const auto earlier = mountPoint.getChildFile ("out.wav");
    const auto expectOnlyTheEarlierOutput = [&] (const char* when)
    {
        EXPECT_EQ (earlier.loadFileAsString(), "the earlier render") << when;
        int entries = 0;
        for (const auto& entry : juce::RangedDirectoryIterator (
                 mountPoint, false, "*", juce::File::findFilesAndDirectories))
        {
            ++entries;
            EXPECT_EQ (entry.getFile(), earlier) << when;
        }
        EXPECT_EQ (entries, 1) << when;
    };
    earlier.replaceWithText ("the earlier render");

    // The demo (4.5 s of stereo float) does not fit in 1 MiB.
    const juce::StringArray full{ "--output", earlier.getFullPathName() };
    const auto diskFull = runRender (full);
    EXPECT_EQ (diskFull.exitCode, 1) << describe (full, diskFull);
    EXPECT_TRUE (diskFull.output.contains ("is the disk full?")) << describe (full, diskFull);
    expectOnlyTheEarlierOutput ("disk full");

    // Stopped by Ctrl+C, SIGTERM or SIGHUP a moment into a long render, with room enough to go
    // on, over the earlier output or into folders of its own: it ends with the signal's exit
    // status, and neither its file nor its folders are left.
    ASSERT_EQ (mount ("ossel-test", mountPath.c_str(), "tmpfs", MS_REMOUNT, "size=1g"), 0);
    for (const auto signal : { SIGINT, SIGTERM, SIGHUP })
        for (const auto& target : { earlier, mountPoint.getChildFile ("new/deeper/out.wav") })
        {
            const juce::StringArray longRender{ "--output", target.getFullPathName(), "--tail",
                                                "3600" };
            const auto interrupted =
                runRender (longRender,
                           [signal] (pid_t child)
                           {
                               std::this_thread::sleep_for (std::chrono::milliseconds (700));
                               kill (child, signal);
                           });
            EXPECT_EQ (interrupted.exitCode, 128 + signal) << describe (longRender, interrupted);
            EXPECT_TRUE (interrupted.output.contains ("interrupted by SIG"))
                << describe (longRender, interrupted);
            expectOnlyTheEarlierOutput ("interrupted");
        }

    // Read-only: the earlier output stays, and the render says why it cannot write.
    ASSERT_EQ (mount ("ossel-test", mountPath.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr),
               0);
    const juce::StringArray readOnly{ "--output", earlier.getFullPathName(), "--tail", "0" };
    const auto refused = runRender (readOnly);
    EXPECT_EQ (refused.exitCode, 1) << describe (readOnly, refused);
    EXPECT_TRUE (refused.output.contains ("cannot write into")) << describe (readOnly, refused);
    expectOnlyTheEarlierOutput ("read-only");
    umount (mountPath.c_str());
}

// The render streams: ten minutes take no more memory than one.
TEST_F (RenderTool, MemoryDoesNotGrowWithTheLength)
{
    const auto input = writeSound ("short.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 8000, 8000);
    long peaks[2] = {};
    for (const auto minutes : { 1, 10 })
    {
        const juce::StringArray args{
            "--input",  input.getFullPathName(),
            "--output", folder.getChildFile ("long.wav").getFullPathName(),
            "--tail",   juce::String (minutes * 60)
        };
        const auto result = runRender (args);
        ASSERT_EQ (result.exitCode, 0) << describe (args, result);
        peaks[minutes == 10] = result.peakKb;
        auto reader = read (folder.getChildFile ("long.wav"));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->lengthInSamples, 8000 + minutes * 60 * 8000);
    }
    std::printf ("peak memory: %ld KiB for 1 minute, %ld KiB for 10\n", peaks[0], peaks[1]);
    EXPECT_LT (peaks[1] - peaks[0], 4 * 1024) << "10 minutes of 8 kHz mono are 18 MiB of samples";
}

// Without --plugin, a copy of the program installed as the package installs it (bin/ beside
// lib/vst3/) renders through the plug-in beside it, whatever the user's folders hold; with none
// beside it and none in the user's folder, it says where it looked.
TEST_F (RenderTool, WithoutPluginTheBundleBesideTheProgramServes)
{
    const auto prefix = folder.getChildFile ("prefix");
    const auto program = prefix.getChildFile ("bin/ossel-render");
    ASSERT_TRUE (program.getParentDirectory().createDirectory());
    ASSERT_TRUE (juce::File (OSSEL_RENDER).copyFileTo (program));
    ASSERT_TRUE (program.setExecutePermission (true));
    const auto emptyHome = folder.getChildFile ("home");
    ASSERT_TRUE (emptyHome.createDirectory());
    const juce::StringArray args{ "--output", folder.getChildFile ("out.wav").getFullPathName(),
                                  "--tail", "0" };

    const auto systemBundle = juce::File ("/usr/lib/vst3/Ossel.vst3").isDirectory()
                              || juce::File ("/usr/local/lib/vst3/Ossel.vst3").isDirectory();
    if (! systemBundle)
    {
        const auto alone = runRender (args, {}, program.getFullPathName().toStdString(),
                                      emptyHome.getFullPathName().toStdString());
        EXPECT_EQ (alone.exitCode, 1) << describe (args, alone);
        EXPECT_TRUE (alone.output.contains ("no Ossel.vst3 beside this program"))
            << describe (args, alone);
    }

    ASSERT_TRUE (prefix.getChildFile ("lib/vst3").createDirectory());
    ASSERT_TRUE (juce::File (OSSEL_BUNDLE)
                     .createSymbolicLink (prefix.getChildFile ("lib/vst3/Ossel.vst3"), true));
    const auto installed = runRender (args, {}, program.getFullPathName().toStdString(),
                                      emptyHome.getFullPathName().toStdString());
    EXPECT_EQ (installed.exitCode, 0) << describe (args, installed);
    EXPECT_NE (read (folder.getChildFile ("out.wav")), nullptr);
}
