#include "core/memory/CSmallBlockCache.h"

#include <cstdlib>
#include <new>

#include <pthread.h>

#ifdef NIMBREL_SMALL_BLOCKS_POISON
#include <sanitizer/lsan_interface.h>
#endif

// The clean-ups: a thread's cached blocks go back to the heap when the
// thread ends (a thread-specific key's destructor, run after the thread's
// C++ thread-local objects are gone, which may free blocks too), and the
// calling thread's when the program ends or the library is unloaded. A C++
// thread-local object with a destructor would keep a loaded library from
// ever being unloaded, so none is used.
struct CSmallBlockCacheReaper
{
    static constexpr CSmallBlockCache::CCache MakeClosed()
    {
        CSmallBlockCache::CCache closed{};
        for (uint16_t& count : closed.m_Count)
            count = 0xFFFF;
        return closed;
    }
    // Never written: with every count at its most, Free never puts a block
    // in it, and it holds none to take.
    static CSmallBlockCache::CCache s_Closed;

    static void Close()
    {
        CSmallBlockCache::CCache* cache = CSmallBlockCache::t_pCache;
        CSmallBlockCache::t_pCache = &s_Closed;
        if (!cache || cache == &s_Closed)
            return;
        CSmallBlockCache::Flush(*cache);
        std::free(cache);
    }
    static void ThreadEnd(void*) { Close(); }
};

CSmallBlockCache::CCache CSmallBlockCacheReaper::s_Closed = CSmallBlockCacheReaper::MakeClosed();

namespace
{
pthread_key_t g_ThreadEndKey;
// Set while the key exists: only then may a thread start caching.
bool g_Caching = false;

// Made with the static objects of the program or library; blocks freed
// before it is made or after it is gone go to the heap.
struct CProcessLife
{
    CProcessLife()
    {
        g_Caching = pthread_key_create(&g_ThreadEndKey, &CSmallBlockCacheReaper::ThreadEnd) == 0;
    }
    ~CProcessLife()
    {
        CSmallBlockCacheReaper::Close();
        if (g_Caching)
        {
            g_Caching = false;
            // No thread may later call into an unloaded library at its end.
            pthread_key_delete(g_ThreadEndKey);
        }
    }
} g_ProcessLife;
} // namespace

void* CSmallBlockCache::AllocateSlow(std::size_t size)
{
    if (size - 1 >= kLargestSize)
        return ::operator new(size);
    // The class's full size, so that the block can serve any size of its
    // class once it is cached.
    uint32_t const classSize = ClassSize(ClassIndex(size));
    void* block = ::operator new(classSize);
#ifdef NIMBREL_SMALL_BLOCKS_POISON
    ASAN_POISON_MEMORY_REGION(static_cast<char*>(block) + size, classSize - size);
#endif
    return block;
}

void CSmallBlockCache::FreeSlow(void* block, std::size_t size)
{
    if (!block)
        return;
    if (size - 1 < kLargestSize)
    {
        uint32_t const index = ClassIndex(size);
        if (!t_pCache && g_Caching)
        {
            // The thread's first free of a small block: make its cache.
            auto* cache = static_cast<CCache*>(std::calloc(1, sizeof(CCache)));
            if (cache && pthread_setspecific(g_ThreadEndKey, cache) == 0)
            {
#ifdef NIMBREL_SMALL_BLOCKS_POISON
                // Scanned by the leak checker as a root, so that the blocks
                // it holds are not reported lost; it is never lost itself.
                __lsan_ignore_object(cache);
#endif
                t_pCache = cache;
                Put(*cache, index, block);
                return;
            }
            std::free(cache);
        }
#ifdef NIMBREL_SMALL_BLOCKS_POISON
        ASAN_UNPOISON_MEMORY_REGION(block, ClassSize(index));
#endif
    }
    ::operator delete(block);
}

void CSmallBlockCache::Flush(CCache& cache)
{
    for (uint32_t index = 0; index < kClassCount; ++index)
    {
        void* block = cache.m_pHead[index];
        while (block)
        {
#ifdef NIMBREL_SMALL_BLOCKS_POISON
            ASAN_UNPOISON_MEMORY_REGION(block, ClassSize(index));
#endif
            void* next = *static_cast<void**>(block);
            ::operator delete(block);
            block = next;
        }
        cache.m_pHead[index] = nullptr;
        cache.m_Count[index] = 0;
    }
}

uint32_t CSmallBlockCache::CachedBlocks(std::size_t size)
{
    CCache const* cache = t_pCache;
    if (!cache || cache == &CSmallBlockCacheReaper::s_Closed || size - 1 >= kLargestSize)
        return 0;
    return cache->m_Count[ClassIndex(size)];
}

void CSmallBlockCache::Trim()
{
    CCache* cache = t_pCache;
    if (cache && cache != &CSmallBlockCacheReaper::s_Closed)
        Flush(*cache);
}
