// Proves that the audio path neither allocates nor locks: every heap allocation and every pthread
// lock made by the calling thread is counted while a block is processed.
#include "AllocationWatch.h"
#include "JuceEnvironment.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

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

TEST (Realtime, ProcessBlockNeitherAllocatesNorLocks)
{
    PluginProcessor processor;
    constexpr int blockSize = 256;
    processor.prepareToPlay (48000.0, blockSize);

    juce::AudioBuffer<float> stereo (2, blockSize), mono (1, blockSize), empty (2, 0),
        many (4, blockSize);
    juce::MidiBuffer midi;
    juce::Random random (11);

    for (int block = 0; block < 400; ++block)
    {
        // Automation between blocks, as a host sends it.
        for (auto* parameter : processor.getParameters())
            parameter->setValueNotifyingHost (random.nextFloat());
        for (auto* buffer : { &stereo, &mono, &many })
            for (int c = 0; c < buffer->getNumChannels(); ++c)
                for (int i = 0; i < blockSize; ++i)
                    buffer->setSample (c, i, random.nextFloat() - 0.5f);

        auto& buffer = block % 7 == 0    ? mono
                       : block % 11 == 0 ? empty
                       : block % 13 == 0 ? many
                                         : stereo;
        const Watch watch;
        processor.processBlock (buffer, midi);
        ASSERT_EQ (Watch::allocations(), 0) << "block " << block;
        ASSERT_EQ (Watch::locks(), 0) << "block " << block;
    }
}
