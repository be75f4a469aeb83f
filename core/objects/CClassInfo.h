#pragma once
// Run-time class information: every data class describes itself (name,
// version, base class, size, factories and property descriptors) through one
// CClassInfo, and the registry finds classes by the names written in files.

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/objects/CDynamicPropertyRegistry.h"
#include "core/objects/CVirtualArray.h"
#include "core/objects/NameMatch.h"
#include "core/text/CJString.h"

class CObject;
class CProperty;

class CClassInfo : public CSimpleVirtualArray
{
public:
    ~CClassInfo() override;

    char const* GetString(unsigned i) const override;
    CJString GetJString(unsigned i) const override;
    unsigned GetNumItems() const override { return m_PropertyCount; }

    char const* GetName() const { return m_pName; }
    // The name read from a file is this class's (any letter case).
    bool IsNamed(char const* name) const
    {
        size_t const length = strlen(name);
        return length == m_NameLength && EqualNoCaseN(m_pName, name, length);
    }
    // The name is this class's and the registry finds this class by it (no
    // class registered later under the name), as readers check a file's
    // class line.
    bool IsFoundInRegistryAs(char const* name) const;
    float GetVersion() const { return m_Version; }
    CClassInfo* GetpBaseClassClassInfo() const { return m_pBaseClass; }
    CDynamicPropertyRegistry* GetDynamicPropertyRegistry() { return &m_DynamicProperties; }
    CDynamicPropertyRegistry const* GetDynamicPropertyRegistry() const { return &m_DynamicProperties; }
    bool GetTreatUnknownPropertyNamesAsErrors() const { return m_TreatUnknownNamesAsErrors; }
    void SetTreatUnknownPropertyNamesAsErrors(bool treat) { m_TreatUnknownNamesAsErrors = treat; }
    bool IsAbstract() const { return m_Abstract; }
    unsigned GetObjectSize() const { return m_ObjectSize; }
    unsigned GetBasePropertyCount() const { return m_BasePropertyCount; }
    CProperty* GetProperty(unsigned i) const { return i < m_PropertyCount ? m_Properties[i] : nullptr; }
    std::vector<CProperty*> const& GetProperties() const { return m_Properties; }
    CProperty* GetLastProperty() const
    {
        return m_PropertyCount ? m_Properties[m_PropertyCount - 1] : nullptr;
    }
    std::vector<CClassInfo*> const& GetDerivedClasses() const { return m_DerivedClasses; }
    // The descriptors this class adds to its base's whose Init or Free do
    // something, in list order: what making and destroying an object runs.
    std::vector<CProperty*> const& GetOwnPropertiesWithInitOrFree() const { return m_InitOrFree; }
    CJString const& GetClassDescription() const { return m_Description; }
    CJString const& GetGroupToPutThisIn() const { return m_GroupThis; }
    CJString const& GetGroupToPutChildrenIn() const { return m_GroupChildren; }

    void AddProperty(CProperty* property);
    void AddDeletedPropertyName(char const* name);
    void AddLegacyName(char const* name);
    bool IsNameOfDeletedProperty(char const* name) const;
    bool IsLegacyNameForClass(char const* name) const;
    CProperty* FindProperty(char const* name, unsigned* index = nullptr) const;
    // FindProperty for a name whose length the caller knows: the object
    // readers, which ask once for nearly every line. The next-property
    // guess is tried here; the rest is out of line.
    CProperty* FindPropertyNamed(char const* name, uint32_t length) const
    {
        if (m_NameSlotsCount == m_PropertyCount && name)
            if (CProperty* property = FindPropertyByGuess(name, length, 2))
                return property;
        return FindPropertyNamedAfterGuess(name, length);
    }
    CProperty* FindPropertyContainingASubPropertyNamed(char const* name) const;
    bool IsA(CClassInfo const* other) const;
    CJString GetNameNoC() const;
    void GetFriendlyName(CJString& out, char const* suffix) const;
    void SetClassDescription(char const* text);
    void SetGroupToPutThisIn(CJString const& group);
    void SetRelativeGroupToPutChildrenIn(CJString const& group);
    void RegisterDynamicProperty(CProperty* property,
                                 CDynamicPropertyRegistry::CDynamicPropertyOptions options);
    void AddDerivedClass(CClassInfo* derived);

    // A new default-constructed object of this class; null for abstract ones.
    virtual CObject* New(char const* sourceFile, unsigned line) const = 0;
    virtual CObject* ArrayNew(unsigned count, char const* sourceFile, unsigned line) const = 0;

protected:
    CClassInfo(char const* name, float declaredVersion, CClassInfo* base, unsigned size);
    void CopyBaseProperties();
    void ComputeVersion(float declaredVersion);

    std::vector<CProperty*> m_Properties;      // owned descriptors, base clones first
    char const* m_pName;                       // static text, the name written in files
    uint32_t m_NameLength;                     // bytes of m_pName
    float m_Version;                           // computed class version
    CJString m_Description;                    // free text
    CJString m_GroupThis;                      // editor group of this class
    CJString m_GroupChildren;                  // editor group of derived classes
    bool m_TreatUnknownNamesAsErrors;          // no class of the system turns it on
    CClassInfo* m_pBaseClass;                  // null only for CObject
    std::vector<CClassInfo*> m_DerivedClasses; // in registration order
    CDynamicPropertyRegistry m_DynamicProperties;
    unsigned m_PropertyCount;                // descriptors in m_Properties
    unsigned m_BasePropertyCount;            // the leading clones of the base's descriptors
    bool m_Abstract;                         // never instantiated by name
    unsigned m_ObjectSize;                   // bytes of one instance
    std::vector<char const*> m_LegacyNames;  // former names of the class
    std::vector<char const*> m_DeletedNames; // properties the class no longer has
    std::vector<CProperty*> m_InitOrFree;    // see GetOwnPropertiesWithInitOrFree
    // Property names by folded hash, built on the first lookup after the list
    // changed: a file out of class order still costs one comparison a line.
    // Open addressing over a power-of-two table; only the first descriptor of
    // a name has a slot, as a search in list order finds that one.
    struct CNameSlot
    {
        uint32_t m_Hash;  // folded hash of the name
        uint32_t m_Index; // 1 + the descriptor's index; 0 for an empty slot
    };
    mutable std::vector<CNameSlot> m_NameSlots;
    // Every descriptor's name and its length, in list order, built with the
    // slots (names are fixed when a descriptor is made).
    struct CNameText
    {
        char const* m_pText; // the descriptor's name
        uint32_t m_Length;   // its length in bytes
    };
    mutable std::vector<CNameText> m_NameTexts;
    mutable unsigned m_NameSlotsCount = 0; // descriptors the table was built for
    // The descriptor after the last one found: files list properties in class
    // order, so it is usually the next one asked for. Kept per class so that
    // nested objects of other classes do not spoil it.
    mutable unsigned m_NextGuess = 0;
    // The registry generation in which the registry last found this class
    // by its own name (0: not yet).
    mutable std::atomic<uint32_t> m_FoundGeneration{0};

    void BuildNameSlots() const;
    CProperty* FindPropertyNamedAfterGuess(char const* name, uint32_t length) const;
    // The next-property guess and the tries - 1 after it (past the last
    // property the next object of the class begins, so the guess starts
    // over at the first); the name slots must be built.
    CProperty* FindPropertyByGuess(char const* name, uint32_t length, unsigned tries) const
    {
        unsigned const count = m_PropertyCount;
        unsigned guess = m_NextGuess < count ? m_NextGuess : 0;
        for (; tries > 0 && guess < count; --tries, ++guess)
        {
            CNameText const& text = m_NameTexts[guess];
            if (text.m_Length == length && EqualNoCaseN(text.m_pText, name, length))
            {
                m_NextGuess = guess + 1;
                return m_Properties[guess];
            }
        }
        return nullptr;
    }
};

class CNormalClassInfo : public CClassInfo
{
public:
    typedef CObject* (*NewFunction)(char const* sourceFile, unsigned line);
    typedef CObject* (*ArrayNewFunction)(unsigned count, char const* sourceFile, unsigned line);

    // base: null means CObject's class; kNoBase means none (CObject alone).
    static CClassInfo* const kNoBase;

    CNormalClassInfo(CClassInfo** store, char const* name, float declaredVersion, CClassInfo* base,
                     unsigned size, bool abstract, NewFunction newFunction, ArrayNewFunction arrayNewFunction,
                     void (*addProperties)());

    CObject* New(char const* sourceFile, unsigned line) const override;
    CObject* ArrayNew(unsigned count, char const* sourceFile, unsigned line) const override;

private:
    NewFunction m_New;
    ArrayNewFunction m_ArrayNew;
};

class CClassInfoList : public CSimpleVirtualArray
{
public:
    static CClassInfoList& GetClassInfoList();

    ~CClassInfoList() override;

    using CSimpleVirtualArray::Add;
    bool Add(CClassInfo* info, unsigned long unused = 0);
    CClassInfo* Find(char const* name, unsigned* index) const;
    using CSimpleVirtualArray::Find;
    unsigned Find(char const* name, unsigned hint = kNotFound) const override;
    CObject* New(char const* name, char const* sourceFile, unsigned line) const;
    CObject* New(unsigned index, char const* sourceFile, unsigned line) const;
    CClassInfo* GetClassInfo3(unsigned index) const;
    unsigned GetIndex(CClassInfo const* info) const;
    unsigned GetTotalNumClasses() const { return GetNumItems(); }
    // Changes whenever a class is added or removed, so that a class found
    // by name may be remembered until then.
    uint32_t GetGeneration() const { return m_Generation.load(std::memory_order_acquire); }

    char const* GetString(unsigned i) const override;
    CJString GetJString(unsigned i) const override;
    void Remove(unsigned i) override;
    unsigned GetNumItems() const override { return static_cast<unsigned>(m_Infos.size()); }

private:
    CClassInfoList();
    CClassInfo* FindOnce(char const* name, unsigned* index) const;
    void RebuildIndex();
    void IndexEntry(unsigned i);

    // An entry of the name index: open addressing over a power-of-two table,
    // at most half full.
    struct CNameSlot
    {
        uint32_t m_Hash;  // folded hash of the class name
        uint32_t m_Index; // 1 + the entry's index; 0 for an empty slot
    };

    std::vector<CClassInfo*> m_Infos; // registered class infos, owned
    std::vector<CNameSlot> m_Slots;   // the entries by folded name hash
    std::atomic<uint32_t> m_Generation{1};
};

// Registers a class while static objects are constructed.
class CAutoRegisterClassInfo
{
public:
    explicit CAutoRegisterClassInfo(CClassInfo* (*getClassInfo)());
};

void RegisterCObjectClassInfo();

// The texts of the fatal report for a class that cannot be created by name.
extern CJString BadClassWindowTitle;
extern CJString BadClassRetailMessage;

// ---------------------------------------------------------------------------
// Per-class static members of a data class.

#define NIMBREL_DECLARE_CLASS(ClassName)                                                                     \
public:                                                                                                      \
    static CClassInfo* sm_pClassInfo;                                                                        \
    static CClassInfo* SGetClassInfo();                                                                      \
    static CObject* SNewObject(char const* sourceFile, unsigned line);                                       \
    static CObject* SArrayNewObject(unsigned count, char const* sourceFile, unsigned line);                  \
    static void AddProperties();                                                                             \
    static void AddProperty(CProperty* property);                                                            \
    CClassInfo* GetClassInfo() const override;                                                               \
                                                                                                             \
private:

#define NIMBREL_IMPLEMENT_CLASS_INFO(ClassName, BaseInfo, declaredVersion, isAbstract)                       \
    CClassInfo* ClassName::sm_pClassInfo = nullptr;                                                          \
    CClassInfo* ClassName::SGetClassInfo()                                                                   \
    {                                                                                                        \
        if (!sm_pClassInfo)                                                                                  \
            new CNormalClassInfo(&sm_pClassInfo, #ClassName, declaredVersion, BaseInfo,                      \
                                 static_cast<unsigned>(sizeof(ClassName)), isAbstract,                       \
                                 &ClassName::SNewObject, &ClassName::SArrayNewObject,                        \
                                 &ClassName::AddProperties);                                                 \
        return sm_pClassInfo;                                                                                \
    }                                                                                                        \
    void ClassName::AddProperty(CProperty* property)                                                         \
    {                                                                                                        \
        SGetClassInfo()->AddProperty(property);                                                              \
    }                                                                                                        \
    CClassInfo* ClassName::GetClassInfo() const                                                              \
    {                                                                                                        \
        return SGetClassInfo();                                                                              \
    }

// A concrete class derived from BaseName, registered at start-up.
#define NIMBREL_IMPLEMENT_CLASS(ClassName, BaseName, declaredVersion)                                        \
    NIMBREL_IMPLEMENT_CLASS_INFO(ClassName, BaseName::SGetClassInfo(), declaredVersion, false)               \
    CObject* ClassName::SNewObject(char const*, unsigned)                                                    \
    {                                                                                                        \
        return new ClassName();                                                                              \
    }                                                                                                        \
    CObject* ClassName::SArrayNewObject(unsigned count, char const*, unsigned)                               \
    {                                                                                                        \
        return new ClassName[count];                                                                         \
    }                                                                                                        \
    static CAutoRegisterClassInfo s_AutoRegister_##ClassName(&ClassName::SGetClassInfo);

// An abstract class: registered, never created by name.
#define NIMBREL_IMPLEMENT_ABSTRACT_CLASS(ClassName, BaseName, declaredVersion)                               \
    NIMBREL_IMPLEMENT_CLASS_INFO(ClassName, BaseName::SGetClassInfo(), declaredVersion, true)                \
    CObject* ClassName::SNewObject(char const*, unsigned)                                                    \
    {                                                                                                        \
        return nullptr;                                                                                      \
    }                                                                                                        \
    CObject* ClassName::SArrayNewObject(unsigned, char const*, unsigned)                                     \
    {                                                                                                        \
        return nullptr;                                                                                      \
    }                                                                                                        \
    static CAutoRegisterClassInfo s_AutoRegister_##ClassName(&ClassName::SGetClassInfo);
