// The per-thread cache of small blocks: size classes of 16 bytes up to 1024,
// freed blocks reused by size class, a bound of 16 KiB per class and thread,
// blocks freed on another thread than the one that made them, the clean-up
// at thread end, and the objects of CPooledClassBase classes.
#include "core/memory/CMemoryPool.h"
#include "core/memory/CSmallBlockCache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NIMBREL_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define NIMBREL_TEST_ASAN 1
#endif
#ifdef NIMBREL_TEST_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace
{
// Every test starts and ends with this thread's cache empty, so that counts
// are not disturbed by blocks other tests left behind.
class SmallBlockCache : public ::testing::Test
{
protected:
    void SetUp() override { CSmallBlockCache::Trim(); }
    void TearDown() override { CSmallBlockCache::Trim(); }
};

void Fill(void* block, std::size_t size, unsigned char seed)
{
    auto* p = static_cast<unsigned char*>(block);
    for (std::size_t i = 0; i < size; ++i)
        p[i] = static_cast<unsigned char>(seed + i);
}

bool Holds(void const* block, std::size_t size, unsigned char seed)
{
    auto const* p = static_cast<unsigned char const*>(block);
    for (std::size_t i = 0; i < size; ++i)
        if (p[i] != static_cast<unsigned char>(seed + i))
            return false;
    return true;
}
} // namespace

TEST_F(SmallBlockCache, SizeClassesAndBounds)
{
    struct Case
    {
        std::size_t size;
        uint32_t index;
        uint32_t classSize;
        uint32_t limit;
    };
    Case const cases[] = {
        {0, 0, 16, 1024},   {1, 0, 16, 1024},     {16, 0, 16, 1024},    {17, 1, 32, 512},
        {32, 1, 32, 512},   {33, 2, 48, 341},     {100, 6, 112, 146},   {512, 31, 512, 32},
        {513, 32, 528, 31}, {1023, 63, 1024, 16}, {1024, 63, 1024, 16},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.size);
        uint32_t index = CSmallBlockCache::ClassIndex(c.size);
        EXPECT_EQ(index, c.index);
        EXPECT_EQ(CSmallBlockCache::ClassSize(index), c.classSize);
        EXPECT_EQ(CSmallBlockCache::ClassLimit(index), c.limit);
        EXPECT_LE(c.classSize * c.limit, CSmallBlockCache::kBytesPerClass);
    }
}

TEST_F(SmallBlockCache, FreedBlocksServeTheirClassLastFreedFirst)
{
    // Each size is freed and then asked for again within its class, at both
    // edges of the class.
    struct Case
    {
        std::size_t freed;
        std::size_t asked;
    };
    Case const cases[] = {{1, 16}, {16, 1}, {17, 32}, {40, 33}, {1024, 1009}, {600, 600}};
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.freed);
        void* first = CSmallBlockCache::Allocate(c.freed);
        void* second = CSmallBlockCache::Allocate(c.freed);
        Fill(first, c.freed, 1);
        Fill(second, c.freed, 2);
        CSmallBlockCache::Free(first, c.freed);
        CSmallBlockCache::Free(second, c.freed);
        EXPECT_EQ(CSmallBlockCache::CachedBlocks(c.asked), 2u);
        void* again = CSmallBlockCache::Allocate(c.asked);
        EXPECT_EQ(again, second);
        Fill(again, c.asked, 3); // the whole asked size is writable
        EXPECT_EQ(CSmallBlockCache::Allocate(c.asked), first);
        EXPECT_EQ(CSmallBlockCache::CachedBlocks(c.asked), 0u);
        CSmallBlockCache::Free(again, c.asked);
        CSmallBlockCache::Free(first, c.asked);
        CSmallBlockCache::Trim();
    }
}

TEST_F(SmallBlockCache, OtherClassesAndLargeBlocksAreNotMixed)
{
    void* small = CSmallBlockCache::Allocate(16);
    CSmallBlockCache::Free(small, 16);
    void* other = CSmallBlockCache::Allocate(17);
    EXPECT_NE(other, small);
    EXPECT_EQ(CSmallBlockCache::CachedBlocks(16), 1u);
    CSmallBlockCache::Free(other, 17);

    // Above the largest class: the heap, never the cache.
    void* large = CSmallBlockCache::Allocate(CSmallBlockCache::kLargestSize + 1);
    Fill(large, CSmallBlockCache::kLargestSize + 1, 4);
    CSmallBlockCache::Free(large, CSmallBlockCache::kLargestSize + 1);
    EXPECT_EQ(CSmallBlockCache::CachedBlocks(CSmallBlockCache::kLargestSize + 1), 0u);
    EXPECT_EQ(CSmallBlockCache::CachedBlocks(CSmallBlockCache::kLargestSize), 0u);

    CSmallBlockCache::Free(nullptr, 16); // nothing
    EXPECT_EQ(CSmallBlockCache::CachedBlocks(16), 1u);
}

TEST_F(SmallBlockCache, TheCacheKeepsAtMostItsBoundPerClass)
{
    for (std::size_t size : {16u, 48u, 1024u})
    {
        SCOPED_TRACE(size);
        uint32_t limit = CSmallBlockCache::ClassLimit(CSmallBlockCache::ClassIndex(size));
        std::vector<void*> blocks;
        for (uint32_t i = 0; i < limit + 5; ++i)
            blocks.push_back(CSmallBlockCache::Allocate(size));
        for (void* block : blocks)
            CSmallBlockCache::Free(block, size);
        EXPECT_EQ(CSmallBlockCache::CachedBlocks(size), limit);
        // The kept blocks are distinct and all handed out again.
        std::set<void*> again;
        for (uint32_t i = 0; i < limit; ++i)
            again.insert(CSmallBlockCache::Allocate(size));
        EXPECT_EQ(again.size(), limit);
        EXPECT_EQ(CSmallBlockCache::CachedBlocks(size), 0u);
        for (void* block : again)
            CSmallBlockCache::Free(block, size);
        CSmallBlockCache::Trim();
        EXPECT_EQ(CSmallBlockCache::CachedBlocks(size), 0u);
    }
}

TEST_F(SmallBlockCache, BlocksMadeOnOneThreadAreFreedOnAnother)
{
    constexpr std::size_t kSize = 72;
    constexpr int kBlocks = 64;
    std::vector<void*> made(kBlocks);
    std::thread maker(
        [&]
        {
            for (int i = 0; i < kBlocks; ++i)
            {
                made[i] = CSmallBlockCache::Allocate(kSize);
                Fill(made[i], kSize, static_cast<unsigned char>(i));
            }
        });
    maker.join(); // the maker has ended: its (empty) cache is gone

    // The freeing thread's cache takes them and hands them out again.
    uint32_t cachedInFreer = 0;
    bool reused = false;
    std::thread freer(
        [&]
        {
            for (int i = 0; i < kBlocks; ++i)
            {
                EXPECT_TRUE(Holds(made[i], kSize, static_cast<unsigned char>(i)));
                CSmallBlockCache::Free(made[i], kSize);
            }
            cachedInFreer = CSmallBlockCache::CachedBlocks(kSize);
            void* again = CSmallBlockCache::Allocate(kSize);
            reused = again == made[kBlocks - 1];
            CSmallBlockCache::Free(again, kSize);
            // Ending the thread gives its cached blocks back to the heap (the
            // leak checker reports any that stay behind).
        });
    freer.join();
    EXPECT_EQ(cachedInFreer, static_cast<uint32_t>(kBlocks));
    EXPECT_TRUE(reused);
    EXPECT_EQ(CSmallBlockCache::CachedBlocks(kSize), 0u); // this thread's cache is untouched

    // And the other way: made here, freed by a worker.
    void* mine = CSmallBlockCache::Allocate(kSize);
    std::thread worker([&] { CSmallBlockCache::Free(mine, kSize); });
    worker.join();
    EXPECT_EQ(CSmallBlockCache::CachedBlocks(kSize), 0u);
}

TEST_F(SmallBlockCache, ManyThreadsMakeAndTradeBlocks)
{
    // Blocks pass between threads through a locked hand-over list; the
    // sanitizers check that no block is shared or lost.
    constexpr int kThreads = 4;
    constexpr int kRounds = 2000;
    std::atomic<int> bad{0};
    std::vector<std::thread> threads;
    std::vector<std::vector<void*>> handed(kThreads);
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(
            [&, t]
            {
                std::vector<void*>& out = handed[t];
                for (int i = 0; i < kRounds; ++i)
                {
                    std::size_t size = 1 + static_cast<std::size_t>((i * 37 + t * 11) % 300);
                    void* block = CSmallBlockCache::Allocate(size);
                    Fill(block, size, static_cast<unsigned char>(t));
                    if (!Holds(block, size, static_cast<unsigned char>(t)))
                        ++bad;
                    if (i % 3 == 0)
                        out.push_back(block); // freed later, by the main thread
                    else
                        CSmallBlockCache::Free(block, size);
                }
            });
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
    {
        int i = 0;
        for (void* block : handed[t])
        {
            std::size_t size = 1 + static_cast<std::size_t>((i * 3 * 37 + t * 11) % 300);
            i += 1;
            if (!Holds(block, size, static_cast<unsigned char>(t)))
                ++bad;
            CSmallBlockCache::Free(block, size);
        }
    }
    EXPECT_EQ(bad.load(), 0);
}

namespace
{
// A thread-local object that frees a block while its thread ends.
struct CLateFree
{
    void* m_pBlock = nullptr;
    std::atomic<uint32_t>* m_pCachedAfter = nullptr;
    ~CLateFree()
    {
        CSmallBlockCache::Free(m_pBlock, 40);
        if (m_pCachedAfter)
            *m_pCachedAfter = CSmallBlockCache::CachedBlocks(40);
    }
};
thread_local CLateFree t_LateFree;
} // namespace

TEST_F(SmallBlockCache, BlocksFreedWhileTheThreadEndsAreGivenBackToo)
{
    // The thread's clean-up runs after its thread-local objects are gone, so
    // the block freed by one of them is cached and then given back with the
    // others (the leak checker reports it otherwise).
    std::atomic<uint32_t> cachedAfter{12345};
    std::thread thread(
        [&]
        {
            t_LateFree.m_pBlock = CSmallBlockCache::Allocate(40);
            t_LateFree.m_pCachedAfter = &cachedAfter;
            CSmallBlockCache::Free(CSmallBlockCache::Allocate(40), 40);
            CSmallBlockCache::Free(CSmallBlockCache::Allocate(40), 40);
            EXPECT_EQ(CSmallBlockCache::CachedBlocks(40), 1u);
        });
    thread.join();
    EXPECT_EQ(cachedAfter.load(), 2u);
}

#ifdef NIMBREL_TEST_ASAN
TEST_F(SmallBlockCache, CachedBlocksStayPoisoned)
{
    auto* block = static_cast<char*>(CSmallBlockCache::Allocate(20));
    // The class's slack past the asked size is not the caller's.
    EXPECT_FALSE(__asan_address_is_poisoned(block + 19));
    EXPECT_TRUE(__asan_address_is_poisoned(block + 20));
    CSmallBlockCache::Free(block, 20);
    // All but the first word, which links the cached blocks.
    EXPECT_TRUE(__asan_address_is_poisoned(block + sizeof(void*)));
    EXPECT_TRUE(__asan_address_is_poisoned(block + 31));
    auto* again = static_cast<char*>(CSmallBlockCache::Allocate(25));
    ASSERT_EQ(again, block);
    EXPECT_FALSE(__asan_address_is_poisoned(again));
    EXPECT_FALSE(__asan_address_is_poisoned(again + 24));
    EXPECT_TRUE(__asan_address_is_poisoned(again + 25));
    CSmallBlockCache::Free(again, 25);
}
#endif

// ---- Objects of pooled classes ----------------------------------------------

namespace
{
struct CPooledBase : CPooledClassBase
{
    virtual ~CPooledBase() = default;
    int m_Value = 0;
};
struct CPooledLarge : CPooledBase
{
    char m_Bytes[300] = {};
};
struct alignas(64) CPooledAligned : CPooledClassBase
{
    char m_Bytes[64];
};
} // namespace

TEST_F(SmallBlockCache, PooledObjectsAreCachedByTheirTrueSize)
{
    // Deleted through the base: the block goes to the class of the object's
    // own size, not the base's.
    CPooledBase* large = new CPooledLarge;
    large->m_Value = 7;
    delete large;
    EXPECT_EQ(CSmallBlockCache::CachedBlocks(sizeof(CPooledLarge)), 1u);
    EXPECT_EQ(CSmallBlockCache::CachedBlocks(sizeof(CPooledBase)), 0u);
    CPooledBase* again = new CPooledLarge;
    EXPECT_EQ(again, large);
    EXPECT_EQ(again->m_Value, 0); // constructed afresh
    delete again;

    CPooledBase* small = new CPooledBase;
    delete small;
    EXPECT_EQ(CSmallBlockCache::CachedBlocks(sizeof(CPooledBase)), 1u);

    for (int i = 0; i < 4; ++i)
    {
        auto* aligned = new CPooledAligned;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(aligned) % 64, 0u);
        delete aligned;
    }
}
