// CList: a growable array of constructed elements with virtual Zero and Add,
// for lists that are refilled (Zero keeps the storage) or subclassed.
//
// The storage is a CArrayNonPOD (items, count, capacity, in that order behind
// the virtual table): array new of capacity elements, carried over by
// assignment on growth, destroyed by array delete. Growth follows
// NextArrayCapacity: count + 1 or capacity * 1.2.
#pragma once

#include "core/memory/CArrayBase.h"

#include <cstdint>

template <class T> class CList
{
public:
    CList() = default;
    CList(CList const& other) = default;
    CList& operator=(CList const& other) = default;
    virtual ~CList() { RemoveAll(); }

    // Count becomes 0; the elements stay in the storage until overwritten or
    // RemoveAll.
    virtual void Zero() { m_Array.Zero(); }

    // Stores a copy of item at the end; returns its index.
    virtual uint32_t Add(T const& item) { return m_Array.Add(item); }

    uint32_t GetCount() const { return m_Array.GetCount(); }
    uint32_t GetCapacity() const { return m_Array.GetCapacity(); }
    bool IsEmpty() const { return m_Array.IsEmpty(); }
    T* GetItems() { return m_Array.GetItems(); }
    T const* GetItems() const { return m_Array.GetItems(); }
    // Unchecked: i must be below the count.
    T& operator[](uint32_t i) { return m_Array[i]; }
    T const& operator[](uint32_t i) const { return m_Array[i]; }
    T& GetAt(uint32_t i) { return m_Array[i]; }
    T const& GetAt(uint32_t i) const { return m_Array[i]; }
    T* begin() { return m_Array.begin(); }
    T* end() { return m_Array.end(); }
    T const* begin() const { return m_Array.begin(); }
    T const* end() const { return m_Array.end(); }

    void GrowToSize(uint32_t n) { m_Array.GrowToSize(n); }
    // Nothing when i is not below the count.
    void RemoveByIndex(uint32_t i) { m_Array.RemoveByIndex(i); }
    // For pointer elements: deletes the object (when not null), then removes
    // the slot. Nothing when i is not below the count.
    void DestroyByIndex(uint32_t i) { m_Array.DestroyByIndex(i); }
    // Frees the storage and the elements in it.
    void RemoveAll() { m_Array.RemoveAll(); }

protected:
    CArrayNonPOD<T> m_Array; // the elements; null storage while the capacity is 0
};
