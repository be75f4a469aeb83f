// CArrayBase: a growable array without virtual functions, with an allocator
// policy. CArrayPOD keeps plain records and pointers in pooled storage and
// moves them as raw bytes; CArrayNonPOD keeps constructed elements (CJString,
// CRect) and moves them by assignment.
//
// Growth: when an element does not fit, the capacity becomes the larger of
// count + 1 and capacity * 1.2 (see NextArrayCapacity): 1, 2, ..., 10, 12, 14,
// 16, 19, 22, 26, ...
#pragma once

#include "core/memory/CMemoryPool.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

// The larger of count + 1 and the truncation of capacity * 1.2f, saturating
// at the top of the 32-bit range.
inline uint32_t NextArrayCapacity(uint32_t count, uint32_t capacity)
{
    float grown = static_cast<float>(capacity >> 16) * 65536.0f + static_cast<float>(capacity & 0xFFFFu);
    grown *= 1.2f;
    uint32_t byFactor;
    if (!(grown > 0.0f))
        byFactor = 0;
    else if (grown >= 4294967296.0f)
        byFactor = 0xFFFFFFFFu;
    else
        byFactor = static_cast<uint32_t>(grown);
    uint32_t byOne = count == 0xFFFFFFFFu ? count : count + 1;
    return byOne > byFactor ? byOne : byFactor;
}

template <class T> class CArrayPODAllocator
{
    // Elements are copied and moved as raw bytes and never destroyed.
    static_assert(std::is_trivially_copyable<T>::value, "CArrayPOD holds plain records and pointers only");

public:
    static constexpr bool kRawElements = true;

    static T* AllocateMemoryForItems(uint32_t n)
    {
        return static_cast<T*>(CMemoryPoolArray::Instance().Allocate(ByteSize(n)));
    }
    static void FreeMemoryForItems(T* p, uint32_t n) { CMemoryPoolArray::Instance().Free(p, ByteSize(n)); }
    static void MoveItems(T* dst, T const* src, uint32_t n)
    {
        if (n)
            std::memmove(static_cast<void*>(dst), static_cast<void const*>(src), sizeof(T) * n);
    }

private:
    static uint32_t ByteSize(uint32_t n)
    {
        uint64_t bytes = static_cast<uint64_t>(n) * sizeof(T);
        // A request beyond 4 GiB cannot be represented; treat it as the
        // allocator's failure, which ends the program.
        if (bytes > 0xFFFFFFFFu)
            throw std::bad_alloc();
        return static_cast<uint32_t>(bytes);
    }
};

template <class T> class CArrayNonPODAllocator
{
public:
    static constexpr bool kRawElements = false;

    static T* AllocateMemoryForItems(uint32_t n) { return new T[n]; }
    static void FreeMemoryForItems(T* p, uint32_t) { delete[] p; }
    static void MoveItems(T* dst, T* src, uint32_t n)
    {
        if (dst == src || n == 0)
            return;
        if (dst > src)
        {
            for (uint32_t i = n; i-- > 0;)
                dst[i] = std::move(src[i]);
        }
        else
        {
            for (uint32_t i = 0; i < n; ++i)
                dst[i] = std::move(src[i]);
        }
    }
};

template <class T, class Allocator> class CArrayBase
{
public:
    CArrayBase() : m_pItems(nullptr), m_Count(0), m_Capacity(0) {}
    CArrayBase(CArrayBase const& other) : m_pItems(nullptr), m_Count(0), m_Capacity(0) { CopyFrom(other); }
    CArrayBase(CArrayBase&& other) noexcept
        : m_pItems(other.m_pItems), m_Count(other.m_Count), m_Capacity(other.m_Capacity)
    {
        other.m_pItems = nullptr;
        other.m_Count = other.m_Capacity = 0;
    }
    CArrayBase& operator=(CArrayBase const& other)
    {
        if (this != &other)
        {
            RemoveAll();
            CopyFrom(other);
        }
        return *this;
    }
    CArrayBase& operator=(CArrayBase&& other) noexcept
    {
        if (this != &other)
        {
            RemoveAll();
            std::swap(m_pItems, other.m_pItems);
            std::swap(m_Count, other.m_Count);
            std::swap(m_Capacity, other.m_Capacity);
        }
        return *this;
    }
    ~CArrayBase() { RemoveAll(); }

    uint32_t GetCount() const { return m_Count; }
    uint32_t GetCapacity() const { return m_Capacity; }
    bool IsEmpty() const { return m_Count == 0; }
    T* GetItems() { return m_pItems; }
    T const* GetItems() const { return m_pItems; }
    // Unchecked: i must be below the count.
    T& operator[](uint32_t i) { return m_pItems[i]; }
    T const& operator[](uint32_t i) const { return m_pItems[i]; }
    T& GetAt(uint32_t i) { return m_pItems[i]; }
    T const& GetAt(uint32_t i) const { return m_pItems[i]; }
    T* begin() { return m_pItems; }
    T* end() { return m_pItems + m_Count; }
    T const* begin() const { return m_pItems; }
    T const* end() const { return m_pItems + m_Count; }

    void GrowToSize(uint32_t n)
    {
        if (m_Capacity >= n)
            return;
        T* items = Allocator::AllocateMemoryForItems(n);
        if (m_pItems)
        {
            Allocator::MoveItems(items, m_pItems, m_Count);
            Allocator::FreeMemoryForItems(m_pItems, m_Capacity);
        }
        m_pItems = items;
        m_Capacity = n;
    }

    // Stores a copy of item at the end; returns its index.
    uint32_t Add(T const& item)
    {
        if (m_Count + 1 > m_Capacity)
        {
            T copy(item); // item may live in the storage about to be replaced
            GrowToSize(NextArrayCapacity(m_Count, m_Capacity));
            Store(m_Count, copy);
        }
        else
        {
            Store(m_Count, item);
        }
        return m_Count++;
    }

    // A new slot at the end for the caller to fill (POD records: not
    // initialised; constructed elements: whatever the slot last held, a
    // default value unless Zero left an old element there).
    T* Add()
    {
        if (m_Count + 1 > m_Capacity)
            GrowToSize(NextArrayCapacity(m_Count, m_Capacity));
        return &m_pItems[m_Count++];
    }

    // Opens slot i (an index past the count is taken as the count) and
    // returns it for the caller to fill.
    T* InsertAt(uint32_t i)
    {
        if (i > m_Count)
            i = m_Count;
        if (m_Count + 1 > m_Capacity)
            GrowToSize(NextArrayCapacity(m_Count, m_Capacity));
        Allocator::MoveItems(m_pItems + i + 1, m_pItems + i, m_Count - i);
        if (!Allocator::kRawElements)
            m_pItems[i] = T();
        ++m_Count;
        return &m_pItems[i];
    }

    // Nothing when i is not below the count.
    void RemoveByIndex(uint32_t i)
    {
        if (i >= m_Count)
            return;
        Allocator::MoveItems(m_pItems + i, m_pItems + i + 1, m_Count - i - 1);
        --m_Count;
        if (!Allocator::kRawElements)
            m_pItems[m_Count] = T(); // release what the vacated slot held
    }

    // For pointer elements: deletes the object (when not null), then removes
    // the slot. Nothing when i is not below the count.
    void DestroyByIndex(uint32_t i)
    {
        if (i >= m_Count)
            return;
        delete m_pItems[i];
        m_pItems[i] = nullptr;
        RemoveByIndex(i);
    }

    // For CJString elements: hint first, then the first equal element from 0.
    template <class U> int Find(U const& item, uint32_t hint = 0) const
    {
        if (hint < m_Count && m_pItems[hint].Compare(item) == 0)
            return static_cast<int>(hint);
        for (uint32_t i = 0; i < m_Count; ++i)
            if (m_pItems[i].Compare(item) == 0)
                return static_cast<int>(i);
        return -1;
    }

    // Frees the storage.
    void RemoveAll()
    {
        if (m_pItems)
            Allocator::FreeMemoryForItems(m_pItems, m_Capacity);
        m_pItems = nullptr;
        m_Count = m_Capacity = 0;
    }

    // Count becomes 0; the storage is kept.
    void Zero() { m_Count = 0; }

private:
    void Store(uint32_t slot, T const& item)
    {
        if (Allocator::kRawElements)
            std::memcpy(static_cast<void*>(&m_pItems[slot]), static_cast<void const*>(&item), sizeof(T));
        else
            m_pItems[slot] = item;
    }
    void CopyFrom(CArrayBase const& other)
    {
        if (other.m_Count == 0)
            return;
        GrowToSize(other.m_Count);
        for (uint32_t i = 0; i < other.m_Count; ++i)
            Store(i, other.m_pItems[i]);
        m_Count = other.m_Count;
    }

    T* m_pItems;         // storage from the allocator policy; null while the capacity is 0
    uint32_t m_Count;    // elements in use
    uint32_t m_Capacity; // elements the storage holds
};

template <class T> class CArrayPOD : public CArrayBase<T, CArrayPODAllocator<T>>
{
};

template <class T> class CArrayNonPOD : public CArrayBase<T, CArrayNonPODAllocator<T>>
{
};
