/*
 * Replaces the global operator new and delete so that heap allocations can be counted on threads
 * with a live AllocationCounter. Every form of new goes through one of two helpers, which count
 * first and then allocate; every form of delete goes to free(), which accepts memory from both.
 */
#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace
{
// A running total that is never reset: counters subtract their start value, so nested ones do not
// disturb each other.
thread_local std::size_t allocationsOnThread = 0;
thread_local bool countingOnThread = false;

void* allocate (std::size_t size)
{
    if (countingOnThread)
        ++allocationsOnThread;
    // malloc(0) may return null, which would look like a failure.
    if (size == 0)
        size = 1;
    if (void* p = std::malloc (size))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    if (countingOnThread)
        ++allocationsOnThread;
    auto align = static_cast<std::size_t> (alignment);
    if (align < sizeof (void*))
        align = sizeof (void*);
    // Rounds up to a multiple of the alignment, as aligned_alloc expects: 100 bytes at 64 become
    // 128.
    size = (size + align - 1) / align * align;
    if (size == 0)
        size = align;
    if (void* p = std::aligned_alloc (align, size))
        return p;
    throw std::bad_alloc();
}
} // namespace

namespace vesmar::test
{
AllocationCounter::AllocationCounter() noexcept
    : startCount (allocationsOnThread)
    , wasCounting (countingOnThread)
{
    countingOnThread = true;
}

// Restores the earlier flag, so an outer counter keeps counting after an inner one ends.
AllocationCounter::~AllocationCounter() { countingOnThread = wasCounting; }

std::size_t AllocationCounter::count() const noexcept { return allocationsOnThread - startCount; }
} // namespace vesmar::test

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    // A failed attempt is counted too, then reported as null.
    try
    {
        return allocate (size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return allocate (size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
