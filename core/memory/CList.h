// CList: a growable array of constructed elements with virtual Zero and Add,
// for lists that are refilled (Zero keeps the storage) or subclassed.
// Growth follows NextArrayCapacity: count + 1 or capacity * 1.2.
#pragma once

#include "core/memory/CArrayBase.h"

#include <cstdint>
#include <utility>

template <class T> class CList
{
public:
    CList() : m_pItems(nullptr), m_Count(0), m_Capacity(0) {}
    CList(CList const& other) : m_pItems(nullptr), m_Count(0), m_Capacity(0) { CopyFrom(other); }
    CList& operator=(CList const& other)
    {
        if (this != &other)
        {
            RemoveAll();
            CopyFrom(other);
        }
        return *this;
    }
    virtual ~CList() { RemoveAll(); }

    // Count becomes 0; the elements stay in the storage until overwritten or
    // RemoveAll.
    virtual void Zero() { m_Count = 0; }

    // Stores a copy of item at the end; returns its index.
    virtual uint32_t Add(T const& item)
    {
        if (m_Count + 1 > m_Capacity)
        {
            T copy(item); // item may live in the storage about to be replaced
            GrowToSize(NextArrayCapacity(m_Count, m_Capacity));
            m_pItems[m_Count] = std::move(copy);
        }
        else
        {
            m_pItems[m_Count] = item;
        }
        return m_Count++;
    }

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
        T* items = new T[n];
        for (uint32_t i = 0; i < m_Count; ++i)
            items[i] = std::move(m_pItems[i]);
        delete[] m_pItems;
        m_pItems = items;
        m_Capacity = n;
    }

    // Nothing when i is not below the count.
    void RemoveByIndex(uint32_t i)
    {
        if (i >= m_Count)
            return;
        for (uint32_t k = i; k + 1 < m_Count; ++k)
            m_pItems[k] = std::move(m_pItems[k + 1]);
        --m_Count;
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

    // Frees the storage and the elements in it.
    void RemoveAll()
    {
        delete[] m_pItems;
        m_pItems = nullptr;
        m_Count = m_Capacity = 0;
    }

protected:
    T* m_pItems;         // capacity constructed elements; null while the capacity is 0
    uint32_t m_Count;    // elements in use
    uint32_t m_Capacity; // elements allocated

private:
    void CopyFrom(CList const& other)
    {
        if (other.m_Count == 0)
            return;
        GrowToSize(other.m_Count);
        for (uint32_t i = 0; i < other.m_Count; ++i)
            m_pItems[i] = other.m_pItems[i];
        m_Count = other.m_Count;
    }
};
