/*
 * Describes two classes to the property system, one frame's rectangle with its offsets and the
 * list that owns such frames, by registering each member's name, byte offset and size. The
 * constructors and destructors leave set-up and release of the members to InitProperties and
 * FreeProperties. The list has no growth code of its own: AddFrameInfo finds the registered array
 * descriptor by name and lets it resize the storage.
 */
#include "graphics/sequences/CSequenceFrameInfoList.h"

#include "core/properties/CIntProperty.h"
#include "core/properties/CPObjectProperty.h"
#include "core/properties/CPropertyArrayProperty.h"

#define OFS(C, m) NIMBREL_OFFSET(C, m)
#define SZ(C, m) NIMBREL_SIZE(C, m)

// ---------------------------------------------------------------------------
// CFrameInfo

NIMBREL_IMPLEMENT_CLASS(CFrameInfo, CObject, 3.0f)

CFrameInfo::CFrameInfo()
    : m_Left(0), m_Top(0), m_Right(0), m_Bottom(0), m_UpperLeftXOffset(0), m_UpperLeftYOffset(0)
{
    InitProperties();
}

CFrameInfo::~CFrameInfo()
{
    FreeProperties();
}

void CFrameInfo::AddProperties()
{
    AddProperty(new CLongProperty("Left", OFS(CFrameInfo, m_Left), SZ(CFrameInfo, m_Left), nullptr, 0, 0,
                                  nullptr, 0, 0));
    AddProperty(new CLongProperty("Top", OFS(CFrameInfo, m_Top), SZ(CFrameInfo, m_Top), nullptr, 0, 0,
                                  nullptr, 0, 0));
    AddProperty(new CLongProperty("Right", OFS(CFrameInfo, m_Right), SZ(CFrameInfo, m_Right), nullptr, 0, 0,
                                  nullptr, 0, 0));
    AddProperty(new CLongProperty("Bottom", OFS(CFrameInfo, m_Bottom), SZ(CFrameInfo, m_Bottom), nullptr, 0,
                                  0, nullptr, 0, 0));
    AddProperty(new CIntProperty("UpperLeftXOffset", OFS(CFrameInfo, m_UpperLeftXOffset),
                                 SZ(CFrameInfo, m_UpperLeftXOffset), nullptr, 0, 0, nullptr, 0, 0));
    AddProperty(new CIntProperty("UpperLeftYOffset", OFS(CFrameInfo, m_UpperLeftYOffset),
                                 SZ(CFrameInfo, m_UpperLeftYOffset), nullptr, 0, 0, nullptr, 0, 0));
}

// ---------------------------------------------------------------------------
// CSequenceFrameInfoList

NIMBREL_IMPLEMENT_CLASS(CSequenceFrameInfoList, CObject, 2.0f)

CSequenceFrameInfoList::CSequenceFrameInfoList()
    : m_WasRLE(false), m_Flags(0), m_BlitType(0), m_FPS(0), m_pFrameInfos(nullptr), m_FrameInfoCount(0),
      m_FrameInfoCapacity(0)
{
    InitProperties();
}

CSequenceFrameInfoList::~CSequenceFrameInfoList()
{
    // The array descriptor deletes the entries with the array.
    FreeProperties();
}

namespace
{
// The name must match the one given in AddProperties, and must go on naming an array property,
// because the cast is not checked at run time.
CPropertyArrayProperty const* FrameInfosProperty()
{
    return static_cast<CPropertyArrayProperty const*>(
        CSequenceFrameInfoList::SGetClassInfo()->FindProperty("Frame Infos"));
}
} // namespace

void CSequenceFrameInfoList::AddProperties()
{
    typedef CSequenceFrameInfoList C;
    // One descriptor covers pointer, count and capacity. The span passed after the second pointer
    // offset runs from m_pFrameInfos to the end of m_FrameInfoCapacity, so the three members must
    // stay declared together in that order: with 8-byte pointers it is 8 + 4 + 4 = 16. The literal
    // 4s are the sizes of the two uint32_t members and must change with their types.
    AddProperty(new CPropertyArrayProperty(
        "Frame Infos", OFS(C, m_FrameInfoCount), 4, nullptr, OFS(C, m_FrameInfoCapacity), 4, nullptr,
        OFS(C, m_pFrameInfos), static_cast<unsigned>(sizeof(void*)), nullptr, OFS(C, m_pFrameInfos),
        OFS(C, m_FrameInfoCapacity) + 4 - OFS(C, m_pFrameInfos), nullptr, "m_ChildList", false,
        new CPObjectProperty("Frame Info", 0, static_cast<unsigned>(sizeof(CObject*)), nullptr,
                             CFrameInfo::SGetClassInfo(), 0, nullptr, nullptr),
        0, nullptr));
    AddProperty(new CBoolProperty("WasRLE", OFS(C, m_WasRLE), SZ(C, m_WasRLE), nullptr, 0, false, nullptr));
    AddProperty(new CUintProperty("Flags", OFS(C, m_Flags), SZ(C, m_Flags), nullptr, 0, 0, nullptr, 0, 0));
    AddProperty(
        new CUintProperty("BlitType", OFS(C, m_BlitType), SZ(C, m_BlitType), nullptr, 0, 0, nullptr, 0, 0));
    AddProperty(
        new CFloatProperty("FPS", OFS(C, m_FPS), SZ(C, m_FPS), nullptr, 0, 0.0f, nullptr, 0.0f, 0.0f, 0.0f));
}

CFrameInfo* CSequenceFrameInfoList::GetFrameInfo(uint32_t index) const
{
    // A negative number converted to the unsigned index becomes huge and fails the range test.
    return index < m_FrameInfoCount && m_pFrameInfos ? m_pFrameInfos[index] : nullptr;
}

bool CSequenceFrameInfoList::AddFrameInfo(CFrameInfo* info)
{
    CPropertyArrayProperty const* property = FrameInfosProperty();
    CInstanceData* self = reinterpret_cast<CInstanceData*>(this);
    // Read before SetCount, as the old count is the new entry's slot: with 3 entries the index is
    // 3 and the count asked for is 4.
    uint32_t const index = m_FrameInfoCount;
    if (!property || !property->SetCount(self, index + 1, CPropertyArrayProperty::kAtEnd, false))
    {
        // Ownership has passed to the list even on failure, so the caller must not touch info
        // after a false result.
        delete info;
        return false;
    }
    m_pFrameInfos[index] = info;
    return true;
}
