#include "AllocationWatch.h"

#include <dlfcn.h>
#include <pthread.h>

#include <cstdlib>
#include <new>

namespace
{
thread_local bool watching = false;
thread_local int allocationCount = 0;
thread_local std::size_t allocatedBytes = 0;
thread_local int lockCount = 0;

void* allocate (std::size_t size) noexcept
{
    if (watching)
    {
        ++allocationCount;
        allocatedBytes += size;
    }
    return std::malloc (size == 0 ? 1 : size);
}

void* allocateOrThrow (std::size_t size)
{
    if (auto* p = allocate (size))
        return p;
    throw std::bad_alloc();
}

template <typename Function> Function realFunction (const char* name)
{
    return reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));
}

template <typename Lock> int countLock (Lock* lock, int (*real) (Lock*))
{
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
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return allocate (size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return allocate (size); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }

extern "C"
{
    int pthread_mutex_lock (pthread_mutex_t* m)
    {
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
