// Memory pools. Pieces hold an 8-byte free-list link, so the size classes run
// in steps of 8 bytes (pool i serves requests that round up to 8i bytes) up
// to 500 bytes; above that the general heap serves.
#include "core/memory/CMemoryPool.h"

#include <gtest/gtest.h>

#include <cstdint>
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

TEST(MemoryPoolArray, SizeClasses)
{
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
        {0, 0, 8},      {1, 1, 8},    {4, 1, 8},      {8, 1, 8},       {9, 2, 16},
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
    EXPECT_EQ(pools.GetPool(1).GetPiecesPerBlock(), 500u);
    EXPECT_EQ(pools.GetPool(63).GetPiecesPerBlock(), 7u);
}

TEST(MemoryPoolArray, FreeingNullDoesNothing)
{
    CMemoryPoolArray pools(500);
    void* p = pools.Allocate(8);
    pools.Free(nullptr, 8);
    pools.Free(nullptr, 1000);
    EXPECT_EQ(pools.GetPool(1).GetPiecesInUse(), 1u);
    pools.Free(p, 8);
}

TEST(MemoryPool, BlocksAreMadeWhenTheFreeListRunsOut)
{
    CMemoryPool pool;
    pool.SetPieceSize(8);
    pool.SetBlockSize(4000);
    std::set<void*> pieces;
    void* first = pool.Allocate();
    void* second = pool.Allocate();
    EXPECT_EQ(static_cast<char*>(second), static_cast<char*>(first) + 8)
        << "pieces go out lowest address first";
    pieces.insert(first);
    pieces.insert(second);
    for (int i = 2; i < 500; ++i)
        pieces.insert(pool.Allocate());
    EXPECT_EQ(pool.GetBlockCount(), 1u);
    EXPECT_EQ(pool.GetTotalPieces(), 500u);
    pieces.insert(pool.Allocate()); // the 501st
    EXPECT_EQ(pool.GetBlockCount(), 2u);
    EXPECT_EQ(pool.GetTotalPieces(), 1000u);
    EXPECT_EQ(pool.GetPiecesInUse(), 501u);
    EXPECT_EQ(pieces.size(), 501u) << "no piece is handed out twice";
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
    pool.SetPieceSize(1);
    EXPECT_EQ(pool.GetPieceSize(), 8u);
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
