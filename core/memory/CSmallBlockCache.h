// A per-thread cache of freed small heap blocks, kept by size class, for
// blocks that are made and freed at a high rate (string blocks, engine
// objects).
//
// Every block is an ordinary heap block of its class's full size, so a block
// may be freed on any thread: it then joins the freeing thread's cache, or
// goes back to the heap when that cache's class is full. Nothing is locked;
// each thread touches only its own cache. A thread's cached blocks go back
// to the heap when the thread ends, and the calling thread's when the
// program ends or the engine library is unloaded; blocks freed after that
// (by later clean-ups) go straight to the heap. Threads that still run when
// the library is unloaded must no longer hold or free its blocks (as for
// any of its objects); their cached blocks are then left behind.
//
// The caller gives the same size to Free as to Allocate (any size within the
// same class will do). Sizes above kLargestSize are passed to the heap.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NIMBREL_SMALL_BLOCKS_POISON 1
#endif
#endif
#if !defined(NIMBREL_SMALL_BLOCKS_POISON) && defined(__SANITIZE_ADDRESS__)
#define NIMBREL_SMALL_BLOCKS_POISON 1
#endif
#ifdef NIMBREL_SMALL_BLOCKS_POISON
// Cached blocks stay poisoned, so a use after free is still reported.
#include <sanitizer/asan_interface.h>
#endif

class CSmallBlockCache
{
public:
    static constexpr uint32_t kClassStep = 16;
    static constexpr uint32_t kLargestSize = 1024;
    static constexpr uint32_t kClassCount = kLargestSize / kClassStep;
    // Bytes one thread keeps at most in the blocks of one class.
    static constexpr uint32_t kBytesPerClass = 16 * 1024;

    static void* Allocate(std::size_t size)
    {
        CCache* cache = t_pCache;
        if (cache && size - 1 < kLargestSize)
        {
            uint32_t const index = ClassIndex(size);
            if (void* block = cache->m_pHead[index])
                return Take(*cache, index, block, size);
        }
        return AllocateSlow(size);
    }

    // Null does nothing.
    static void Free(void* block, std::size_t size)
    {
        CCache* cache = t_pCache;
        if (cache && block && size - 1 < kLargestSize)
        {
            uint32_t const index = ClassIndex(size);
            // Room for one more: (count + 1) * class size within the class's bytes.
            if ((cache->m_Count[index] + 1u) * ClassSize(index) <= kBytesPerClass)
            {
                Put(*cache, index, block);
                return;
            }
        }
        FreeSlow(block, size);
    }

    // Size class of a block of size bytes (1..kLargestSize; 0 counts as 1).
    static uint32_t ClassIndex(std::size_t size)
    {
        return size == 0 ? 0 : static_cast<uint32_t>((size - 1) / kClassStep);
    }
    static uint32_t ClassSize(uint32_t index) { return (index + 1) * kClassStep; }
    // Most blocks one thread keeps for one class.
    static uint32_t ClassLimit(uint32_t index) { return kBytesPerClass / ClassSize(index); }

    // Blocks the calling thread's cache holds for the class of size.
    static uint32_t CachedBlocks(std::size_t size);
    // Gives every block the calling thread's cache holds back to the heap;
    // the cache stays usable.
    static void Trim();

private:
    // A thread's cache lives on the heap (the leak checker then sees the
    // blocks it holds; the thread-local storage is one pointer). It is made
    // on the thread's first free of a small block, which also sets up its
    // clean-up at thread end. After the clean-up the pointer leads to a
    // shared closed cache that is always full and always empty, so frees go
    // to the heap without a test on the common paths.
    struct CCache
    {
        void* m_pHead[kClassCount];
        uint16_t m_Count[kClassCount];
    };
    // Defined here with its constant initialiser so that no access needs a
    // thread-local initialisation check.
    static inline thread_local CCache* t_pCache = nullptr;

    static void* Take(CCache& cache, uint32_t index, void* block, std::size_t size)
    {
        cache.m_pHead[index] = *static_cast<void**>(block);
        --cache.m_Count[index];
#ifdef NIMBREL_SMALL_BLOCKS_POISON
        ASAN_UNPOISON_MEMORY_REGION(block, size);
#else
        (void)size;
#endif
        return block;
    }
    static void Put(CCache& cache, uint32_t index, void* block)
    {
#ifdef NIMBREL_SMALL_BLOCKS_POISON
        ASAN_UNPOISON_MEMORY_REGION(block, sizeof(void*));
#endif
        *static_cast<void**>(block) = cache.m_pHead[index];
        cache.m_pHead[index] = block;
        ++cache.m_Count[index];
#ifdef NIMBREL_SMALL_BLOCKS_POISON
        // All but the link: the leak checker follows no pointer kept in
        // poisoned memory, and would report the rest of the list as lost.
        ASAN_POISON_MEMORY_REGION(static_cast<char*>(block) + sizeof(void*),
                                  ClassSize(index) - sizeof(void*));
#endif
    }
    // Out of the callers' way: the common paths are the inline ones.
    __attribute__((cold)) static void* AllocateSlow(std::size_t size);
    __attribute__((cold)) static void FreeSlow(void* block, std::size_t size);
    static void Flush(CCache& cache);

    friend struct CSmallBlockCacheReaper;
};
