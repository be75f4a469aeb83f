#pragma once
// A small family of data classes that uses every kind of property; the object
// file tests, the fuzz targets and the benchmark read and write it.

#include <cstdint>

#include "core/objects/CObject.h"
#include "core/objects/CVirtualArray.h"
#include "core/properties/CPObjectProperty.h"

extern CCodeTableList g_TestPositionMethods;

// A leaf object: a name and a weight.
class CTestLeaf : public CObject
{
    NIMBREL_DECLARE_CLASS(CTestLeaf)
public:
    CTestLeaf();
    ~CTestLeaf() override;
    CJString m_LeafName;
    int32_t m_Weight;
};

class CTestSpecialLeaf : public CTestLeaf
{
    NIMBREL_DECLARE_CLASS(CTestSpecialLeaf)
public:
    CTestSpecialLeaf();
    ~CTestSpecialLeaf() override;
    bool m_Special;
};

// Registered, never created by name.
class CTestAbstractLeaf : public CTestLeaf
{
    NIMBREL_DECLARE_CLASS(CTestAbstractLeaf)
public:
    CTestAbstractLeaf();
    ~CTestAbstractLeaf() override;
};

// Not a leaf: named where a leaf is expected, it is refused.
class CTestStranger : public CObject
{
    NIMBREL_DECLARE_CLASS(CTestStranger)
public:
    CTestStranger();
    ~CTestStranger() override;
    int32_t m_Value;
};

// One of every property kind.
class CTestRecord : public CObject
{
    NIMBREL_DECLARE_CLASS(CTestRecord)
public:
    CTestRecord();
    ~CTestRecord() override;

    CJString m_Name;           // "Name": one-line text
    CJString m_Notes;          // "Notes": multi-line text
    int32_t m_Count;           // "Count": 3 to 72, default 10
    uint32_t m_Port;           // "Port Number": 0 to 65535, named 0xFFFFFFFF "Default Port"
    float m_Scale;             // "Scale": written "%g"
    bool m_Enabled;            // "Enabled"
    uint32_t m_Flags;          // "Visible" (0x4) and "Locked" (0x1)
    uint32_t m_PositionMethod; // "Position Method": a list by name
    CPoint m_Position;         // "Control Position"
    char* m_pLabel;            // "Label": plain heap text
    CObject* m_pChild;         // "Child": nested object pointer
    CObject** m_pChildren;     // "Children": array of "Child Leaf" elements
    uint32_t m_ChildCount;
    uint32_t m_ChildCapacity;
};

// Declared 13.0 with five own properties directly under CObject.
class CTestFiveProperties : public CObject
{
    NIMBREL_DECLARE_CLASS(CTestFiveProperties)
public:
    CTestFiveProperties();
    ~CTestFiveProperties() override;
    int32_t m_A, m_B, m_C, m_D, m_E;
};

// A small form family laid out like the engine's GUI forms.
class CTestFormAction : public CObject
{
    NIMBREL_DECLARE_CLASS(CTestFormAction)
public:
    CTestFormAction();
    ~CTestFormAction() override;
};

class CTestFormActionSwitchPage : public CTestFormAction
{
    NIMBREL_DECLARE_CLASS(CTestFormActionSwitchPage)
public:
    CTestFormActionSwitchPage();
    ~CTestFormActionSwitchPage() override;
    CJString m_PageToSwitchTo;
};

class CTestFormControl : public CObject
{
    NIMBREL_DECLARE_CLASS(CTestFormControl)
public:
    CTestFormControl();
    ~CTestFormControl() override;
    CJString m_ControlName;
    uint32_t m_PositionMethod;
    CPoint m_ControlPosition;
    CObject** m_pChildControls;
    uint32_t m_ChildCount;
    uint32_t m_ChildCapacity;
};

class CTestFormFrameControl : public CTestFormControl
{
    NIMBREL_DECLARE_CLASS(CTestFormFrameControl)
public:
    CTestFormFrameControl();
    ~CTestFormFrameControl() override;
    bool m_FullScreen;
};

class CTestFormButtonControl : public CTestFormControl
{
    NIMBREL_DECLARE_CLASS(CTestFormButtonControl)
public:
    CTestFormButtonControl();
    ~CTestFormButtonControl() override;
    CJString m_ButtonText;
    CObject* m_pAction;
};

class CTestForm : public CObject
{
    NIMBREL_DECLARE_CLASS(CTestForm)
public:
    CTestForm();
    ~CTestForm() override;
    CObject** m_pControls;
    uint32_t m_ControlCount;
    uint32_t m_ControlCapacity;
};

// Fills a record with a value of every kind, two children and a comment.
void FillTestRecord(CTestRecord* record, int seed);
