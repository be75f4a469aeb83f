// Fixed-size memory pools for small blocks whose size the caller knows again
// when freeing them (array storage, property instance data).
//
// Pieces are handed out from per-size-class pools so that small blocks do not
// reach the general heap. The size classes run in steps of 8 bytes, so that
// every piece stays pointer-aligned, and requests of up to 500 bytes are
// pooled. Larger requests go to the general heap. Pieces carry no header:
// the size given to Free picks the pool, so it must be the size given to
// Allocate.
//
// A free piece's first two words hold its guarded link (CGuardedBlockList),
// so every piece holds at least two words (the 8-byte class has 16-byte
// pieces), and a piece freed twice, or written after it was freed (also by
// an overrun of the piece below it), ends the process through the fatal
// report instead of being handed out twice. Under AddressSanitizer,
// ThreadSanitizer or MemorySanitizer the pool array pools nothing: each piece
// is a heap block of exactly the size asked for, freed with that size, so
// that the sanitizer reports an overrun, a double free, a use after free or
// a size that differs from the allocation's where it happens.
//
// Nothing here is locked; the pools belong to the library's one thread.
#pragma once

#include "core/memory/CSmallBlockCache.h"

#include <cstddef>
#include <cstdint>
#include <new>

class CMemoryPool
{
public:
    // Room for a guarded link.
    static constexpr uint32_t kMinPieceSize = 2 * sizeof(void*);

    CMemoryPool();
    ~CMemoryPool();
    CMemoryPool(CMemoryPool const&) = delete;
    CMemoryPool& operator=(CMemoryPool const&) = delete;

    // Piece size becomes the larger of n and kMinPieceSize, rounded up to a
    // multiple of 8 so that every piece stays pointer-aligned.
    void SetPieceSize(uint32_t n);
    // Pieces per block = bytes / piece size (at least 1); call after
    // SetPieceSize.
    void SetBlockSize(uint32_t bytes);

    void* Allocate();
    // Puts the piece at the front of the free list; null does nothing.
    void Free(void* piece);
    // Adds one block's pieces to the free list, lowest address first.
    void AllocateBlock();

    uint32_t GetPieceSize() const { return m_PieceSize; }
    uint32_t GetPiecesPerBlock() const { return m_PiecesPerBlock; }
    uint32_t GetTotalPieces() const { return m_TotalPieces; }
    uint32_t GetPiecesInUse() const { return m_PiecesInUse; }
    uint32_t GetBlockCount() const;
    // Whether p lies inside one of this pool's blocks.
    bool Owns(void const* p) const;

private:
    uint32_t m_PieceSize;      // bytes per piece
    void* m_pBlocks;           // newest block; each block's first word links to the previous one
    CGuardedBlockList m_Free;  // free pieces, the next one to hand out first
    uint32_t m_PiecesPerBlock; // pieces made by each AllocateBlock
    uint32_t m_TotalPieces;    // pieces in all blocks
    uint32_t m_PiecesInUse;    // pieces handed out and not yet freed
};

class CMemoryPoolArray
{
public:
    static constexpr uint32_t kSizeClassStep = 8;
    static constexpr uint32_t kDefaultMaximum = 500;
    static constexpr uint32_t kBlockBytes = 4000;
#ifdef NIMBREL_SMALL_BLOCKS_TO_HEAP
    static constexpr bool kPooling = false;
#else
    static constexpr bool kPooling = true;
#endif

    explicit CMemoryPoolArray(uint32_t maximum);
    ~CMemoryPoolArray();
    CMemoryPoolArray(CMemoryPoolArray const&) = delete;
    CMemoryPoolArray& operator=(CMemoryPoolArray const&) = delete;

    // Sizes up to the maximum come from pool (size + 7) / 8 (0 bytes from
    // pool 0); larger ones from the general heap. Without pooling (kPooling
    // false), every size from the heap.
    void* Allocate(uint32_t size);
    // The same size as given to Allocate; null does nothing.
    void Free(void* p, uint32_t size);

    // Which pool serves a size (-1: the general heap).
    int GetPoolIndex(uint32_t size) const;
    CMemoryPool const& GetPool(uint32_t index) const { return m_pPools[index]; }
    uint32_t GetPoolCount() const { return m_PoolCount; }
    uint32_t GetLargestSize() const { return m_LargestSize; }

    // The one instance (maximum 500), made on first use, never destroyed.
    static CMemoryPoolArray& Instance();
    // Frees the pools with every piece in them. Only for the engine library's
    // unload, after every user of a piece is gone.
    static void ReleaseInstance();

private:
    uint32_t m_LargestSize; // the largest size served from a pool
    uint32_t m_PoolCount;   // pools, one per size class plus pool 0
    CMemoryPool* m_pPools;  // pool i has pieces of 8i bytes (pool 0: 8)
};

// Base of most engine classes: objects of up to CSmallBlockCache::kLargestSize
// bytes come from the per-thread small block cache (any thread may delete
// them). Delete needs the object's true size, so a class that is deleted
// through a base pointer needs a virtual destructor, as it does anyway.
// Over-aligned classes use the general heap.
class CPooledClassBase
{
public:
    static void* operator new(std::size_t size);
    static void operator delete(void* p, std::size_t size);
    static void* operator new(std::size_t size, std::align_val_t alignment);
    static void operator delete(void* p, std::size_t size, std::align_val_t alignment);
};
