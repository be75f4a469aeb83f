#pragma once
// A variable-length array member (element storage, count, allocated count),
// each element described by an element descriptor that reads and writes it
// exactly as it would a field.

#include <cstdint>

#include "core/properties/CProperty.h"

class CPropertyArrayProperty : public CProperty
{
public:
    static constexpr unsigned kAtEnd = 0xFFFFFFFFu;
    // A count no array may reach: storage is bounded well below 4 GiB.
    static constexpr uint32_t kMaxBytes = 0x40000000u;

    CPropertyArrayProperty(char const* name, unsigned countOffset, unsigned countSize, uint32_t* countMember,
                           unsigned allocatedOffset, unsigned allocatedSize, uint32_t* allocatedMember,
                           unsigned storageOffset, unsigned storageSize, void* storageMember,
                           unsigned memberOffset, unsigned memberSize, void* member, char const* memberName,
                           bool usePools, CProperty* element, CEditableFlag editable,
                           CVirtualArray* elementList);
    CPropertyArrayProperty(CPropertyArrayProperty const& other);
    CPropertyArrayProperty& operator=(CPropertyArrayProperty const&) = delete;
    ~CPropertyArrayProperty() override;

    CProperty* Clone() const override { return new CPropertyArrayProperty(*this); }
    bool CanBeUsedByDynamicProperties() const override { return false; }
    NIMBREL_PROPERTY_VALUE_OVERRIDES;
    NIMBREL_PROPERTY_NESTED_OVERRIDES;
    void WriteXML(CInstanceData const* instance, CObjectStream* stream) const override;
    bool IsValid(CClassInfo* classInfo) const override;
    virtual void SetValueFromDisplayAscii(CInstanceData* instance, char const* text) const;

    // Resizes the array; insertAt kAtEnd appends or removes at the end. False
    // (nothing changed) when the storage would be absurdly large.
    bool SetCount(CInstanceData* instance, uint32_t newCount, uint32_t insertAt, bool exact) const;
    uint32_t GetCount(CInstanceData const* instance) const;
    uint32_t GetCapacity(CInstanceData const* instance) const;
    CInstanceData* GetElement(CInstanceData* instance, uint32_t index) const;
    CInstanceData const* GetElement(CInstanceData const* instance, uint32_t index) const;
    CProperty const* GetElementProperty() const { return m_pElement; }
    // Element counts a stream of this many bytes can plausibly hold.
    uint32_t GetMaxCount() const;

private:
    char* Storage(CInstanceData const* instance) const;
    void SetStorage(CInstanceData* instance, char* block) const;
    char* AllocateBlock(uint32_t capacity) const;
    void ReleaseBlock(char* block, uint32_t capacity) const;
    void InitElement(char* element) const;

    unsigned m_AllocatedOffset; // 0: the member has no allocated count
    unsigned m_AllocatedSize;   // carried only
    unsigned m_StorageOffset;   // where the pointer to the elements lies
    unsigned m_StorageSize;     // carried only
    CProperty* m_pElement;      // owned element descriptor
    unsigned m_ElementSize;     // stride between elements
    CVirtualArray* m_pElementList;
    bool m_UsePools; // element storage from the memory pools
};
