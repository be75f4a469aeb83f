#include "core/memory/CSmallBlockCache.h"

#include "os/FatalReport.h"

#include <chrono>
#include <cstdlib>
#include <new>

#include <pthread.h>
#include <sys/random.h>

void CGuardedBlockList::MakeKeys()
{
    if (s_MarkKey != 0)
        return;
    uintptr_t keys[2] = {0, 0};
    if (getrandom(keys, sizeof(keys), GRND_NONBLOCK) != static_cast<ssize_t>(sizeof(keys)))
    {
        // No random bytes this early: the clock and an address of this run
        // still differ from run to run.
        uintptr_t const seed = static_cast<uintptr_t>(
            std::chrono::steady_clock::now().time_since_epoch().count() ^ reinterpret_cast<uintptr_t>(&keys));
        keys[0] = seed * 0x9E3779B97F4A7C15ull;
        keys[1] = (seed ^ 0xD1B54A32D192ED03ull) * 0xBF58476D1CE4E5B9ull;
    }
    s_LinkKey = keys[0];
    // Never zero: a block whose two first words are zero must not pass for a
    // listed block whose link mangles to zero.
    s_MarkKey = keys[1] | 1;
}

#ifdef NIMBREL_SMALL_BLOCKS_TO_HEAP

void CGuardedBlockList::Fault(int kind)
{
    FatalSystemMessage("Fatal Error", kind == kFreedTwice ? "A memory block was freed twice."
                                                           : "A freed memory block was written to.");
}

namespace
{
struct CProcessLife
{
    CProcessLife() { CGuardedBlockList::MakeKeys(); }
} g_ProcessLife;
} // namespace

uint32_t CSmallBlockCache::CachedBlocks(std::size_t)
{
    return 0;
}

void CSmallBlockCache::Trim() {}

#else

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

    // Detaches the calling thread's cache, which later frees bypass; null
    // when it had none.
    static CSmallBlockCache::CCache* Detach()
    {
        CSmallBlockCache::CCache* cache = CSmallBlockCache::t_pCache;
        CSmallBlockCache::t_pCache = &s_Closed;
        return cache == &s_Closed ? nullptr : cache;
    }
    static void Close()
    {
        if (CSmallBlockCache::CCache* cache = Detach())
        {
            CSmallBlockCache::Flush(*cache);
            std::free(cache);
        }
    }
    static void ThreadEnd(void*) { Close(); }
};

CSmallBlockCache::CCache CSmallBlockCacheReaper::s_Closed = CSmallBlockCacheReaper::MakeClosed();

void CGuardedBlockList::Fault(int kind)
{
    // The thread's lists can no longer be trusted: nothing walks them again,
    // not even the clean-up at exit.
    CSmallBlockCacheReaper::Detach();
    FatalSystemMessage("Fatal Error", kind == kFreedTwice ? "A memory block was freed twice."
                                                           : "A freed memory block was written to.");
}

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
        CGuardedBlockList::MakeKeys();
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
    void* block = ::operator new(ClassSize(ClassIndex(size)));
    CGuardedBlockList::Unmark(block);
    return block;
}

void CSmallBlockCache::FreeSlow(void* block, std::size_t size)
{
    if (!block)
        return;
    if (size - 1 < kLargestSize && !t_pCache && g_Caching)
    {
        // The thread's first free of a small block: make its cache.
        void* room = std::calloc(1, sizeof(CCache));
        if (room && pthread_setspecific(g_ThreadEndKey, room) == 0)
        {
            CCache* cache = new (room) CCache{};
            t_pCache = cache;
            uint32_t const index = ClassIndex(size);
            cache->m_Free[index].Push(block);
            ++cache->m_Count[index];
            return;
        }
        std::free(room);
    }
    // A block freed before the keys are drawn (by a static object made
    // before the cache's own) cannot be listed.
    if (size - 1 < kLargestSize && CGuardedBlockList::HasKeys())
        CGuardedBlockList::CheckUnlisted(block);
    ::operator delete(block);
}

void CSmallBlockCache::Flush(CCache& cache)
{
    for (uint32_t index = 0; index < kClassCount; ++index)
    {
        while (void* block = cache.m_Free[index].Pop())
            ::operator delete(block);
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

#endif
