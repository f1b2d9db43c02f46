/*
 * Replaces the global operator new and delete, the malloc family and four pthread lock calls, so
 * that each counts into per-thread counters while the calling thread has a Watch alive. Operator
 * new goes through the replaced malloc, so each new is counted once, by malloc. A Watch's
 * constructor zeroes the counters and starts counting; its destructor only stops it, so the totals
 * stay readable until the next Watch. Other threads' allocations and locks never reach the calling
 * thread's counters.
 */
#include "AllocationWatch.h"

#include <dlfcn.h>
#include <pthread.h>

#include <cerrno>
#include <cstdlib>
#include <new>

namespace
{
thread_local bool watching = false;
thread_local int allocationCount = 0;
thread_local std::size_t allocatedBytes = 0;
thread_local int lockCount = 0;

void count (std::size_t size)
{
    if (watching)
    {
        ++allocationCount;
        allocatedBytes += size;
    }
}

void* allocateOrThrow (std::size_t size)
{
    // A zero-size request asks for one byte, so new still returns a distinct pointer.
    if (auto* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

template <typename Function> Function realFunction (const char* name)
{
    // RTLD_NEXT skips this program's own definition and finds the library's, so a replacement
    // never calls itself.
    return reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));
}

template <typename Lock> int countLock (Lock* lock, int (*real) (Lock*))
{
    // Counted before the real call: a trylock that finds the lock taken counts too, and unlocks
    // are never counted.
    if (watching)
        ++lockCount;
    return real (lock);
}
} // namespace

Watch::Watch()
{
    allocationCount = 0;
    allocatedBytes = 0;
    lockCount = 0;
    watching = true;
}

Watch::~Watch() { watching = false; }
int Watch::allocations() { return allocationCount; }
std::size_t Watch::bytes() { return allocatedBytes; }
int Watch::locks() { return lockCount; }

void* operator new (std::size_t size) { return allocateOrThrow (size); }
void* operator new[] (std::size_t size) { return allocateOrThrow (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    return std::malloc (size == 0 ? 1 : size);
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    return std::malloc (size == 0 ? 1 : size);
}
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }

// The whole malloc family, which JUCE's HeapBlock (audio buffers, the reverb's delay lines) uses
// instead of operator new, is counted too: through glibc's own entry points, which dlsym would
// need an allocation to find.
extern "C"
{
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void* __libc_memalign (std::size_t, std::size_t);

    void* malloc (std::size_t size)
    {
        count (size);
        return __libc_malloc (size);
    }
    void* calloc (std::size_t n, std::size_t size)
    {
        count (n * size);
        return __libc_calloc (n, size);
    }
    void* realloc (void* p, std::size_t size)
    {
        // The new size counts in full, not the growth: growing a block from 100 to 150 bytes adds
        // 150.
        count (size);
        return __libc_realloc (p, size);
    }
    void* aligned_alloc (std::size_t alignment, std::size_t size)
    {
        count (size);
        return __libc_memalign (alignment, size);
    }
    void* memalign (std::size_t alignment, std::size_t size)
    {
        count (size);
        return __libc_memalign (alignment, size);
    }
    int posix_memalign (void** p, std::size_t alignment, std::size_t size)
    {
        count (size);
        *p = __libc_memalign (alignment, size);
        // The error is returned, not set in errno.
        return *p != nullptr ? 0 : ENOMEM;
    }
    int pthread_mutex_lock (pthread_mutex_t* m)
    {
        // Looked up once, on the first call, and kept.
        static const auto real = realFunction<int (*) (pthread_mutex_t*)> ("pthread_mutex_lock");
        return countLock (m, real);
    }
    int pthread_mutex_trylock (pthread_mutex_t* m)
    {
        static const auto real = realFunction<int (*) (pthread_mutex_t*)> ("pthread_mutex_trylock");
        return countLock (m, real);
    }
    int pthread_rwlock_rdlock (pthread_rwlock_t* l)
    {
        static const auto real =
            realFunction<int (*) (pthread_rwlock_t*)> ("pthread_rwlock_rdlock");
        return countLock (l, real);
    }
    int pthread_rwlock_wrlock (pthread_rwlock_t* l)
    {
        static const auto real =
            realFunction<int (*) (pthread_rwlock_t*)> ("pthread_rwlock_wrlock");
        return countLock (l, real);
    }
}
