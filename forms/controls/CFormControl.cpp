/*
 * Builds, searches and tears down the window tree of a form from its tree of controls. Creation
 * walks from parent to children, handing down the theme source, the window to build under and the
 * scale; concrete controls make and fill the window itself. The scale kept on each control serves
 * later updates, and the helpers at the end turn design values into pixels and decode label text.
 * Null children are skipped in each walk.
 */
#include "forms/controls/CFormControl.h"

#include <cmath>

#include "core/properties/CJStringProperty.h"
#include "core/properties/CListProperty.h"
#include "forms/controls/FormArrayProperty.h"
#include "windows/CRAzadav.h"
#include "windows/skins/CSkinThemeList.h"
#include "windows/skins/CThemeSpecifier.h"

#define OFS(C, m) NIMBREL_OFFSET(C, m)
#define SZ(C, m) NIMBREL_SIZE(C, m)

namespace
{
// Each method's code equals its row number. The closing row is told apart by its null name, as its
// code 0 is also that of the first method.
CCodeStringTable const s_PositionMethods[] = {
    {kPositionTopLeft, "Position Top Left", nullptr},
    {kPositionCenter, "Position Center", nullptr},
    {kPositionTopRight, "Position Top Right", nullptr},
    {kPositionTopCenter, "Position Top Center", nullptr},
    {0, nullptr, nullptr},
};
} // namespace

CCodeTableList FormControlPositionMethodList(s_PositionMethods);

NIMBREL_IMPLEMENT_ABSTRACT_CLASS(CFormControl, CObject, 1.0f)

CFormControl::CFormControl()
    : m_Position{0, 0}, m_PositionMethod(kPositionTopLeft), m_Theme(0), m_ChildControls(nullptr),
      m_ChildCount(0), m_ChildCapacity(0), m_Scale(1.0f)
{
    InitProperties();
}

CFormControl::~CFormControl()
{
    FreeProperties();
}

void CFormControl::AddProperties()
{
    typedef CFormControl C;
    AddProperty(new CPointProperty("Control Position", OFS(C, m_Position), SZ(C, m_Position), nullptr, 1, 0,
                                   0, nullptr));
    AddProperty(new CListProperty("Position Method", OFS(C, m_PositionMethod), SZ(C, m_PositionMethod),
                                  nullptr, &FormControlPositionMethodList, 1, "Position Top Left", nullptr,
                                  false));
    AddProperty(new CJStringProperty("Control Name", OFS(C, m_Name), SZ(C, m_Name), nullptr, 1, "", nullptr));
    AddProperty(new CListProperty("Theme To Use", OFS(C, m_Theme), SZ(C, m_Theme), nullptr,
                                  &CSkinThemeList::Instance(), 1, nullptr, nullptr, false));
    // Controls are their own element type, which lets them nest.
    AddProperty(NewObjectPointerArrayProperty("Child Controls", "Child Control", CFormControl::SGetClassInfo(),
                                              OFS(C, m_ChildControls), OFS(C, m_ChildCount),
                                              OFS(C, m_ChildCapacity), "m_ChildControls"));
}

void CFormControl::SubstituteStringRecursive(CJString& token, CJString& value)
{
    for (uint32_t i = 0; i < m_ChildCount; ++i)
        if (m_ChildControls[i])
            m_ChildControls[i]->SubstituteStringRecursive(token, value);
}

bool CFormControl::EditActionTarget()
{
    return false;
}

void CFormControl::CreateWindowControlsRecursive(CRAzadav const* themeSource, CRAzadav* parent, float scale)
{
    CThemeSpecifier* specifier = nullptr;
    // A theme index without a skin theme leaves the inherited source in place, so the control and
    // its children use the parent's.
    if (m_Theme != 0)
    {
        specifier = new CThemeSpecifier(static_cast<unsigned int>(m_Theme));
        if (specifier->GetSkinTheme())
            themeSource = specifier;
    }
    // Must be set before the window is created, because creating it applies positions and sizes
    // that read the scale.
    m_Scale = scale;
    CRAzadav* window = CreateWindowControl(themeSource, parent);
    for (uint32_t i = 0; i < m_ChildCount; ++i)
        if (m_ChildControls[i])
            m_ChildControls[i]->CreateWindowControlsRecursive(themeSource, window, scale);
    // Freed only after the walk, since the child controls were handed the same specifier.
    delete specifier;
}

void CFormControl::DestroyWindowControlsRecursive()
{
    DestroyWindowControl();
    for (uint32_t i = 0; i < m_ChildCount; ++i)
        if (m_ChildControls[i])
            m_ChildControls[i]->DestroyWindowControlsRecursive();
}

CFormControl* CFormControl::FindControlRecursive(CJString const& name)
{
    // Controls without a name would otherwise match an empty search.
    if (name.IsEmpty())
        return nullptr;
    if (m_Name.CompareNoCase(name) == 0)
        return this;
    for (uint32_t i = 0; i < m_ChildCount; ++i)
        if (m_ChildControls[i])
            if (CFormControl* found = m_ChildControls[i]->FindControlRecursive(name))
                return found;
    return nullptr;
}

void AdjustPositionBasedOnPositionMethod(CRAzadav* window, unsigned int method, int& x, int& y)
{
    int const w = window->GetWidth();
    int const h = window->GetHeight();
    switch (method)
    {
    case kPositionCenter:
        // A window 101 wide at x 200 lands at 150, as 101 / 2 drops the half pixel.
        x -= w / 2;
        y -= h / 2;
        break;
    case kPositionTopRight:
        x -= w;
        break;
    case kPositionTopCenter:
        x -= w / 2;
        break;
    default:
        break;
    }
}

void DecodeEscapeCharacters(CJString& text)
{
    static char const* const s_Escapes[][2] = {
        {"\\n", "\n"}, {"\\t", "\t"}, {"\\r", "\r"}, {"\\b", "\b"}, {"\\f", "\f"},
    };
    // Replaces one escape at a time over the whole text, in place, so a caller that needs the
    // original passes a copy.
    for (auto const& escape : s_Escapes)
        text.ReplaceAllStrings(escape[0], CJString(escape[1]));
}

int ScaleDesignValue(double value, float scale)
{
    // Form files may hold any number: pixels stay within a range far beyond
    // any screen, in which a position plus a size still fits an int.
    double const limit = kMaxFormPixels;
    // 10 design pixels at scale 1.25 make 12.5 and become 12; -12.5 becomes -12.
    double const scaled = std::trunc(value * static_cast<double>(scale));
    // Only NaN differs from itself; it would pass both range tests below and reach the cast, whose
    // result is then undefined.
    if (scaled != scaled)
        return 0;
    if (scaled < -limit)
        return -kMaxFormPixels;
    if (scaled > limit)
        return kMaxFormPixels;
    return static_cast<int>(scaled);
}
