// Proves that the audio path neither allocates nor locks: every heap allocation and every pthread
// lock made by the calling thread is counted while a block is processed.
#include "JuceEnvironment.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <new>

namespace
{
thread_local bool watching = false;
thread_local int allocations = 0;
thread_local int locks = 0;

void* allocate (std::size_t size)
{
    if (watching)
        ++allocations;
    if (auto* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

template <typename Function>
Function realFunction (const char* name)
{
    return reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));
}

struct Watch
{
    Watch()
    {
        allocations = 0;
        locks = 0;
        watching = true;
    }
    ~Watch() { watching = false; }
};
} // namespace

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    if (watching)
        ++allocations;
    return std::malloc (size == 0 ? 1 : size);
}
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }

extern "C"
{
int pthread_mutex_lock (pthread_mutex_t* m)
{
    static const auto real = realFunction<int (*) (pthread_mutex_t*)> ("pthread_mutex_lock");
    if (watching)
        ++locks;
    return real (m);
}
int pthread_mutex_trylock (pthread_mutex_t* m)
{
    static const auto real = realFunction<int (*) (pthread_mutex_t*)> ("pthread_mutex_trylock");
    if (watching)
        ++locks;
    return real (m);
}
int pthread_rwlock_rdlock (pthread_rwlock_t* l)
{
    static const auto real = realFunction<int (*) (pthread_rwlock_t*)> ("pthread_rwlock_rdlock");
    if (watching)
        ++locks;
    return real (l);
}
int pthread_rwlock_wrlock (pthread_rwlock_t* l)
{
    static const auto real = realFunction<int (*) (pthread_rwlock_t*)> ("pthread_rwlock_wrlock");
    if (watching)
        ++locks;
    return real (l);
}
}

TEST (Realtime, TheWatchSeesAllocationsAndLocks)
{
    std::mutex mutex;
    juce::CriticalSection section;
    {
        const Watch watch;
        delete new int (1);
        std::lock_guard<std::mutex> lock (mutex);
        const juce::ScopedLock scopedLock (section);
        EXPECT_EQ (allocations, 1);
        EXPECT_EQ (locks, 2);
    }
}

TEST (Realtime, ProcessBlockNeitherAllocatesNorLocks)
{
    PluginProcessor processor;
    constexpr int blockSize = 256;
    processor.prepareToPlay (48000.0, blockSize);

    juce::AudioBuffer<float> stereo (2, blockSize), mono (1, blockSize), empty (2, 0), many (4, blockSize);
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

        auto& buffer = block % 7 == 0 ? mono : block % 11 == 0 ? empty : block % 13 == 0 ? many : stereo;
        const Watch watch;
        processor.processBlock (buffer, midi);
        ASSERT_EQ (allocations, 0) << "block " << block;
        ASSERT_EQ (locks, 0) << "block " << block;
    }
}
