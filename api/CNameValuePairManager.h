// Named settings: the name-value lists "Application", "Channel" and "Lumaro"
// of the data sets, merged once so that an application's value hides the
// channel's and the channel's the library's, and looked up by name without
// regard to letter case.
#pragma once

#include "core/memory/CArrayBase.h"
#include "core/objects/CObject.h"
#include "core/text/CJString.h"

#include <cstdint>

// One named value. Stored as an ASCII object file entry with "Name" and
// "Value" lines.
class CNameValuePair : public CObject
{
    NIMBREL_DECLARE_CLASS(CNameValuePair)
public:
    CNameValuePair();
    ~CNameValuePair() override;

    CJString m_Name;  // compared without regard to case
    CJString m_Value; // returned exactly as written
};

// One list of named values: the object of a "<name>.nameval.txt" file. The
// pairs belong to the list and are freed with it.
class CNameValuePairList : public CObject
{
    NIMBREL_DECLARE_CLASS(CNameValuePairList)
public:
    CNameValuePairList();
    ~CNameValuePairList() override;

    // The extension of the files the object list reads.
    static char const* GetSourceDataFileMask() { return "nameval.txt"; }

    uint32_t GetNumPairs() const { return m_Count; }
    // Null for an index past the end or an empty entry.
    CNameValuePair* GetPair(uint32_t i) const;

    // The array property "Name Value Pair List": storage, count, capacity.
    CObject** m_pList;   // the pairs, in file order; owned through the property
    uint32_t m_Count;    // pairs in m_pList
    uint32_t m_Capacity; // slots allocated in m_pList
};

class CNameValuePairManager
{
public:
    static CNameValuePairManager* Instance();

    // True with the value copied when a pair of that name exists; false with
    // value untouched otherwise. The merged table is built at the first
    // lookup after the lists were (re)built.
    bool QueryNameValuePairList(CJString const& name, CJString& value);
    // The merge step: appends the pair unless a pair of its name is there.
    void AddNameValuePairToListUnlessItAlreadyExists(CNameValuePair* pair);
    // Drops the merged table before the lists it points into are unloaded;
    // the next lookup merges the lists as they are loaded then.
    void Forget();

    ~CNameValuePairManager() = default;
    CNameValuePairManager(CNameValuePairManager const&) = delete;
    CNameValuePairManager& operator=(CNameValuePairManager const&) = delete;

private:
    CNameValuePairManager() = default;
    void Build();

    CArrayPOD<CNameValuePair*> m_Pairs; // merged pairs, owned by the loaded lists
    bool m_Built = false;               // m_Pairs reflects the loaded lists
};
