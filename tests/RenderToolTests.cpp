// The command-line host: its demo render, and one clear error and a failing exit for bad input.
#include "JuceEnvironment.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

namespace
{
struct Result
{
    int exitCode;
    juce::String output;
};

Result runRender (const juce::StringArray& args)
{
    juce::StringArray command{ OSSEL_RENDER };
    command.addArray (args);
    juce::ChildProcess process;
    if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return { -1, "could not start " OSSEL_RENDER };
    const auto output = process.readAllProcessOutput();
    process.waitForProcessToFinish (60000);
    return { static_cast<int> (process.getExitCode()), output };
}

class RenderTool : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE (folder.createDirectory()); }
    void TearDown() override { folder.deleteRecursively(); }

    juce::File writeWav (const char* name, int channels, int samples, double rate = 44100.0)
    {
        const auto file = folder.getChildFile (name);
        juce::WavAudioFormat wav;
        juce::AudioBuffer<float> buffer (channels, samples);
        buffer.clear();
        for (int c = 0; c < channels; ++c)
            buffer.setSample (c, 0, 0.5f);
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (file.createOutputStream().release(), rate,
                                 static_cast<unsigned int> (channels), 24, {}, 0));
        writer->writeFromAudioSampleBuffer (buffer, 0, samples);
        return file;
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
          "no such file" },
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
        { { "--frobnicate" }, "unknown argument" },
    };
    for (const auto& c : cases)
    {
        const auto result = runRender (c.args);
        EXPECT_NE (result.exitCode, 0) << c.args.joinIntoString (" ");
        EXPECT_TRUE (result.output.contains (c.expected)) << c.args.joinIntoString (" ") << "\n"
                                                          << result.output;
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
