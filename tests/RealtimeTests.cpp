// Proves that the audio path neither allocates nor locks: every heap allocation and every pthread
// lock made by the calling thread is counted while a block is processed.
#include "AllocationWatch.h"
#include "JuceEnvironment.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <mutex>

// Whatever way a piece of code reaches the heap, the watch sees it.
TEST (Realtime, TheWatchSeesEveryAllocationAndLock)
{
    // Kept where the compiler cannot see that nothing uses it, so no allocation is optimised away.
    static void* volatile kept = nullptr;
    const std::pair<const char*, std::function<void()>> allocations[] = {
        { "new",
          []
          {
              kept = new int (1);
              delete static_cast<int*> (kept);
          } },
        { "malloc",
          []
          {
              kept = std::malloc (16);
              std::free (kept);
          } },
        { "calloc",
          []
          {
              kept = std::calloc (4, 4);
              std::free (kept);
          } },
        { "realloc",
          []
          {
              kept = std::realloc (nullptr, 16);
              std::free (kept);
          } },
        { "posix_memalign",
          []
          {
              void* p = nullptr;
              if (posix_memalign (&p, 64, 64) == 0)
                  kept = p;
              std::free (kept);
          } },
        { "aligned_alloc",
          []
          {
              kept = std::aligned_alloc (64, 64);
              std::free (kept);
          } },
        { "a HeapBlock",
          []
          {
              juce::HeapBlock<float> block (32, true);
              kept = block.get();
          } },
    };
    for (const auto& [name, allocate] : allocations)
    {
        const Watch watch;
        allocate();
        EXPECT_GE (Watch::allocations(), 1) << name;
    }
    juce::AudioBuffer<float> buffer (2, 8);
    {
        const Watch watch;
        buffer.setSize (2, 4096, true);
        EXPECT_GE (Watch::allocations(), 1) << "AudioBuffer::setSize to a larger size";
    }

    std::mutex mutex;
    juce::CriticalSection section;
    {
        const Watch watch;
        std::lock_guard<std::mutex> lock (mutex);
        const juce::ScopedLock scopedLock (section);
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
