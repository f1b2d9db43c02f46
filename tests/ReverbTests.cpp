/*
 * Tests the plug-in processor end to end through its parameter tree. Its output must match a bare
 * juce::Reverb handed the mapped settings, in mono and stereo. Other channel counts and empty
 * blocks must pass untouched. MIX 0 must double the input once settled, LOOP must freeze and then
 * release the tail, and a new prepare must cut the tail. The reported tail length must bracket a
 * measured 60 dB decay. Helpers set parameters by id in their plain units, make seeded noise, and
 * feed long buffers in blockSize pieces that write back in place; settings applied before
 * prepareToPlay are the ones the processor starts from.
 */
#include "JuceEnvironment.h"
#include "PluginProcessor.h"
#include "ReverbSettings.h"
#include "Signals.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

void setValue (PluginProcessor& processor, const char* id, float value)
{
    auto* p = processor.apvts.getParameter (id);
    // The host call takes a normalised value, so the plain value in the parameter's own units goes
    // through the parameter's range first.
    p->setValueNotifyingHost (p->convertTo0to1 (value));
}

juce::AudioBuffer<float> noise (int channels, int samples, int seed)
{
    // A fixed seed gives the same samples on every run, so a copy taken before processing is a
    // true record of the input; values lie in [-1, 1).
    juce::Random random (seed);
    juce::AudioBuffer<float> buffer (channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (c, i, random.nextFloat() * 2.0f - 1.0f);
    return buffer;
}

void processInBlocks (PluginProcessor& processor, juce::AudioBuffer<float>& buffer)
{
    juce::MidiBuffer midi;
    for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
    {
        // The last piece is shorter: 24000 samples give 46 blocks of 512 and one of 448.
        const auto count = std::min (blockSize, buffer.getNumSamples() - start);
        // This constructor refers to the buffer's own memory from start onward, so processing
        // writes the result into the caller's buffer.
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(),
                                        start, count);
        processor.processBlock (block, midi);
    }
}

using ossel::test::peakOf;

using Settings = ReverbUnit::Settings;

void apply (PluginProcessor& processor, const Settings& s)
{
    setValue (processor, "TIME", s.time);
    setValue (processor, "DAMPING", s.damping);
    setValue (processor, "SPACE", s.space);
    setValue (processor, "MIX", s.mix);
    // The boolean parameter is set through the same path, as 1 or 0.
    setValue (processor, "LOOP", s.loop ? 1.0f : 0.0f);
}

} // namespace

class ReverbMapping : public ::testing::TestWithParam<int>
{
};

// The plug-in's output must be bit for bit that of a bare juce::Reverb handed the mapped settings
// at each block, for both channel counts, as the settings change from block to block.
TEST_P (ReverbMapping, MatchesABareReverbHandedTheMappedSettings)
{
    // 1 or 2 channels, from the instantiation below.
    const auto channels = GetParam();
    // Each step is held for four blocks; the steps span both ends of every range, a fractional
    // TIME and LOOP on and off.
    const Settings steps[] = {
        { 50, 50, 50, 50, false },    { 0, 100, 0, 0, false },   { 100, 0, 100, 100, false },
        { 12.34f, 70, 30, 25, true }, { 77, 33, 66, 80, false }, { 100, 100, 100, 0, true },
    };

    PluginProcessor processor;
    apply (processor, steps[0]);
    // Settings applied before prepare are the ones the processor starts at.
    processor.prepareToPlay (sampleRate, blockSize);
    // A reverb prepared after its first settings starts at them, without gliding from its own
    // defaults: so does the plug-in.
    juce::Reverb reference;
    reference.setParameters (expectedReverbSettings (steps[0]));
    reference.setSampleRate (sampleRate);

    juce::MidiBuffer midi;
    // Each block gets its own seed, 1 to 24 over six steps of four blocks.
    int seed = 1;
    for (const auto& step : steps)
    {
        apply (processor, step);
        for (int block = 0; block < 4; ++block)
        {
            auto actual = noise (channels, blockSize, seed++);
            auto expected = actual;
            processor.processBlock (actual, midi);
            // The reference is handed the mapped settings at every block, as the processor is
            // checked to do; repeating the same values keeps it where it is.
            reference.setParameters (expectedReverbSettings (step));
            if (channels == 2)
                reference.processStereo (expected.getWritePointer (0), expected.getWritePointer (1),
                                         blockSize);
            else
                reference.processMono (expected.getWritePointer (0), blockSize);

            // Exact equality, with no tolerance: any difference in the mapping or its timing
            // fails.
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < blockSize; ++i)
                    ASSERT_EQ (actual.getSample (c, i), expected.getSample (c, i))
                        << "channel " << c << " sample " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (MonoAndStereo, ReverbMapping, ::testing::Values (1, 2));

// Blocks of 0, 3 or 6 channels and empty blocks pass untouched and leave the reverb as it was:
// the stereo block after them comes out as from a plug-in that never saw them.
TEST (Reverb, OtherChannelCountsAndEmptyBlocksPassUntouched)
{
    // Both processors get the same prepare and the same stereo block, so the reference stands for
    // a plug-in that never saw the odd blocks.
    PluginProcessor processor, reference;
    juce::MidiBuffer midi;
    for (auto* p : { &processor, &reference })
    {
        p->prepareToPlay (sampleRate, blockSize);
        auto sound = noise (2, blockSize, 9);
        p->processBlock (sound, midi);
    }

    for (const auto channels : { 0, 3, 6 })
    {
        // The seed is the channel count; 0 channels gives a buffer with no data.
        auto buffer = noise (channels, blockSize, channels);
        const auto original = buffer;
        processor.processBlock (buffer, midi);
        EXPECT_EQ (buffer.getNumChannels(), channels);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < blockSize; ++i)
                ASSERT_EQ (buffer.getSample (c, i), original.getSample (c, i));
    }
    // Two channels but no samples.
    juce::AudioBuffer<float> empty (2, 0);
    processor.processBlock (empty, midi);
    // The processor adds no MIDI, so the same empty buffer can be reused below.
    EXPECT_TRUE (midi.isEmpty());

    auto next = noise (2, blockSize, 10);
    auto expected = next;
    processor.processBlock (next, midi);
    reference.processBlock (expected, midi);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < blockSize; ++i)
            ASSERT_EQ (next.getSample (c, i), expected.getSample (c, i)) << c << " " << i;
}

TEST (Reverb, DryOnlyMixDoublesTheInputOnceSettled)
{
    PluginProcessor processor;
    setValue (processor, "MIX", 0.0f);
    processor.prepareToPlay (sampleRate, blockSize);

    // Eight blocks, 4096 samples; only the last four are checked, after the parameter smoothing
    // has settled.
    auto buffer = noise (2, blockSize * 8, 7);
    const auto input = buffer;
    processInBlocks (processor, buffer);
    for (int c = 0; c < 2; ++c)
        for (int i = blockSize * 4; i < buffer.getNumSamples(); ++i)
            ASSERT_NEAR (buffer.getSample (c, i), 2.0f * input.getSample (c, i), 1.0e-5f);
}

TEST (Reverb, LoopHoldsTheTailIgnoresNewInputAndReleasesIt)
{
    const auto second = static_cast<int> (sampleRate);
    auto freezeAfterBurst = [&] (bool feedDuringFreeze)
    {
        PluginProcessor processor;
        setValue (processor, "MIX", 100.0f);
        processor.prepareToPlay (sampleRate, blockSize);

        // Half a second of noise, 24000 samples, fills the reverb before it is frozen.
        auto burst = noise (2, second / 2, 3);
        processInBlocks (processor, burst);
        setValue (processor, "LOOP", 1.0f);
        // The reverb's input fades out over its 10 ms of smoothing as the freeze starts, so
        // that the switch does not click: feed it only after that.
        auto held = noise (2, 4 * second, 4);
        // Clears every channel from sample 0: 960 samples (20 ms, twice the fade) when feeding, or
        // all four seconds for the silent run.
        held.clear (0, feedDuringFreeze ? second / 50 : 4 * second);
        processInBlocks (processor, held);

        setValue (processor, "LOOP", 0.0f);
        // Eight seconds of silence after release, enough for the tail to fall 60 dB.
        juce::AudioBuffer<float> released (2, 8 * second);
        released.clear();
        processInBlocks (processor, released);
        return std::pair{ held, released };
    };

    const auto [held, released] = freezeAfterBurst (false);
    // Windows at 0.5 to 1 s and 3.5 to 4 s into the hold; the late peak must stay above 70% of the
    // early one.
    const auto early = peakOf (held, second / 2, second / 2);
    const auto late = peakOf (held, 3 * second + second / 2, second / 2);
    EXPECT_GT (early, 0.05f);
    EXPECT_GT (late, early * 0.7f) << "the frozen tail must not decay";
    // The last second after release must be 60 dB below the held level.
    EXPECT_LT (peakOf (released, 7 * second, second), early * 1.0e-3f)
        << "unfrozen, the tail decays";

    // Once frozen the reverb takes in nothing: a loud input changes nothing of the (all wet)
    // output.
    const auto [heldWithInput, releasedAfterInput] = freezeAfterBurst (true);
    // From 4800 samples in (100 ms, past the input fade), every 97th sample is compared.
    for (int c = 0; c < 2; ++c)
        for (int i = second / 10; i < held.getNumSamples(); i += 97)
            ASSERT_EQ (heldWithInput.getSample (c, i), held.getSample (c, i)) << i;
}

TEST (Reverb, PrepareCutsTheTail)
{
    PluginProcessor processor;
    processor.prepareToPlay (sampleRate, blockSize);
    auto burst = noise (2, blockSize * 4, 5);
    processInBlocks (processor, burst);

    // A second prepare, at another rate, must leave exact zeros however loud the tail was.
    processor.prepareToPlay (44100.0, blockSize);
    juce::AudioBuffer<float> silence (2, blockSize * 4);
    silence.clear();
    processInBlocks (processor, silence);
    EXPECT_EQ (peakOf (silence, 0, silence.getNumSamples()), 0.0f);
}

// The reported tail must cover the measured time for an impulse's response to fall 60 dB below
// its peak. Undamped, that decay is the slowest the reverb has and the report stays close to it;
// damping only shortens the real tail.
TEST (Reverb, TailLengthCoversTheMeasuredDecay)
{
    struct Case
    {
        float time, damping;
        double rate;
    };
    // TIME 0 to 100, damping on and off, at three sample rates.
    const Case cases[] = { { 0, 0, 48000 },   { 50, 0, 48000 },  { 100, 0, 44100 },
                           { 50, 50, 48000 }, { 80, 20, 44100 }, { 100, 100, 96000 } };
    for (const auto& c : cases)
    {
        PluginProcessor processor;
        setValue (processor, "TIME", c.time);
        setValue (processor, "DAMPING", c.damping);
        setValue (processor, "MIX", 100.0f);
        processor.prepareToPlay (c.rate, blockSize);

        const auto reported = processor.getTailLengthSeconds();
        juce::AudioBuffer<float> response (2,
                                           static_cast<int> (reported * 1.5 * c.rate) + blockSize);
        response.clear();
        // A unit impulse on both channels.
        response.setSample (0, 0, 1.0f);
        response.setSample (1, 0, 1.0f);
        processInBlocks (processor, response);

        const auto peak = peakOf (response, 0, response.getNumSamples());
        // The last index on either channel above the peak times 1e-3, that is, 60 dB down.
        int last = 0;
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < response.getNumSamples(); ++i)
                if (std::abs (response.getSample (channel, i)) > peak * 1.0e-3f)
                    last = std::max (last, i);
        const auto measured = last / c.rate;
        const auto context = "TIME " + std::to_string (c.time) + " DAMPING "
                             + std::to_string (c.damping) + " at " + std::to_string (c.rate)
                             + " Hz: reported " + std::to_string (reported) + " s, measured "
                             + std::to_string (measured) + " s";
        EXPECT_GE (reported, measured) << context;
        // Undamped, the report may exceed the measurement by at most 40%; damped, by up to 3
        // times.
        EXPECT_LE (reported, measured * (c.damping > 0 ? 3.0 : 1.4)) << context;
    }

    PluginProcessor frozen;
    setValue (frozen, "LOOP", 1.0f);
    // Frozen, the tail is reported as infinite, even without a prepare.
    EXPECT_TRUE (std::isinf (frozen.getTailLengthSeconds()));
}
