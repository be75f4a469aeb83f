/*
 * Defines data classes whose members are described to the object system by property objects, so
 * that generic code can read and write them. Each class follows one pattern: the constructor sets
 * plain values and calls InitProperties, the destructor calls FreeProperties, and AddProperties
 * lists the class's own members by name, offset and size. Derived classes list just what they add
 * to their base. CTestRecord gathers the different property kinds, the form classes build a nested
 * tree, and FillTestRecord fills a record with values that depend on a seed.
 */
#include "support/objects/TestFamily.h"

#include <cstdio>
#include <cstring>

#include "core/properties/CIntProperty.h"
#include "core/properties/CJStringProperty.h"
#include "core/properties/CListProperty.h"
#include "core/properties/CPObjectProperty.h"
#include "core/properties/CPropertyArrayProperty.h"

namespace
{
// The first number is the code kept in the member, the text is its name in files. The closing row
// repeats code 0, so its null name is what sets it apart from Position Top Left.
CCodeStringTable const s_PositionMethodRows[] = {
    {0, "Position Top Left", nullptr},   {1, "Position Center", nullptr}, {2, "Position Top Right", nullptr},
    {3, "Position Top Center", nullptr}, {0, nullptr, nullptr},
};
} // namespace

// Shared by the Position Method properties of CTestRecord and CTestFormControl, so a new row shows
// up in both.
CCodeTableList g_TestPositionMethods(s_PositionMethodRows);

// A property reaches its member through offset and size and knows nothing of its C++ type. When a
// member changes type, the property class in AddProperties has to change with it, as the compiler
// will not notice a mismatch.
#define OFS(C, m) NIMBREL_OFFSET(C, m)
#define SZ(C, m) NIMBREL_SIZE(C, m)

// An array of owned object pointers laid out as {storage, count, capacity}.
#define OBJECT_ARRAY(C, name, storage, count, capacity, elementName, elementClass)                           \
    new CPropertyArrayProperty(                                                                              \
        name, OFS(C, count), 4, nullptr, OFS(C, capacity), 4, nullptr, OFS(C, storage),                      \
        static_cast<unsigned>(sizeof(void*)), nullptr, OFS(C, storage),                                      \
        OFS(C, capacity) + 4 - OFS(C, storage), nullptr, #storage, true,                                     \
        new CPObjectProperty(elementName, 0, static_cast<unsigned>(sizeof(CObject*)), nullptr,               \
                             elementClass::SGetClassInfo(), 1, nullptr, nullptr),                            \
        1, nullptr)

// ---------------------------------------------------------------------------

NIMBREL_IMPLEMENT_CLASS(CTestLeaf, CObject, 1.0f)
CTestLeaf::CTestLeaf() : m_Weight(0)
{
    InitProperties();
}
CTestLeaf::~CTestLeaf()
{
    FreeProperties();
}
void CTestLeaf::AddProperties()
{
    AddProperty(new CJStringProperty("Leaf Name", OFS(CTestLeaf, m_LeafName), SZ(CTestLeaf, m_LeafName),
                                     nullptr, 1, "", nullptr));
    // After the null pointer come the limits, 0 and 100; the 5 before it is the default. The
    // constructor's 0 is only a starting value for the member and is not that default.
    AddProperty(new CIntProperty("Weight", OFS(CTestLeaf, m_Weight), SZ(CTestLeaf, m_Weight), nullptr, 1, 5,
                                 nullptr, 0, 100));
}

NIMBREL_IMPLEMENT_CLASS(CTestSpecialLeaf, CTestLeaf, 1.0f)
CTestSpecialLeaf::CTestSpecialLeaf() : m_Special(false)
{
    // The CTestLeaf constructor has already made its own InitProperties call by now, so building
    // one of these makes the call twice, base first. The destructors call FreeProperties in the
    // opposite order.
    InitProperties();
}
CTestSpecialLeaf::~CTestSpecialLeaf()
{
    FreeProperties();
}
void CTestSpecialLeaf::AddProperties()
{
    AddProperty(new CBoolProperty("Special", OFS(CTestSpecialLeaf, m_Special),
                                  SZ(CTestSpecialLeaf, m_Special), nullptr, 1, true, nullptr));
}

NIMBREL_IMPLEMENT_ABSTRACT_CLASS(CTestAbstractLeaf, CTestLeaf, 1.0f)
CTestAbstractLeaf::CTestAbstractLeaf()
{
    InitProperties();
}
CTestAbstractLeaf::~CTestAbstractLeaf()
{
    FreeProperties();
}
// Adds nothing of its own; the leaf's name and weight are listed by CTestLeaf.
void CTestAbstractLeaf::AddProperties() {}

NIMBREL_IMPLEMENT_CLASS(CTestStranger, CObject, 1.0f)
CTestStranger::CTestStranger() : m_Value(0)
{
    InitProperties();
}
CTestStranger::~CTestStranger()
{
    FreeProperties();
}
void CTestStranger::AddProperties()
{
    // Derives from CObject directly, so it shares no listed property with the leaves.
    AddProperty(new CIntProperty("Value", OFS(CTestStranger, m_Value), SZ(CTestStranger, m_Value), nullptr, 1,
                                 0, nullptr, 0, 0));
}

NIMBREL_IMPLEMENT_CLASS(CTestRecord, CObject, 2.0f)
CTestRecord::CTestRecord()
    : m_Count(0), m_Port(0), m_Scale(0), m_Enabled(false), m_Flags(0), m_PositionMethod(0), m_Position{0, 0},
      m_pLabel(nullptr), m_pChild(nullptr), m_pChildren(nullptr), m_ChildCount(0), m_ChildCapacity(0)
{
    InitProperties();
}
CTestRecord::~CTestRecord()
{
    FreeProperties();
}
void CTestRecord::AddProperties()
{
    AddProperty(new CJStringProperty("Name", OFS(CTestRecord, m_Name), SZ(CTestRecord, m_Name), nullptr, 1,
                                     "Unnamed", nullptr));
    AddProperty(new CJStringProperty("Text/Notes", OFS(CTestRecord, m_Notes), SZ(CTestRecord, m_Notes),
                                     nullptr, 1, "", nullptr));
    AddProperty(new CIntProperty("Count", OFS(CTestRecord, m_Count), SZ(CTestRecord, m_Count), nullptr, 1, 10,
                                 nullptr, 3, 72));
    // The default lies outside the limits 0 to 65535 on purpose of the named value below:
    // 0xFFFFFFFF stands for "no port chosen" and is not a port number.
    CUintProperty* port = new CUintProperty("Port Number", OFS(CTestRecord, m_Port), SZ(CTestRecord, m_Port),
                                            nullptr, 1, 0xFFFFFFFFu, nullptr, 0, 65535);
    // Done before AddProperty hands the property over, while the local pointer is still the one in
    // charge.
    port->AddNamedSpecialValue(0xFFFFFFFFu, "Default Port");
    AddProperty(port);
    AddProperty(new CFloatProperty("Scale", "Points", OFS(CTestRecord, m_Scale), SZ(CTestRecord, m_Scale),
                                   nullptr, 1, 1.0f, nullptr, 0.0f, 0.0f, 1.0f));
    AddProperty(new CBoolProperty("Enabled", OFS(CTestRecord, m_Enabled), SZ(CTestRecord, m_Enabled), nullptr,
                                  1, true, nullptr));
    // Visible and Locked live in the same m_Flags word, each behind its own mask: 0x4 here and 0x1
    // below. With m_Flags at 0x5 both are set; with 0x4 only Visible is.
    AddProperty(new CBitProperty("Visible", OFS(CTestRecord, m_Flags), SZ(CTestRecord, m_Flags), nullptr, 0x4,
                                 1, true, nullptr));
    AddProperty(new CBitProperty("Locked", OFS(CTestRecord, m_Flags), SZ(CTestRecord, m_Flags), nullptr, 0x1,
                                 1, false, nullptr));
    // The member holds the numeric code, yet the default is given by name, so it must match a row
    // of the table letter for letter.
    AddProperty(new CListProperty("Position Method", OFS(CTestRecord, m_PositionMethod),
                                  SZ(CTestRecord, m_PositionMethod), nullptr, &g_TestPositionMethods, 1,
                                  "Position Top Left", nullptr, false));
    AddProperty(new CPointProperty("Control Position", OFS(CTestRecord, m_Position),
                                   SZ(CTestRecord, m_Position), nullptr, 1, 0, 0, nullptr));
    // The member is a bare char pointer, not a CJString. FillTestRecord releases it with delete[],
    // so any text put there has to come from new[].
    AddProperty(new CPStringProperty("Label", OFS(CTestRecord, m_pLabel), SZ(CTestRecord, m_pLabel), nullptr,
                                     1, nullptr, nullptr));
    // CTestLeaf is the declared class, but the pointer may hold a derived one: FillTestRecord
    // stores a CTestSpecialLeaf here.
    AddProperty(new CPObjectProperty("Child", OFS(CTestRecord, m_pChild), SZ(CTestRecord, m_pChild), nullptr,
                                     CTestLeaf::SGetClassInfo(), 1, nullptr, nullptr));
    // The macro describes the array as one stretch of memory from the pointer to the end of the
    // capacity, 8 + 4 + 4 = 16 bytes with 64-bit pointers. The three members must therefore stay
    // next to each other in this order, and both counters must stay four bytes wide.
    AddProperty(OBJECT_ARRAY(CTestRecord, "Children", m_pChildren, m_ChildCount, m_ChildCapacity,
                             "Child Leaf", CTestLeaf));
}

NIMBREL_IMPLEMENT_CLASS(CTestFiveProperties, CObject, 13.0f)
CTestFiveProperties::CTestFiveProperties() : m_A(0), m_B(0), m_C(0), m_D(0), m_E(0)
{
    InitProperties();
}
CTestFiveProperties::~CTestFiveProperties()
{
    FreeProperties();
}
void CTestFiveProperties::AddProperties()
{
    // The size is written out as 4 for these five int32_t members, so it does not follow along if
    // their type changes.
    AddProperty(new CIntProperty("A", OFS(CTestFiveProperties, m_A), 4, nullptr, 0, 0, nullptr, 0, 0));
    AddProperty(new CIntProperty("B", OFS(CTestFiveProperties, m_B), 4, nullptr, 0, 0, nullptr, 0, 0));
    AddProperty(new CIntProperty("C", OFS(CTestFiveProperties, m_C), 4, nullptr, 0, 0, nullptr, 0, 0));
    AddProperty(new CIntProperty("D", OFS(CTestFiveProperties, m_D), 4, nullptr, 0, 0, nullptr, 0, 0));
    AddProperty(new CIntProperty("E", OFS(CTestFiveProperties, m_E), 4, nullptr, 0, 0, nullptr, 0, 0));
}

// ---------------------------------------------------------------------------
// Forms

NIMBREL_IMPLEMENT_ABSTRACT_CLASS(CTestFormAction, CObject, 1.0f)
CTestFormAction::CTestFormAction()
{
    InitProperties();
}
CTestFormAction::~CTestFormAction()
{
    FreeProperties();
}
void CTestFormAction::AddProperties() {}

NIMBREL_IMPLEMENT_CLASS(CTestFormActionSwitchPage, CTestFormAction, 1.0f)
CTestFormActionSwitchPage::CTestFormActionSwitchPage()
{
    InitProperties();
}
CTestFormActionSwitchPage::~CTestFormActionSwitchPage()
{
    FreeProperties();
}
void CTestFormActionSwitchPage::AddProperties()
{
    AddProperty(new CJStringProperty("Page To Switch To", OFS(CTestFormActionSwitchPage, m_PageToSwitchTo),
                                     SZ(CTestFormActionSwitchPage, m_PageToSwitchTo), nullptr, 1, "",
                                     nullptr));
}

NIMBREL_IMPLEMENT_CLASS(CTestFormControl, CObject, 1.0f)
CTestFormControl::CTestFormControl()
    : m_PositionMethod(0), m_ControlPosition{0, 0}, m_pChildControls(nullptr), m_ChildCount(0),
      m_ChildCapacity(0)
{
    InitProperties();
}
CTestFormControl::~CTestFormControl()
{
    FreeProperties();
}
void CTestFormControl::AddProperties()
{
    AddProperty(new CJStringProperty("Control Name", OFS(CTestFormControl, m_ControlName),
                                     SZ(CTestFormControl, m_ControlName), nullptr, 1, "", nullptr));
    AddProperty(new CListProperty("Position Method", OFS(CTestFormControl, m_PositionMethod),
                                  SZ(CTestFormControl, m_PositionMethod), nullptr, &g_TestPositionMethods, 1,
                                  "Position Top Left", nullptr, false));
    AddProperty(new CPointProperty("Control Position", OFS(CTestFormControl, m_ControlPosition),
                                   SZ(CTestFormControl, m_ControlPosition), nullptr, 1, 0, 0, nullptr));
    // The elements are of this same class, which lets controls nest to any depth and lets frames
    // and buttons appear as children.
    AddProperty(OBJECT_ARRAY(CTestFormControl, "Child Controls", m_pChildControls, m_ChildCount,
                             m_ChildCapacity, "Child Control", CTestFormControl));
}

NIMBREL_IMPLEMENT_CLASS(CTestFormFrameControl, CTestFormControl, 1.0f)
CTestFormFrameControl::CTestFormFrameControl() : m_FullScreen(false)
{
    InitProperties();
}
CTestFormFrameControl::~CTestFormFrameControl()
{
    FreeProperties();
}
void CTestFormFrameControl::AddProperties()
{
    // Name, position and children come from CTestFormControl; a frame adds only this flag.
    AddProperty(new CBoolProperty("Full Screen", OFS(CTestFormFrameControl, m_FullScreen),
                                  SZ(CTestFormFrameControl, m_FullScreen), nullptr, 1, false, nullptr));
}

NIMBREL_IMPLEMENT_CLASS(CTestFormButtonControl, CTestFormControl, 1.0f)
CTestFormButtonControl::CTestFormButtonControl() : m_pAction(nullptr)
{
    InitProperties();
}
CTestFormButtonControl::~CTestFormButtonControl()
{
    FreeProperties();
}
void CTestFormButtonControl::AddProperties()
{
    AddProperty(new CJStringProperty("Button Text", OFS(CTestFormButtonControl, m_ButtonText),
                                     SZ(CTestFormButtonControl, m_ButtonText), nullptr, 1, "", nullptr));
    // Declared with the base CTestFormAction, which is registered as abstract, so the object held
    // here is meant to be of a derived class such as CTestFormActionSwitchPage.
    AddProperty(new CPObjectProperty("Action", OFS(CTestFormButtonControl, m_pAction),
                                     SZ(CTestFormButtonControl, m_pAction), nullptr,
                                     CTestFormAction::SGetClassInfo(), 1, nullptr, nullptr));
}

NIMBREL_IMPLEMENT_CLASS(CTestForm, CObject, 1.0f)
CTestForm::CTestForm() : m_pControls(nullptr), m_ControlCount(0), m_ControlCapacity(0)
{
    InitProperties();
}
CTestForm::~CTestForm()
{
    FreeProperties();
}
void CTestForm::AddProperties()
{
    // The root of the tree: a form is no control itself and has only this list. Each Field is a
    // control, which can carry further controls under Child Controls.
    AddProperty(OBJECT_ARRAY(CTestForm, "Fields", m_pControls, m_ControlCount, m_ControlCapacity, "Field",
                             CTestFormControl));
}

// ---------------------------------------------------------------------------

void FillTestRecord(CTestRecord* record, int seed)
{
    char text[64];
    snprintf(text, sizeof text, "Record %d", seed);
    record->m_Name = text;
    record->m_Notes = "First line\nsecond line\n\tindented third";
    // Stays within the property's limits of 3 to 72 for seeds from 0 up: seed 69 gives 72 and seed
    // 70 starts again at 3. A negative seed would fall below 3.
    record->m_Count = 3 + seed % 70;
    // Odd seeds take the named special value, even ones an ordinary port, so two neighbouring
    // seeds cover both forms.
    record->m_Port = seed % 2 ? 0xFFFFFFFFu : 8080u;
    // Gives 1.5, 2.5, 3.5 or 4.5, which a float holds exactly, so no rounding creeps into a
    // comparison.
    record->m_Scale = 1.5f + static_cast<float>(seed % 4);
    record->m_Enabled = seed % 3 != 0;
    // Bit 0x100 belongs to no property. Even seeds give 0x104 and odd ones 0x105, so the word also
    // holds a bit that neither Visible nor Locked describes.
    record->m_Flags = 0x4 | (seed % 2 ? 0x1u : 0u) | 0x100u;
    // The codes 0 to 3 are the named rows of the position table.
    record->m_PositionMethod = static_cast<uint32_t>(seed % 4);
    record->m_Position = CPoint{10 + seed, -20 - seed};
    // Frees the label of an earlier fill, so the same record can be filled again; on a new record
    // the pointer is null and nothing happens.
    delete[] record->m_pLabel;
    record->m_pLabel = new char[16];
    // The remainder keeps the text short: "Label 99" needs nine bytes with its end mark, well
    // inside the sixteen.
    snprintf(record->m_pLabel, 16, "Label %d", seed % 100);

    CTestSpecialLeaf* child = new CTestSpecialLeaf();
    child->m_LeafName = "Only child";
    child->m_Weight = 42;
    child->m_Special = true;
    // The old child goes before the pointer is replaced, since nothing else here remembers it. The
    // delete works through CObject, whose virtual destructor runs the right derived one.
    delete record->m_pChild;
    record->m_pChild = child;

    // The array is resized through its property, so that has to be found first. The name must
    // match the one in CTestRecord::AddProperties; with no match the pointer stays null and the
    // SetCount call below has nothing to work on.
    CClassInfo const* info = record->GetClassInfo();
    CPropertyArrayProperty const* children = nullptr;
    for (unsigned i = 0; i < info->GetNumItems(); ++i)
        if (strcmp(info->GetProperty(i)->GetName(), "Children") == 0)
            children = static_cast<CPropertyArrayProperty const*>(info->GetProperty(i));
    // Property offsets are counted from the start of the object, so this is the record's own
    // address seen as raw data.
    CInstanceData* instance = reinterpret_cast<CInstanceData*>(record);
    children->SetCount(instance, 2, CPropertyArrayProperty::kAtEnd, false);
    for (uint32_t i = 0; i < 2; ++i)
    {
        CTestLeaf* leaf = new CTestLeaf();
        snprintf(text, sizeof text, "Leaf %u", i);
        leaf->m_LeafName = text;
        // The two leaves weigh 0 and 7, both inside the limits of Weight.
        leaf->m_Weight = static_cast<int32_t>(i * 7);
        // GetElement gives the address of the slot and not the leaf itself, hence the pointer to a
        // pointer that is written through below.
        CObject** slot = reinterpret_cast<CObject**>(children->GetElement(instance, i));
        // Whatever the slot held is released before the new leaf goes in; an empty slot is null
        // and deleting it does nothing.
        delete *slot;
        *slot = leaf;
    }

    // Comment is not among the properties CTestRecord lists; it is looked up in the registry of
    // dynamic properties, whose values are attached to single objects.
    CProperty* comment = info->GetDynamicPropertyRegistry()->FindPropertyByName("Comment");
    // The value comes back without content, so the assignment that follows must happen before
    // anything reads the record. The cast there holds only as long as Comment is a CJString
    // property.
    CInstanceData* value = record->FindOrAddDynamicPropertyWithUninitializedValue(comment);
    *reinterpret_cast<CJString*>(value) = "Made for the tests";
}
