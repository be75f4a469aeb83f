/*
 * Builds run-time descriptions of classes and looks them up by name, so that objects can be made
 * and their properties found from text. Constructing a CNormalClassInfo first gets its base's
 * info, then clones the base's properties, adds the class's own and derives a version from the
 * counts. The registration helpers put the finished info into CClassInfoList, which keeps the
 * higher version of a name and owns the infos it holds. Lookups go through hash tables kept beside
 * the lists, and a generation counter tells cached registry answers when they are out of date.
 */
#include "core/objects/CClassInfo.h"
#include "core/text/TextFunctions.h"

#include <algorithm>
#include <cstring>
#include <strings.h>
#include <vector>

#include "core/objects/CObject.h"
#include "core/objects/NameMatch.h"
#include "os/FatalReport.h"
#include "core/properties/CProperty.h"

CJString BadClassWindowTitle("FATAL ERROR!");
CJString BadClassRetailMessage(
    "The executable or data file appears to have become corrupted. Please reinstall the "
    "product, or contact the vendor for assistance.");

namespace
{
bool SameName(char const* a, char const* b)
{
    return EqualNoCase(a ? a : "", b ? b : "");
}

// The key of a class name in the registry's index: its length and its last
// eight letters, folded. Class names share their first letters far more
// than their last ones, and the key costs a few steps whatever the length.
uint32_t ClassNameKey(char const* name)
{
    size_t const length = strlen(name);
    uint32_t key = 2166136261u ^ static_cast<uint32_t>(length);
    // Names that SameName takes as equal must get the same key, hence the folding.
    // "CPlaySoundMessage" and "CCharacterTypedMessage" both contribute "dmessage"; only their
    // lengths, 17 and 22, tell them apart.
    for (size_t i = length > 8 ? length - 8 : 0; i < length; ++i)
    {
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (c >= 'A' && c <= 'Z')
            c = static_cast<unsigned char>(c - 'A' + 'a');
        key = (key ^ c) * 16777619u;
    }
    return key;
}

} // namespace

// ---------------------------------------------------------------------------
// CClassInfo

CClassInfo::CClassInfo(char const* name, float declaredVersion, CClassInfo* base, unsigned size)
    : m_pName(name), m_NameLength(static_cast<uint32_t>(strlen(name ? name : ""))),
      m_Version(declaredVersion), m_TreatUnknownNamesAsErrors(false), m_pBaseClass(base),
      m_DynamicProperties(false), m_PropertyCount(0), m_BasePropertyCount(0), m_Abstract(false),
      m_ObjectSize(size)
{
    if (m_pBaseClass)
    {
        m_pBaseClass->AddDerivedClass(this);
        // Copied once, so a base has to set its groups before its derived infos are made; later
        // changes do not reach them.
        m_GroupThis = m_pBaseClass->m_GroupChildren;
        m_GroupChildren = m_pBaseClass->m_GroupChildren;
    }
    else
    {
        m_GroupThis = "Miscellaneous";
        m_GroupChildren = "Miscellaneous";
    }
}

CClassInfo::~CClassInfo()
{
    // Neither its base nor its derived classes keep a class that is gone:
    // registering a dynamic property on the base walks its derived classes.
    if (m_pBaseClass)
    {
        std::vector<CClassInfo*>& siblings = m_pBaseClass->m_DerivedClasses;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
    // The registry deletes its infos in list order, so a base may go before its derived classes;
    // their destructors must then find no base to visit.
    for (CClassInfo* derived : m_DerivedClasses)
        derived->m_pBaseClass = nullptr;
    // These are the clones from CopyBaseProperties and whatever AddProperty was given; both belong
    // to this info.
    for (CProperty* property : m_Properties)
        delete property;
}

char const* CClassInfo::GetString(unsigned i) const
{
    return i < m_PropertyCount ? m_Properties[i]->GetName() : nullptr;
}

CJString CClassInfo::GetJString(unsigned i) const
{
    return i < m_PropertyCount ? m_Properties[i]->GetNameJ() : CJString();
}

void CClassInfo::CopyBaseProperties()
{
    if (!m_pBaseClass)
        return;
    // Clones, because each info deletes its own descriptors. This has to run before the first
    // AddProperty: the count taken below marks everything present as inherited.
    for (unsigned i = 0; i < m_pBaseClass->m_PropertyCount; ++i)
        m_Properties.push_back(m_pBaseClass->m_Properties[i]->Clone());
    m_PropertyCount = static_cast<unsigned>(m_Properties.size());
    m_BasePropertyCount = m_PropertyCount;
}

void CClassInfo::ComputeVersion(float declaredVersion)
{
    // A changed number of properties changes the version even when the declared number stays the
    // same. Declared 1, five properties of which three are inherited, base version 10: 1 + 7 * 2 +
    // 3 * 10 = 45. The base's own version must be final by now.
    float version = declaredVersion + 7.0f * static_cast<float>(m_PropertyCount - m_BasePropertyCount);
    if (m_pBaseClass)
        version += 3.0f * m_pBaseClass->m_Version;
    m_Version = version;
}

void CClassInfo::AddProperty(CProperty* property)
{
    // The info takes ownership. The changed count also makes the next FindProperty rebuild its
    // name table.
    m_Properties.push_back(property);
    m_PropertyCount = static_cast<unsigned>(m_Properties.size());
    if (property->GetHasInitOrFree())
        m_InitOrFree.push_back(property);
}

void CClassInfo::AddDeletedPropertyName(char const* name)
{
    m_DeletedNames.push_back(name);
}

void CClassInfo::AddLegacyName(char const* name)
{
    m_LegacyNames.push_back(name);
}

bool CClassInfo::IsNameOfDeletedProperty(char const* name) const
{
    // A name deleted from a base counts for its derived classes too, whereas IsLegacyNameForClass
    // looks at this class alone.
    for (CClassInfo const* info = this; info; info = info->m_pBaseClass)
        for (char const* deleted : info->m_DeletedNames)
            if (SameName(deleted, name))
                return true;
    return false;
}

bool CClassInfo::IsLegacyNameForClass(char const* name) const
{
    for (char const* legacy : m_LegacyNames)
        if (SameName(legacy, name))
            return true;
    return false;
}

void CClassInfo::BuildNameSlots() const
{
    // A power of two, so that a mask can wrap the slot number, and at least twice the property
    // count, so that a probe always meets an empty slot. 20 properties need 40 slots and get 64.
    uint32_t size = 16;
    while (size < m_PropertyCount * 2)
        size *= 2;
    m_NameSlots.assign(size, CNameSlot{0, 0});
    m_NameTexts.resize(m_PropertyCount);
    uint32_t const mask = size - 1;
    for (unsigned i = 0; i < m_PropertyCount; ++i)
    {
        char const* name = m_Properties[i]->GetName();
        m_NameTexts[i] = CNameText{name, static_cast<uint32_t>(strlen(name))};
        uint32_t const hash = FoldedHash(name);
        for (uint32_t slot = hash & mask;; slot = (slot + 1) & mask)
        {
            CNameSlot& entry = m_NameSlots[slot];
            // Indexes are stored plus one, which leaves 0 to mark an empty slot.
            if (entry.m_Index == 0)
            {
                entry = CNameSlot{hash, i + 1};
                break;
            }
            // The first descriptor keeps the name, so the table leads to an inherited property
            // rather than to the class's own of the same name.
            if (entry.m_Hash == hash && EqualNoCase(m_Properties[entry.m_Index - 1]->GetName(), name))
                break; // a later descriptor of a name already held
        }
    }
    // Only this count tells whether the table is current; a descriptor renamed afterwards would go
    // unnoticed.
    m_NameSlotsCount = m_PropertyCount;
}

CProperty* CClassInfo::FindProperty(char const* name, unsigned* index) const
{
    if (index)
        *index = kNotFound;
    if (m_PropertyCount == 0 || !name)
        return nullptr;
    if (m_NameSlotsCount != m_PropertyCount)
        BuildNameSlots();
    // Lookups in descriptor order succeed at the first compare: after property 4 is found the
    // guess is 5, and past the last property it starts over at 0.
    unsigned found = m_NextGuess < m_PropertyCount ? m_NextGuess : 0;
    if (!EqualNoCase(m_NameTexts[found].m_pText, name))
    {
        found = kNotFound;
        uint32_t const hash = FoldedHash(name);
        uint32_t const mask = static_cast<uint32_t>(m_NameSlots.size()) - 1;
        for (uint32_t slot = hash & mask; m_NameSlots[slot].m_Index; slot = (slot + 1) & mask)
        {
            CNameSlot const& entry = m_NameSlots[slot];
            if (entry.m_Hash == hash && EqualNoCase(m_NameTexts[entry.m_Index - 1].m_pText, name))
            {
                found = entry.m_Index - 1;
                break;
            }
        }
    }
    if (found != kNotFound)
    {
        if (index)
            *index = found;
        m_NextGuess = found + 1;
        return m_Properties[found];
    }
    // Reached only when no current name matches, so a current name beats another property's legacy
    // name. A hit here leaves the guess as it was.
    for (unsigned i = 0; i < m_PropertyCount; ++i)
    {
        char const* legacy = m_Properties[i]->GetLegacyName();
        // An empty legacy name means there is none; without the test it would match an empty name.
        if (legacy[0] && EqualNoCase(legacy, name))
        {
            if (index)
                *index = i;
            return m_Properties[i];
        }
    }
    return nullptr;
}

CProperty* CClassInfo::FindPropertyNamedAfterGuess(char const* name, uint32_t length) const
{
    if (m_PropertyCount == 0 || !name)
        return nullptr;
    if (m_NameSlotsCount != m_PropertyCount)
        BuildNameSlots();
    // The guess and the two after it, for the properties a writer leaves
    // out (an object starts over at the first); a wrong guess mostly costs
    // a compare of lengths.
    if (CProperty* property = FindPropertyByGuess(name, length, 3))
        return property;
    // Finds names further away and legacy names. A hit on a current name moves the guess, so the
    // next call continues from there.
    return FindProperty(name);
}

bool CClassInfo::IsFoundInRegistryAs(char const* name) const
{
    if (!IsNamed(name))
        return false;
    CClassInfoList const& registry = CClassInfoList::GetClassInfoList();
    // Read before the search: if the registry changes meanwhile, the older number is stored and
    // the next call searches again.
    uint32_t const generation = registry.GetGeneration();
    if (m_FoundGeneration.load(std::memory_order_relaxed) == generation)
        return true;
    // Fails also when another info holds the name, such as a higher version that replaced this
    // one. Only success is remembered; a failure is searched for again on the next call.
    if (registry.Find(m_pName, static_cast<unsigned*>(nullptr)) != this)
        return false;
    m_FoundGeneration.store(generation, std::memory_order_relaxed);
    return true;
}

CProperty* CClassInfo::FindPropertyContainingASubPropertyNamed(char const* name) const
{
    for (unsigned i = 0; i < m_PropertyCount; ++i)
        if (m_Properties[i]->GetDoesPropertyContainASubPropertyNamed(name))
            return m_Properties[i];
    return nullptr;
}

bool CClassInfo::IsA(CClassInfo const* other) const
{
    // Null stands for no restriction, so every class passes. Otherwise infos are compared by
    // address, not by name, and a class counts as derived from itself.
    if (!other)
        return true;
    for (CClassInfo const* info = this; info; info = info->m_pBaseClass)
        if (info == other)
            return true;
    return false;
}

CJString CClassInfo::GetNameNoC() const
{
    char const* name = m_pName ? m_pName : "";
    // The C goes only when a capital follows: "CObject" gives "Object", but "Camera" stays whole.
    if (name[0] == 'C' && name[1] >= 'A' && name[1] <= 'Z')
        return CJString(name + 1);
    return CJString(name);
}

void CClassInfo::GetFriendlyName(CJString& out, char const* suffix) const
{
    out = GetNameNoC();
    // A name that consists of the suffix alone is kept, as stripping would leave nothing:
    // "CMessage" with "Message" stays "Message".
    if (!suffix || !suffix[0] || out.Compare(suffix) == 0)
        return;
    // "CPlaySoundMessage" with "Message" gives "PlaySound". When the suffix is not at the end, it
    // is removed wherever it occurs: "CMessageQueue" gives "Queue".
    if (!out.StripSufixIfPresent(suffix))
        out.ReplaceAllStrings(suffix, CJString());
}

void CClassInfo::SetClassDescription(char const* text)
{
    m_Description = text;
}

void CClassInfo::SetGroupToPutThisIn(CJString const& group)
{
    m_GroupThis = group;
    // Overwrites the children's group too, so SetRelativeGroupToPutChildrenIn has to be called
    // after this.
    m_GroupChildren = group;
}

void CClassInfo::SetRelativeGroupToPutChildrenIn(CJString const& group)
{
    // Starts from this class's own group, so a second call replaces the first instead of nesting
    // below it: "Controls" with "Buttons" gives "Controls/Buttons".
    CJString children = m_GroupThis;
    children.AppendStringWithSeparatorIfNeeded("/", group);
    m_GroupChildren = children;
}

void CClassInfo::RegisterDynamicProperty(CProperty* property,
                                         CDynamicPropertyRegistry::CDynamicPropertyOptions options)
{
    property->SetIsRegisteredForuseByDynamicProperties();
    m_DynamicProperties.RegisterProperty(property, options);
    // Hands the property down the whole tree of existing derived classes; AddDerivedClass does the
    // same for those made later, so either order works. They all get the one descriptor, not
    // clones.
    for (CClassInfo* derived : m_DerivedClasses)
        derived->RegisterDynamicProperty(property, options);
}

void CClassInfo::AddDerivedClass(CClassInfo* derived)
{
    m_DerivedClasses.push_back(derived);
    for (unsigned i = 0; i < m_DynamicProperties.GetNumItems(); ++i)
        derived->RegisterDynamicProperty(m_DynamicProperties.GetPropertyDescriptor(i),
                                         m_DynamicProperties.GetOptions(i));
}

// ---------------------------------------------------------------------------
// CNormalClassInfo

CClassInfo* const CNormalClassInfo::kNoBase = reinterpret_cast<CClassInfo*>(~static_cast<uintptr_t>(0));

namespace
{
CClassInfo* ResolveBase(CClassInfo* base)
{
    // The registries are made before the first class info, so that they are
    // destroyed after every object that a class info helped construct.
    (void)CClassInfoList::GetClassInfoList();
    (void)CDynamicPropertyRegistry::GetGlobalInstance();
    // Null already means CObject, so a root class needs this separate value. It is no real address
    // and must be turned into null before anything follows it.
    if (base == CNormalClassInfo::kNoBase)
        return nullptr;
    // Fetching the info here also completes CObject's properties and version before the derived
    // info copies them.
    if (!base)
        return CObject::SGetClassInfo();
    return base;
}
} // namespace

CNormalClassInfo::CNormalClassInfo(CClassInfo** store, char const* name, float declaredVersion,
                                   CClassInfo* base, unsigned size, bool abstract, NewFunction newFunction,
                                   ArrayNewFunction arrayNewFunction, void (*addProperties)())
    : CClassInfo(name, declaredVersion, ResolveBase(base), size), m_New(newFunction),
      m_ArrayNew(arrayNewFunction)
{
    // Stored before the properties are added: AddProperties reaches this
    // class info through the class's SGetClassInfo.
    if (store)
        *store = this;
    m_Abstract = abstract;
    // Before the class's own properties, so that the inherited ones come first and are counted as
    // the base's.
    CopyBaseProperties();
    if (addProperties)
        addProperties();
    // Last, as it needs the final property count; until now the version was just the declared
    // number.
    ComputeVersion(declaredVersion);
}

CObject* CNormalClassInfo::New(char const* sourceFile, unsigned line) const
{
    // Null when the class gave no function for making objects; CClassInfoList's New by name treats
    // that as fatal.
    return m_New ? m_New(sourceFile, line) : nullptr;
}

CObject* CNormalClassInfo::ArrayNew(unsigned count, char const* sourceFile, unsigned line) const
{
    return m_ArrayNew ? m_ArrayNew(count, sourceFile, line) : nullptr;
}

// ---------------------------------------------------------------------------
// CClassInfoList

CClassInfoList::CClassInfoList() {}

CClassInfoList::~CClassInfoList()
{
    // Deletes only what is still listed; an info that Add refused or Remove took out is not
    // touched.
    for (CClassInfo* info : m_Infos)
        delete info;
}

CClassInfoList& CClassInfoList::GetClassInfoList()
{
    // Made on first use, so that static objects can register classes whatever the order in which
    // they are constructed.
    static CClassInfoList s_List;
    return s_List;
}

bool CClassInfoList::Add(CClassInfo* info, unsigned long)
{
    if (!info)
        return false;
    unsigned index = kNotFound;
    CClassInfo* existing = Find(info->GetName(), &index);
    if (existing == info)
        return false;
    // With equal versions the info already listed stays: 45 against 45 is refused, 52 against 45
    // replaces it.
    if (existing && existing->GetVersion() >= info->GetVersion())
        return false;
    if (existing)
        Remove(index);
    // A replacement goes to the end, not to the old place, so the indexes of other classes can
    // change.
    m_Infos.push_back(info);
    IndexEntry(static_cast<unsigned>(m_Infos.size() - 1));
    // Makes the answers remembered by IsFoundInRegistryAs out of date.
    m_Generation.fetch_add(1, std::memory_order_acq_rel);
    return true;
}

CClassInfo* CClassInfoList::FindOnce(char const* name, unsigned* index) const
{
    // The registry is searched for every nested object of every file, so the
    // names are hashed; the last entry of a name wins.
    unsigned found = kNotFound;
    if (!m_Slots.empty())
    {
        uint32_t const hash = ClassNameKey(name);
        uint32_t const mask = static_cast<uint32_t>(m_Slots.size()) - 1;
        // A match does not end the loop, as a later entry of the same name may sit further along;
        // the first empty slot does.
        for (uint32_t slot = hash & mask; m_Slots[slot].m_Index; slot = (slot + 1) & mask)
        {
            unsigned const entry = m_Slots[slot].m_Index - 1;
            if (m_Slots[slot].m_Hash == hash && SameName(m_Infos[entry]->GetName(), name) &&
                (found == kNotFound || entry > found))
                found = entry;
        }
    }
    // Legacy names count only when no class bears the name now. Here too the last match wins.
    if (found == kNotFound)
        for (unsigned i = 0; i < m_Infos.size(); ++i)
            if (m_Infos[i]->IsLegacyNameForClass(name))
                found = i;
    if (index)
        *index = found;
    return found == kNotFound ? nullptr : m_Infos[found];
}

CClassInfo* CClassInfoList::Find(char const* name, unsigned* index) const
{
    if (!name)
        name = "";
    CClassInfo* found = FindOnce(name, index);
    // Lets a name without its prefix find the class: when "Object" fails, "CObject" is tried. The
    // second search overwrites the index of the first.
    if (!found && name[0] != 'C')
    {
        CJString withC("C");
        withC += name;
        found = FindOnce(withC.GetCharPtr(), index);
    }
    return found;
}

unsigned CClassInfoList::Find(char const* name, unsigned) const
{
    // The unnamed parameter only selects this overload, which returns the index instead of the
    // info.
    unsigned index = kNotFound;
    Find(name, &index);
    return index;
}

CObject* CClassInfoList::New(char const* name, char const* sourceFile, unsigned line) const
{
    CClassInfo* info = Find(name, static_cast<unsigned*>(nullptr));
    CObject* object = (info && !info->IsAbstract()) ? info->New(sourceFile, line) : nullptr;
    // An unknown name, an abstract class and a failed creation all end here, so callers by name
    // need no null test.
    if (!object)
        FatalSystemMessage(BadClassWindowTitle.GetCharPtr(), BadClassRetailMessage.GetCharPtr());
    return object;
}

CObject* CClassInfoList::New(unsigned index, char const* sourceFile, unsigned line) const
{
    // Unlike New by name, this does not test for abstract classes, and it returns null on failure
    // instead of reporting a fatal error.
    return index < m_Infos.size() ? m_Infos[index]->New(sourceFile, line) : nullptr;
}

CClassInfo* CClassInfoList::GetClassInfo3(unsigned index) const
{
    return index < m_Infos.size() ? m_Infos[index] : nullptr;
}

unsigned CClassInfoList::GetIndex(CClassInfo const* info) const
{
    for (unsigned i = 0; i < m_Infos.size(); ++i)
        if (m_Infos[i] == info)
            return i;
    return kNotFound;
}

char const* CClassInfoList::GetString(unsigned i) const
{
    return i < m_Infos.size() ? m_Infos[i]->GetName() : nullptr;
}

CJString CClassInfoList::GetJString(unsigned i) const
{
    return CJString(GetString(i));
}

void CClassInfoList::Remove(unsigned i)
{
    if (i >= m_Infos.size())
        return;
    // The info itself is not deleted, and derived infos may still have it as their base.
    m_Infos.erase(m_Infos.begin() + i);
    // Every later entry moves down by one, and the slots hold indexes: removing entry 2 of 5 turns
    // 3 and 4 into 2 and 3.
    RebuildIndex();
    m_Generation.fetch_add(1, std::memory_order_acq_rel);
}

void CClassInfoList::RebuildIndex()
{
    // With no slots left, the first IndexEntry allocates the table at its full size. An empty
    // registry keeps no slots, which FindOnce tests for.
    m_Slots.clear();
    for (unsigned i = 0; i < m_Infos.size(); ++i)
        IndexEntry(i);
}

void CClassInfoList::IndexEntry(unsigned i)
{
    // 32 infos fit in 64 slots; the 33rd needs 66 and gets 128. The calls that refill the table
    // find it large enough, so they do not grow it again.
    if (m_Infos.size() * 2 > m_Slots.size())
    {
        // Grown and refilled at twice the entries, so every probe ends at an
        // empty slot.
        size_t size = 64;
        while (size < m_Infos.size() * 2)
            size *= 2;
        m_Slots.assign(size, CNameSlot{0, 0});
        for (unsigned j = 0; j < i; ++j)
            IndexEntry(j);
    }
    char const* name = m_Infos[i]->GetName();
    uint32_t const hash = ClassNameKey(name ? name : "");
    uint32_t const mask = static_cast<uint32_t>(m_Slots.size()) - 1;
    uint32_t slot = hash & mask;
    // Entries of equal name each take a slot of their own; FindOnce chooses between them.
    while (m_Slots[slot].m_Index)
        slot = (slot + 1) & mask;
    m_Slots[slot] = CNameSlot{hash, i + 1};
}

// ---------------------------------------------------------------------------
// Registration

CAutoRegisterClassInfo::CAutoRegisterClassInfo(CClassInfo* (*getClassInfo)())
{
    // Calling the function makes the class info if needed, along with those of its bases, before
    // the registry sees it.
    CClassInfoList::GetClassInfoList().Add(getClassInfo());
}

void RegisterCObjectClassInfo()
{
    // Calling this again changes nothing, since Add refuses an info that is already listed.
    CClassInfoList::GetClassInfoList().Add(CObject::SGetClassInfo());
}
