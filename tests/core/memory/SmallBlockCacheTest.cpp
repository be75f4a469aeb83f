// The per-thread cache of small blocks: size classes of 16 bytes up to 1024,
// freed blocks reused by size class, a bound of 16 KiB per class and thread,
// blocks freed on another thread than the one that made them, the clean-up
// at thread end, the objects of CPooledClassBase classes, the guarded lists
// that catch a block freed twice or written after it was freed, and the
// sanitizer builds, where every block is the heap's own.
#include "core/memory/CMemoryPool.h"
#include "core/memory/CSmallBlockCache.h"
#include "support/ChildProcess.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include <unistd.h>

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

// For the tests of what the cache keeps, which the sanitizer builds do not
// cache at all.
#define SKIP_WITHOUT_CACHE()                                                                                  \
    do                                                                                                         \
    {                                                                                                          \
        if (!CSmallBlockCache::kCaching)                                                                       \
            GTEST_SKIP() << "blocks go straight to the heap in this build";                                    \
    } while (0)

// Blocks cached for size now: none when nothing is cached.
uint32_t Cached(uint32_t count)
{
    return CSmallBlockCache::kCaching ? count : 0;
}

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
    SKIP_WITHOUT_CACHE();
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
    SKIP_WITHOUT_CACHE();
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
    SKIP_WITHOUT_CACHE();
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
    EXPECT_EQ(cachedInFreer, Cached(kBlocks));
    if (CSmallBlockCache::kCaching)
    {
        EXPECT_TRUE(reused);
    }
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
            EXPECT_EQ(CSmallBlockCache::CachedBlocks(40), Cached(1));
        });
    thread.join();
    EXPECT_EQ(cachedAfter.load(), Cached(2));
}

#ifdef NIMBREL_TEST_ASAN
TEST_F(SmallBlockCache, UnderTheSanitizerEveryBlockIsTheHeapsOwn)
{
    // Exactly the asked size, and poisoned as soon as it is freed.
    auto* block = static_cast<char*>(CSmallBlockCache::Allocate(20));
    EXPECT_FALSE(__asan_address_is_poisoned(block + 19));
    EXPECT_TRUE(__asan_address_is_poisoned(block + 20));
    CSmallBlockCache::Free(block, 20);
    EXPECT_TRUE(__asan_address_is_poisoned(block));
    EXPECT_EQ(CSmallBlockCache::CachedBlocks(20), 0u);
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
    SKIP_WITHOUT_CACHE();
    CPooledBase* large = new CPooledLarge;
    large->m_Value = 7;
    // The address is kept as a number: the pointer itself is not used once freed.
    uintptr_t const largeAt = reinterpret_cast<uintptr_t>(large);
    delete large;
    EXPECT_EQ(CSmallBlockCache::CachedBlocks(sizeof(CPooledLarge)), 1u);
    EXPECT_EQ(CSmallBlockCache::CachedBlocks(sizeof(CPooledBase)), 0u);
    CPooledBase* again = new CPooledLarge;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(again), largeAt);
    EXPECT_EQ(again->m_Value, 0); // constructed afresh
    delete again;

    CPooledBase* small = new CPooledBase;
    delete small;
    EXPECT_EQ(CSmallBlockCache::CachedBlocks(sizeof(CPooledBase)), 1u);
}

TEST_F(SmallBlockCache, OverAlignedPooledObjectsKeepTheirAlignment)
{
    for (int i = 0; i < 4; ++i)
    {
        auto* aligned = new CPooledAligned;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(aligned) % 64, 0u);
        delete aligned;
    }
}

// ---- Guarded lists of free blocks -------------------------------------------

namespace
{
// Blocks the test owns, as the heap aligns them.
struct alignas(16) SBlock
{
    unsigned char m_Bytes[32];
};
} // namespace

TEST(GuardedBlockList, HandsBlocksBackLastPushedFirst)
{
    SBlock blocks[3] = {};
    CGuardedBlockList list;
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(list.Pop(), nullptr);
    for (SBlock& block : blocks)
        list.Push(&block);
    EXPECT_EQ(list.Pop(), &blocks[2]);
    // A block back in use is no longer marked: freeing it again is no fault,
    // whatever it still holds.
    list.Push(&blocks[2]);
    EXPECT_EQ(list.Pop(), &blocks[2]);
    EXPECT_EQ(list.Pop(), &blocks[1]);
    EXPECT_EQ(list.Pop(), &blocks[0]);
    EXPECT_TRUE(list.IsEmpty());
    // Blocks whose first words are zero, or anything a user wrote, are no
    // listed blocks.
    SBlock zeros = {};
    CGuardedBlockList::CheckUnlisted(&zeros);
    SBlock same;
    std::memset(&same, 0xA5, sizeof(same));
    CGuardedBlockList::CheckUnlisted(&same);
}

TEST(GuardedBlockList, FreeingTwiceOrWritingAFreedBlockEndsTheProcessWithAReport)
{
    struct Case
    {
        char const* what;
        void (*fault)(CGuardedBlockList& list, SBlock* blocks); // blocks[0] and [1] are listed
        char const* report;
    };
    char const* const kTwice = "A memory block was freed twice.";
    char const* const kWritten = "A freed memory block was written to.";
    Case const cases[] = {
        {"the head pushed again", [](CGuardedBlockList& list, SBlock* b) { list.Push(&b[1]); }, kTwice},
        {"a block deeper in the list pushed again", [](CGuardedBlockList& list, SBlock* b) { list.Push(&b[0]); },
         kTwice},
        {"a listed block given to the heap", [](CGuardedBlockList&, SBlock* b) { CGuardedBlockList::CheckUnlisted(&b[0]); },
         kTwice},
        {"the link overwritten", [](CGuardedBlockList& list, SBlock* b)
         {
             std::memset(b[1].m_Bytes, 0x41, 8);
             list.Pop();
         },
         kWritten},
        {"one byte of the link changed", [](CGuardedBlockList& list, SBlock* b)
         {
             b[1].m_Bytes[3] ^= 1;
             list.Pop();
         },
         kWritten},
        {"the mark overwritten", [](CGuardedBlockList& list, SBlock* b)
         {
             std::memset(b[1].m_Bytes + 8, 0, 8);
             list.Pop();
         },
         kWritten},
        {"both words cleared", [](CGuardedBlockList& list, SBlock* b)
         {
             std::memset(b[1].m_Bytes, 0, 16);
             list.Pop();
         },
         kWritten},
        {"a block deeper in the list overwritten", [](CGuardedBlockList& list, SBlock* b)
         {
             std::memset(b[0].m_Bytes, 0x41, 16);
             list.Pop();
             list.Pop();
         },
         kWritten},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.what);
        ChildResult r = RunInChild(
            [&]
            {
                SBlock blocks[2] = {};
                CGuardedBlockList list;
                list.Push(&blocks[0]);
                list.Push(&blocks[1]);
                c.fault(list, blocks);
                std::printf("not caught\n");
            });
        EXPECT_TRUE(r.exited && r.exitCode == 255) << r.Describe();
        EXPECT_THAT(r.out, ::testing::HasSubstr(c.report));
        EXPECT_THAT(r.out, ::testing::Not(::testing::HasSubstr("not caught")));
    }
}

// ---- Faults of the cache's users ----------------------------------------------

// A block freed twice and a block written after it was freed are reported
// where they happen: by the sanitizer in its builds (which see every block
// come and go), by the cache's own fatal report in the others. Neither hands
// a block out twice.
TEST(SmallBlockCacheFaults, ABlockFreedTwiceIsReportedAtTheSecondFree)
{
    ChildResult r = RunInChild(
        []
        {
            void* block = CSmallBlockCache::Allocate(40);
            CSmallBlockCache::Free(block, 40);
            CSmallBlockCache::Free(block, 40);
            void* first = CSmallBlockCache::Allocate(40);
            void* second = CSmallBlockCache::Allocate(40);
            std::printf(first == second ? "handed out twice\n" : "not caught\n");
        });
    EXPECT_FALSE(r.exited && r.exitCode == 0) << r.Describe();
    EXPECT_THAT(r.out, ::testing::Not(::testing::HasSubstr("handed out twice")));
    EXPECT_THAT(r.out, ::testing::Not(::testing::HasSubstr("not caught")));
#ifdef NIMBREL_TEST_ASAN
    EXPECT_THAT(r.err, ::testing::HasSubstr("attempting double-free"));
#else
    EXPECT_EQ(r.exitCode, 255) << r.Describe();
    EXPECT_THAT(r.out, ::testing::HasSubstr("A memory block was freed twice."));
#endif
}

TEST(SmallBlockCacheFaults, AWriteAfterFreeIsReported)
{
    ChildResult r = RunInChild(
        []
        {
            void* block = CSmallBlockCache::Allocate(40);
            CSmallBlockCache::Free(block, 40);
            std::memset(block, 0x41, 8);
            void* first = CSmallBlockCache::Allocate(40);
            void* second = CSmallBlockCache::Allocate(40);
            std::printf("not caught %p %p\n", first, second);
        });
    EXPECT_FALSE(r.exited && r.exitCode == 0) << r.Describe();
    EXPECT_THAT(r.out, ::testing::Not(::testing::HasSubstr("not caught")));
#ifdef NIMBREL_TEST_ASAN
    EXPECT_THAT(r.err, ::testing::HasSubstr("heap-use-after-free"));
    EXPECT_THAT(r.err, ::testing::HasSubstr("WRITE of size 8"));
#else
    EXPECT_EQ(r.exitCode, 255) << r.Describe();
    EXPECT_THAT(r.out, ::testing::HasSubstr("A freed memory block was written to."));
#endif
}

namespace
{
char const kFreeBeforeKeysVariable[] = "NIMBREL_TEST_FREE_BEFORE_KEYS";

// A static object made before every default one (the cache's keys among
// them), as a host's or a library's may be: in a copy of this program
// started with the variable set, it frees a zeroed block of a small class
// and says whether the process went on.
struct CFreeBeforeTheKeys
{
    CFreeBeforeTheKeys()
    {
        if (!std::getenv(kFreeBeforeKeysVariable))
            return;
        void* block = ::operator new(32);
        std::memset(block, 0, 32);
        CSmallBlockCache::Free(block, 32);
        std::fputs("went on\n", stdout);
        std::fflush(stdout);
        _exit(0);
    }
};
CFreeBeforeTheKeys s_FreeBeforeTheKeys __attribute__((init_priority(101)));
} // namespace

// Before the keys exist no block can be listed: a block freed then is no
// block freed twice, though its two first words are equal (zero).
TEST(SmallBlockCacheFaults, AZeroedBlockFreedBeforeTheKeysExistIsNoDoubleFree)
{
    ChildResult r = RunInChild(
        []
        {
            setenv(kFreeBeforeKeysVariable, "1", 1);
            char self[] = "/proc/self/exe";
            char* argv[] = {self, nullptr};
            execv(self, argv);
            _exit(127);
        });
    EXPECT_TRUE(r.exited && r.exitCode == 0) << r.Describe() << "\n" << r.out << r.err;
    EXPECT_EQ(r.out, "went on\n");
}

#ifdef NIMBREL_TEST_ASAN
namespace
{
// A pooled class without a virtual destructor and a larger one made from it:
// deleting the larger one through the smaller frees it with the wrong size.
struct CPooledRecord : CPooledClassBase
{
    int m_Value = 0;
};
struct CPooledLongRecord : CPooledRecord
{
    char m_Bytes[200] = {};
};
} // namespace

TEST(SmallBlockCacheFaults, AnObjectDeletedThroughABaseOfAnotherSizeIsReportedAtTheDelete)
{
    ChildResult r = RunInChild(
        []
        {
            CPooledRecord* record = new CPooledLongRecord;
            delete record;
            std::printf("not caught\n");
        });
    EXPECT_FALSE(r.exited && r.exitCode == 0) << r.Describe();
    EXPECT_THAT(r.out, ::testing::Not(::testing::HasSubstr("not caught")));
    EXPECT_THAT(r.err, ::testing::HasSubstr("new-delete-type-mismatch"));
    EXPECT_THAT(r.err, ::testing::HasSubstr("size of the deallocated type: 4 bytes"));
}
#endif
