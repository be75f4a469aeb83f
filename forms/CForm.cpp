#include "forms/CForm.h"

#include "core/properties/CPropertyArrayProperty.h"

#define OFS(C, m) NIMBREL_OFFSET(C, m)

NIMBREL_IMPLEMENT_CLASS(CForm, CObject, 1.0f)

CForm::CForm() : m_Controls(nullptr), m_ControlCount(0), m_ControlCapacity(0)
{
    InitProperties();
}

CForm::~CForm()
{
    FreeProperties();
}

void CForm::AddProperties()
{
    unsigned const storage = OFS(CForm, m_Controls);
    unsigned const count = OFS(CForm, m_ControlCount);
    unsigned const capacity = OFS(CForm, m_ControlCapacity);
    CPObjectProperty* element = new CPObjectProperty("Field", 0, static_cast<unsigned>(sizeof(CObject*)), nullptr,
                                                     CFormControl::SGetClassInfo(), 1, nullptr, nullptr);
    AddProperty(new CPropertyArrayProperty("Fields", count, 4, nullptr, capacity, 4, nullptr, storage,
                                           static_cast<unsigned>(sizeof(void*)), nullptr, storage,
                                           capacity + 4 - storage, nullptr, "m_Controls", true, element, 1,
                                           nullptr));
}

void CForm::CreateWindowControls(unsigned int index, CRAzadav const* themeSource, CRAzadav* parent, float scale)
{
    if (CFormControl* control = GetControl(index))
        control->CreateWindowControlsRecursive(themeSource, parent, scale);
}

void CForm::DestroyWindowControls(unsigned int index)
{
    if (CFormControl* control = GetControl(index))
        control->DestroyWindowControlsRecursive();
}

// ---------------------------------------------------------------------------

CFormList FormList;

CFormList::CFormList()
{
    // Forms and their control base are known before any form file is read.
    (void)CForm::SGetClassInfo();
    (void)CFormControl::SGetClassInfo();
    RegisterList("GUI Forms", "Resources");
}

CFormList::~CFormList()
{
    FreeList();
}
