// A form: a user interface described entirely by data, read from an
// ASCII object file ("<name>.guiform.txt"). Its top-level controls are its
// pages. A form never shows itself: its host asks it to create or destroy
// the windows of one top-level control at a time.
#pragma once

#include <cstdint>

#include "core/objects/CObject.h"
#include "core/objects/CObjectFileArray.h"
#include "forms/controls/CFormControl.h"

class CRAzadav;

class CForm : public CObject
{
    NIMBREL_DECLARE_CLASS(CForm)
public:
    CForm();
    ~CForm() override;

    // The index must be below GetNumControls().
    void CreateWindowControls(unsigned int index, CRAzadav const* themeSource, CRAzadav* parent, float scale);
    void DestroyWindowControls(unsigned int index);

    unsigned GetNumControls() const { return m_ControlCount; }
    CFormControl* GetControl(unsigned i) const { return i < m_ControlCount ? m_Controls[i] : nullptr; }

    CFormControl** m_Controls; // owned: the top-level controls in file order; elements may be null
    uint32_t m_ControlCount;
    uint32_t m_ControlCapacity;
};

template <> struct CObjectListItemTraits<CForm>
{
    static char const* SourceDataFileMask() { return "guiform.txt"; }
    static char const* NativeDataFileMask() { return "property"; }
    static bool ItemsAreFolders() { return false; }
    static char const* SaveExtension() { return SourceDataFileMask(); }
};

// The forms of the "GUI Forms" list below "Resources", each read on first use
// and shared by every host and embedding control that shows it.
class CFormList : public CObjectArrayTemplate<CForm, CForm>
{
public:
    CFormList();
    ~CFormList() override;
};

extern CFormList FormList;

// True when the first line of the file that is not blank begins with the
// class name (case-insensitive, over the class name's length only); false
// when the file cannot be opened or holds no such line.
bool VerifyFileIsAValidPropertyFile(CJString const& path, CClassInfo* classInfo);

// A form of the per-user data folder ("<data folder><name>.guiform.txt"),
// which stands for the form list's form of the same name. The name must stay
// in that folder: one holding '/', a backslash or ".." is refused. The result
// is a new form the caller owns, or null. A null result with failure left
// empty means there is no copy (the name is refused, or the system answered
// that no such file is there); otherwise failure names the file and why it
// is not taken: the error of a call the system failed (its open, the look at
// the open file, or a read: a failed look is no missing file), that
// something other than a regular file stands there (never waited for), that
// it is longer than any form's text can be (refused unread), or that it does
// not read as a form. copyPath, when given, receives the path looked at
// (empty when the name is refused).
CForm* LoadDataFolderForm(CJString const& name, CJString* failure, CJString* copyPath = nullptr);
