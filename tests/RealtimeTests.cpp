// Proves that the audio path neither allocates nor locks: every heap allocation and every pthread
// lock made by the calling thread is counted while a block is processed.
#include "AllocationWatch.h"
#include "JuceEnvironment.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <mutex>

TEST (Realtime, TheWatchSeesAllocationsAndLocks)
{
    std::mutex mutex;
    juce::CriticalSection section;
    {
        const Watch watch;
        int* volatile allocated = new int (1);
        delete allocated;
        std::lock_guard<std::mutex> lock (mutex);
        const juce::ScopedLock scopedLock (section);
        EXPECT_GE (Watch::allocations(), 1);
        EXPECT_GE (Watch::locks(), 2);
    }
}

// Every path of the audio thread: automation, bypass and its fades, channel counts, empty blocks,
// blocks longer than the fade's working piece, non-finite input and the clearing it causes, a
// tail running out into silence, and the framework's reset.
TEST (Realtime, ProcessingNeitherAllocatesNorLocks)
{
    PluginProcessor processor;
    constexpr int blockSize = 256;
    processor.prepareToPlay (48000.0, 4 * blockSize);

    juce::AudioBuffer<float> stereo (2, blockSize), mono (1, blockSize), empty (2, 0),
        many (4, blockSize), longer (2, 4 * blockSize);
    juce::MidiBuffer midi;
    juce::Random random (11);

    for (int block = 0; block < 800; ++block)
    {
        // Automation between blocks, as a host sends it, until the tail is left to run out.
        const auto quiet = block >= 400 && block < 700;
        for (auto* parameter : processor.getParameters())
            parameter->setValueNotifyingHost (quiet ? 0.0f : random.nextFloat());
        for (auto* buffer : { &stereo, &mono, &many, &longer })
            for (int c = 0; c < buffer->getNumChannels(); ++c)
                for (int i = 0; i < buffer->getNumSamples(); ++i)
                    buffer->setSample (c, i, quiet ? 0.0f : random.nextFloat() - 0.5f);
        if (block % 17 == 0)
            stereo.setSample (1, 7, std::numeric_limits<float>::quiet_NaN());

        auto& buffer = block % 7 == 0    ? mono
                       : block % 11 == 0 ? empty
                       : block % 13 == 0 ? many
                       : block % 5 == 0  ? longer
                                         : stereo;
        const auto bypassed = (block / 9) % 3 == 0 && ! quiet;
        const Watch watch;
        if (block == 750)
            processor.reset();
        if (bypassed)
            processor.processBlockBypassed (buffer, midi);
        else
            processor.processBlock (buffer, midi);
        ASSERT_EQ (Watch::allocations(), 0) << "block " << block;
        ASSERT_EQ (Watch::locks(), 0) << "block " << block;

        // The paths were taken: the NaN was caught, and the tail ran out into exact silence.
        if (&buffer == &stereo && block % 17 == 0)
        {
            EXPECT_TRUE (std::isfinite (stereo.getSample (1, 7))) << "block " << block;
        }
        if (block == 699)
        {
            EXPECT_EQ (stereo.getMagnitude (0, blockSize), 0.0f);
        }
    }
}
