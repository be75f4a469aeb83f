#include "forms/CForm.h"

#include <cstring>
#include <strings.h>

#include "core/files/CFile.h"
#include "core/files/FailedSystemCall.h"
#include "forms/controls/FormArrayProperty.h"
#include "os/Platform.h"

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
    AddProperty(NewObjectPointerArrayProperty("Fields", "Field", CFormControl::SGetClassInfo(),
                                              OFS(CForm, m_Controls), OFS(CForm, m_ControlCount),
                                              OFS(CForm, m_ControlCapacity), "m_Controls"));
}

void CForm::CreateWindowControls(unsigned int index, CRAzadav const* themeSource, CRAzadav* parent,
                                 float scale)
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

// ---------------------------------------------------------------------------
// Forms of the per-user data folder

bool VerifyFileIsAValidPropertyFile(CJString const& path, CClassInfo* classInfo)
{
    if (!classInfo)
        return false;
    CFile file;
    if (!file.Open(path.GetCharPtr(), FILEMODE_READ | FILEMODE_NAME_UNCHANGED))
        return false;
    CJString line;
    if (!file.ReadLineSkippingBlankLines(&line))
        return false;
    char const* name = classInfo->GetName();
    return strncasecmp(line.GetCharPtr(), name, strlen(name)) == 0;
}

namespace
{
// Names come from form files and actions: they must not reach outside the
// data folder.
bool IsDataFolderFormNameAllowed(CJString const& name)
{
    char const* text = name.GetCharPtr();
    return !strchr(text, '/') && !strchr(text, '\\') && !strstr(text, "..");
}
} // namespace

CForm* LoadDataFolderForm(CJString const& name, CJString* failure)
{
    failure->Empty();
    if (!IsDataFolderFormNameAllowed(name))
        return nullptr;
    char folder[1024];
    if (!Mac_BuildSafeDataDirectory(folder, static_cast<int>(sizeof folder)))
        return nullptr;
    CJString path(folder);
    path += name;
    path += ".guiform.txt";
    // Only the system's answer about the name says there is no copy (a name
    // longer than any file's is one); a look it fails may have missed one.
    unsigned long const failedBefore = FailedSystemCallsOfThisThread();
    int lookError = 0;
    bool const there = CFile::Exists(path.GetCharPtr(), FILEMODE_NAME_UNCHANGED, &lookError);
    if (!there && lookError == 0)
        return nullptr;
    if (there && VerifyFileIsAValidPropertyFile(path, CForm::SGetClassInfo()))
    {
        CForm* form = new CForm();
        if (form->ReadAscii(path.GetCharPtr(), FILEMODE_NAME_UNCHANGED | FILEMODE_INTO_MEMORY))
            return form;
        delete form;
    }
    // The reader does not say why it stopped: a call the system failed on
    // the way is the reason, otherwise the bytes are.
    int error = lookError;
    CFailedSystemCall last;
    if (error == 0 && FailedSystemCallsOfThisThread(&last) != failedBefore)
        error = last.error;
    *failure = "\"";
    *failure += path;
    if (error != 0)
    {
        *failure += "\" could not be read: ";
        *failure += std::strerror(error);
    }
    else
        *failure += "\" does not read as a form";
    return nullptr;
}
