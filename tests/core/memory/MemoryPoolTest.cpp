// Memory pools. The size classes run in steps of 8 bytes (pool i serves
// requests that round up to 8i bytes) up to 500 bytes; above that the
// general heap serves. Free pieces hold a two-word guarded link, so no piece
// is smaller than 16 bytes. The sanitizer builds pool nothing: every piece is
// a heap block of the size asked for.
#include "core/memory/CArrayBase.h"
#include "core/memory/CMemoryPool.h"
#include "support/ChildProcess.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <set>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NIMBREL_HAVE_LSAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define NIMBREL_HAVE_LSAN 1
#endif
#ifdef NIMBREL_HAVE_LSAN
#include <sanitizer/lsan_interface.h>
#endif

#define SKIP_WITHOUT_POOLS()                                                                                  \
    do                                                                                                         \
    {                                                                                                          \
        if (!CMemoryPoolArray::kPooling)                                                                       \
            GTEST_SKIP() << "every piece is a heap block in this build";                                       \
    } while (0)

TEST(MemoryPoolArray, SizeClasses)
{
    SKIP_WITHOUT_POOLS();
    CMemoryPoolArray pools(500);
    EXPECT_EQ(pools.GetPoolCount(), 64u);
    EXPECT_EQ(pools.GetLargestSize(), 500u);
    struct Case
    {
        uint32_t size;
        int pool; // -1: general heap
        uint32_t pieceSize;
    };
    Case const cases[] = {
        {0, 0, 16},     {1, 1, 16},   {4, 1, 16},     {8, 1, 16},      {9, 2, 16},
        {16, 2, 16},    {17, 3, 24},  {420, 53, 424}, {496, 62, 496},  {497, 63, 504},
        {500, 63, 504}, {501, -1, 0}, {504, -1, 0},   {100000, -1, 0},
    };
    for (Case const& c : cases)
    {
        EXPECT_EQ(pools.GetPoolIndex(c.size), c.pool) << c.size;
        void* p = pools.Allocate(c.size);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignof(void*), 0u) << c.size;
        if (c.pool >= 0)
        {
            CMemoryPool const& pool = pools.GetPool(static_cast<uint32_t>(c.pool));
            EXPECT_EQ(pool.GetPieceSize(), c.pieceSize) << c.size;
            EXPECT_TRUE(pool.Owns(p)) << c.size;
            EXPECT_EQ(pool.GetPiecesInUse(), 1u) << c.size;
            std::memset(p, 0x5A, c.size); // the whole request is usable
            pools.Free(p, c.size);
            EXPECT_EQ(pool.GetPiecesInUse(), 0u) << c.size;
        }
        else
        {
            for (uint32_t i = 0; i < pools.GetPoolCount(); ++i)
                EXPECT_FALSE(pools.GetPool(i).Owns(p)) << c.size;
            std::memset(p, 0x5A, c.size);
            pools.Free(p, c.size);
        }
    }
    // Blocks hold 4000 bytes' worth of pieces.
    EXPECT_EQ(pools.GetPool(1).GetPiecesPerBlock(), 250u);
    EXPECT_EQ(pools.GetPool(3).GetPiecesPerBlock(), 166u);
    EXPECT_EQ(pools.GetPool(63).GetPiecesPerBlock(), 7u);
}

TEST(MemoryPoolArray, FreeingNullDoesNothing)
{
    CMemoryPoolArray pools(500);
    void* p = pools.Allocate(8);
    pools.Free(nullptr, 8);
    pools.Free(nullptr, 1000);
    EXPECT_EQ(pools.GetPool(1).GetPiecesInUse(), CMemoryPoolArray::kPooling ? 1u : 0u);
    pools.Free(p, 8);
}

TEST(MemoryPool, BlocksAreMadeWhenTheFreeListRunsOut)
{
    CMemoryPool pool;
    pool.SetPieceSize(16);
    pool.SetBlockSize(4000);
    std::set<void*> pieces;
    void* first = pool.Allocate();
    void* second = pool.Allocate();
    EXPECT_EQ(static_cast<char*>(second), static_cast<char*>(first) + 16)
        << "pieces go out lowest address first";
    pieces.insert(first);
    pieces.insert(second);
    for (int i = 2; i < 250; ++i)
        pieces.insert(pool.Allocate());
    EXPECT_EQ(pool.GetBlockCount(), 1u);
    EXPECT_EQ(pool.GetTotalPieces(), 250u);
    pieces.insert(pool.Allocate()); // the 251st
    EXPECT_EQ(pool.GetBlockCount(), 2u);
    EXPECT_EQ(pool.GetTotalPieces(), 500u);
    EXPECT_EQ(pool.GetPiecesInUse(), 251u);
    EXPECT_EQ(pieces.size(), 251u) << "no piece is handed out twice";
    for (void* p : pieces)
        pool.Free(p);
    EXPECT_EQ(pool.GetPiecesInUse(), 0u);
}

TEST(MemoryPool, FreedPiecesAreReusedLastFreedFirst)
{
    CMemoryPool pool;
    pool.SetPieceSize(24);
    void* a = pool.Allocate();
    void* b = pool.Allocate();
    pool.Free(a);
    pool.Free(b);
    EXPECT_EQ(pool.Allocate(), b);
    EXPECT_EQ(pool.Allocate(), a);
    pool.Free(a);
    pool.Free(b);
}

TEST(MemoryPool, PieceSizeHoldsALink)
{
    CMemoryPool pool;
    // Two words at least, in steps of 8 bytes.
    pool.SetPieceSize(1);
    EXPECT_EQ(pool.GetPieceSize(), 16u);
    pool.SetPieceSize(8);
    EXPECT_EQ(pool.GetPieceSize(), 16u);
    pool.SetPieceSize(17);
    EXPECT_EQ(pool.GetPieceSize(), 24u);
    pool.SetPieceSize(13);
    EXPECT_EQ(pool.GetPieceSize(), 16u);
    pool.SetBlockSize(4);
    EXPECT_EQ(pool.GetPiecesPerBlock(), 1u) << "a block holds at least one piece";
    void* p = pool.Allocate();
    void* q = pool.Allocate();
    EXPECT_NE(p, q);
    EXPECT_EQ(pool.GetBlockCount(), 2u);
    pool.Free(p);
    pool.Free(q);
}

TEST(MemoryPool, DestroyingAPoolWithPiecesInUseFreesNothing)
{
#ifdef NIMBREL_HAVE_LSAN
    __lsan_disable(); // the kept block is meant to stay allocated
#endif
    alignas(CMemoryPool) unsigned char storage[sizeof(CMemoryPool)];
    CMemoryPool* pool = new (storage) CMemoryPool;
    pool->SetPieceSize(32);
    char* piece = static_cast<char*>(pool->Allocate());
    std::strcpy(piece, "still here");
    pool->~CMemoryPool();
    // Reading the piece after the pool is gone is valid: its block was kept
    // (AddressSanitizer would report a freed block).
    EXPECT_STREQ(piece, "still here");
#ifdef NIMBREL_HAVE_LSAN
    __lsan_enable();
#endif
}

TEST(PooledClassBase, ObjectsAreMadeAndDropped)
{
    struct Pooled : CPooledClassBase
    {
        int value[3];
    };
    Pooled* p = new Pooled;
    p->value[2] = 4;
    EXPECT_EQ(p->value[2], 4);
    delete p;
}

// ---- Faults of the pools' users -----------------------------------------------

namespace
{
// Makes the next two pieces the one pool array gives for size neighbours,
// the lower one first. Pieces handed out on the way are left in use (the
// caller is a child process that ends soon).
void LineUpNeighbours(uint32_t size)
{
    CMemoryPoolArray& pools = CMemoryPoolArray::Instance();
    uint32_t const piece = pools.GetPool(static_cast<uint32_t>(pools.GetPoolIndex(size))).GetPieceSize();
    char* previous = static_cast<char*>(pools.Allocate(size));
    for (;;)
    {
        // A new block's pieces go out lowest address first, so a pair turns
        // up at the latest once the free list has run out.
        char* next = static_cast<char*>(pools.Allocate(size));
        if (next == previous + piece)
        {
            pools.Free(next, size);
            pools.Free(previous, size);
            return;
        }
        previous = next;
    }
}
} // namespace

// Each fault is reported where it happens: by the sanitizer at the bad free
// or write in its builds, where every piece is a heap block of its own size;
// by the guarded free lists' fatal report in the others, at the bad free or
// when the damaged free piece is next handed out. No piece is handed out
// twice and no damage goes unreported.
TEST(MemoryPoolFaults, FaultsOfThePiecesUsersAreReported)
{
    char const* const kTwice = "A memory block was freed twice.";
    char const* const kWritten = "A freed memory block was written to.";
    struct Case
    {
        char const* what;
        void (*fault)();
        char const* sanitizerReport;
        char const* report; // null: not seen without the sanitizer
    };
    Case const cases[] = {
        {"a piece freed twice",
         []
         {
             CMemoryPoolArray pools(500);
             void* piece = pools.Allocate(24);
             pools.Free(piece, 24);
             pools.Free(piece, 24);
             void* first = pools.Allocate(24);
             void* second = pools.Allocate(24);
             std::printf(first == second ? "handed out twice\n" : "not caught\n");
         },
         "attempting double-free", kTwice},
        {"a piece written after it was freed",
         []
         {
             CMemoryPoolArray pools(500);
             void* piece = pools.Allocate(24);
             pools.Free(piece, 24);
             std::memset(piece, 0x41, 8);
             pools.Allocate(24);
             std::printf("not caught\n");
         },
         "heap-use-after-free", kWritten},
        {"8 bytes written past the end of a 24-byte piece",
         []
         {
             CMemoryPoolArray pools(500);
             char* piece = static_cast<char*>(pools.Allocate(24));
             std::memset(piece + 24, 0x41, 8);
             pools.Allocate(24);
             std::printf("not caught\n");
         },
         "heap-buffer-overflow", kWritten},
        {"an array of records written past its capacity",
         []
         {
             if (CMemoryPoolArray::kPooling)
                 LineUpNeighbours(24);
             CArrayPOD<uint64_t> written;
             written.GrowToSize(3);
             written.GetItems()[3] = 0x4141414141414141u;
             CArrayPOD<uint64_t> next;
             next.GrowToSize(3);
             std::printf("not caught\n");
         },
         "heap-buffer-overflow", kWritten},
        {"a piece freed with the size of another class",
         []
         {
             CMemoryPoolArray pools(500);
             void* piece = pools.Allocate(24);
             pools.Free(piece, 40);
             std::printf("not caught\n");
         },
         "new-delete-type-mismatch", nullptr},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.what);
        if (CMemoryPoolArray::kPooling && !c.report)
            continue;
        ChildResult r = RunInChild(c.fault);
        EXPECT_FALSE(r.exited && r.exitCode == 0) << r.Describe();
        EXPECT_THAT(r.out, ::testing::Not(::testing::HasSubstr("handed out twice")));
        EXPECT_THAT(r.out, ::testing::Not(::testing::HasSubstr("not caught")));
        if (CMemoryPoolArray::kPooling)
        {
            EXPECT_EQ(r.exitCode, 255) << r.Describe();
            EXPECT_THAT(r.out, ::testing::HasSubstr(c.report));
        }
        else
        {
            EXPECT_THAT(r.err, ::testing::HasSubstr(c.sanitizerReport));
        }
    }
}
