#include "core/memory/CMemoryPool.h"

#include "core/memory/CSmallBlockCache.h"

#include <cstring>
#include <new>

namespace
{
// Blocks keep the link to the previous block in their first word.
inline void* NextOf(void* p)
{
    void* next;
    std::memcpy(&next, p, sizeof next);
    return next;
}
inline void SetNext(void* p, void* next)
{
    std::memcpy(p, &next, sizeof next);
}

constexpr uint32_t kLinkBytes = sizeof(void*);
// Pieces follow a block's link back to back in multiples of 8 bytes: they
// are aligned to a word, not to the heap's two.
constexpr uintptr_t kPieceAlignment = sizeof(void*);
} // namespace

CMemoryPool::CMemoryPool()
    : m_PieceSize(0), m_pBlocks(nullptr), m_PiecesPerBlock(64), m_TotalPieces(0), m_PiecesInUse(0)
{
}

CMemoryPool::~CMemoryPool()
{
    // Pieces still in use would dangle: keep every block then.
    if (m_PiecesInUse != 0)
        return;
    void* block = m_pBlocks;
    while (block)
    {
        void* previous = NextOf(block);
        delete[] static_cast<unsigned char*>(block);
        block = previous;
    }
}

void CMemoryPool::SetPieceSize(uint32_t n)
{
    if (n < kMinPieceSize)
        n = kMinPieceSize;
    m_PieceSize = (n + 7u) & ~7u;
}

void CMemoryPool::SetBlockSize(uint32_t bytes)
{
    uint32_t piece = m_PieceSize ? m_PieceSize : kMinPieceSize;
    m_PiecesPerBlock = bytes / piece;
    if (m_PiecesPerBlock == 0)
        m_PiecesPerBlock = 1;
}

void* CMemoryPool::Allocate()
{
    if (m_Free.IsEmpty())
        AllocateBlock();
    ++m_PiecesInUse;
    return m_Free.Pop<kPieceAlignment>();
}

void CMemoryPool::Free(void* piece)
{
    if (!piece)
        return;
    m_Free.Push(piece);
    --m_PiecesInUse;
}

void CMemoryPool::AllocateBlock()
{
    if (m_PieceSize < kMinPieceSize)
        SetPieceSize(m_PieceSize);
    CGuardedBlockList::MakeKeys();
    size_t bytes = static_cast<size_t>(m_PieceSize) * m_PiecesPerBlock + kLinkBytes;
    // Zeroed: a new piece must not look listed, whatever the memory held in
    // an earlier life.
    unsigned char* block = new unsigned char[bytes]();
    SetNext(block, m_pBlocks);
    m_pBlocks = block;
    unsigned char* first = block + kLinkBytes;
    // Highest address first, so that the pieces go out lowest address first,
    // the last one before what was free before.
    for (uint32_t i = m_PiecesPerBlock; i-- > 0;)
        m_Free.Push(first + static_cast<size_t>(i) * m_PieceSize);
    m_TotalPieces += m_PiecesPerBlock;
}

uint32_t CMemoryPool::GetBlockCount() const
{
    uint32_t n = 0;
    for (void* block = m_pBlocks; block; block = NextOf(block))
        ++n;
    return n;
}

bool CMemoryPool::Owns(void const* p) const
{
    auto const* bytes = static_cast<unsigned char const*>(p);
    size_t span = static_cast<size_t>(m_PieceSize) * m_PiecesPerBlock;
    for (void* block = m_pBlocks; block; block = NextOf(block))
    {
        auto const* first = static_cast<unsigned char const*>(block) + kLinkBytes;
        if (bytes >= first && bytes < first + span)
            return true;
    }
    return false;
}

CMemoryPoolArray::CMemoryPoolArray(uint32_t maximum)
    : m_LargestSize(maximum), m_PoolCount((maximum + kSizeClassStep - 1) / kSizeClassStep + 1),
      m_pPools(new CMemoryPool[m_PoolCount])
{
    for (uint32_t i = 0; i < m_PoolCount; ++i)
    {
        m_pPools[i].SetPieceSize(i * kSizeClassStep);
        m_pPools[i].SetBlockSize(kBlockBytes);
    }
}

CMemoryPoolArray::~CMemoryPoolArray()
{
    delete[] m_pPools;
}

int CMemoryPoolArray::GetPoolIndex(uint32_t size) const
{
    if (size > m_LargestSize)
        return -1;
    return static_cast<int>((size + kSizeClassStep - 1) / kSizeClassStep);
}

void* CMemoryPoolArray::Allocate(uint32_t size)
{
    if constexpr (!kPooling)
        return ::operator new(size);
    int pool = GetPoolIndex(size);
    if (pool < 0)
        return new unsigned char[size];
    return m_pPools[pool].Allocate();
}

void CMemoryPoolArray::Free(void* p, uint32_t size)
{
    if (!p)
        return;
    if constexpr (!kPooling)
    {
        ::operator delete(p, size);
        return;
    }
    int pool = GetPoolIndex(size);
    if (pool < 0)
        delete[] static_cast<unsigned char*>(p);
    else
        m_pPools[pool].Free(p);
}

namespace
{
// Never destroyed with the static objects: pieces may be freed by static
// destructors of any subsystem, in any order. Only the library's unload
// frees it, once nothing is left to use it.
CMemoryPoolArray*& PoolArraySlot()
{
    static CMemoryPoolArray* instance = new CMemoryPoolArray(CMemoryPoolArray::kDefaultMaximum);
    return instance;
}
} // namespace

CMemoryPoolArray& CMemoryPoolArray::Instance()
{
    CMemoryPoolArray*& instance = PoolArraySlot();
    if (!instance)
        instance = new CMemoryPoolArray(kDefaultMaximum);
    return *instance;
}

void CMemoryPoolArray::ReleaseInstance()
{
    CMemoryPoolArray*& instance = PoolArraySlot();
    delete instance;
    instance = nullptr;
}

void* CPooledClassBase::operator new(std::size_t size)
{
    return CSmallBlockCache::Allocate(size);
}

void CPooledClassBase::operator delete(void* p, std::size_t size)
{
    CSmallBlockCache::Free(p, size);
}

void* CPooledClassBase::operator new(std::size_t size, std::align_val_t alignment)
{
    return ::operator new(size, alignment);
}

void CPooledClassBase::operator delete(void* p, std::size_t size, std::align_val_t alignment)
{
    ::operator delete(p, size, alignment);
}
