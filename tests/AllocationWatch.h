#pragma once

#include <cstddef>

// Counts the heap allocations (and their bytes) and the pthread locks that the calling thread
// makes while a Watch is alive. The test program replaces operator new, the malloc family and the
// lock functions.
struct Watch
{
    Watch();
    ~Watch();
    Watch (const Watch&) = delete;
    Watch& operator= (const Watch&) = delete;

    static int allocations();
    static std::size_t bytes();
    static int locks();
};
