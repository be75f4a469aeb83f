// The form controls that show things on a page: pictures, animations, the
// pages of another form embedded in place, and texts.
#pragma once

#include "forms/controls/CFormControl.h"
#include "forms/controls/CFrameScaledCached.h"

class CForm;
class CJPictureWindow;
class CJStatic;
class CSequence;
class CSequenceWindow;

// A picture of the frames list, optionally shown at a design size of its own.
class CFormPictureControl : public CFormControl
{
    NIMBREL_DECLARE_CLASS(CFormPictureControl)
public:
    CFormPictureControl();
    ~CFormPictureControl() override;

    CRAzadav* CreateWindowControl(CRAzadav const* themeSource, CRAzadav* parent) override;
    void DestroyWindowControl() override;
    CRAzadav* GetRAzadav() override;
    void UpdateControl() override;

    // A name the frames list does not hold shows the list's first picture.
    void SetPicture(CJString frameName);

    uint32_t m_ImageFileName; // index into the frames list
    uint32_t m_ScaledWidth;   // design width; 0: the picture's own
    uint32_t m_ScaledHeight;  // design height; 0: the picture's own

private:
    CFrameScaledCached m_ScaledFrame;
    CJPictureWindow* m_pWindow;
};

// An animation of the sequence list, played at the control's scale.
class CFormPictureSequenceControl : public CFormControl
{
    NIMBREL_DECLARE_CLASS(CFormPictureSequenceControl)
public:
    CFormPictureSequenceControl();
    ~CFormPictureSequenceControl() override;

    // The scaled copy of the animation is built on the first call and kept,
    // whatever scale later calls bring.
    CRAzadav* CreateWindowControl(CRAzadav const* themeSource, CRAzadav* parent) override;
    void DestroyWindowControl() override;
    CRAzadav* GetRAzadav() override;
    void UpdateControl() override;

    CSequence* GetScaledSequence() const { return m_pSequence; }

    CJString m_SequenceFileName; // a name in the sequence list

private:
    CSequence* m_pSequence; // owned
    CSequenceWindow* m_pWindow;
};

// Shows every page of another form of the form list inside this control's
// parent window. The embedded form is the list's shared object.
class CFormEmbeddedForm : public CFormControl
{
    NIMBREL_DECLARE_CLASS(CFormEmbeddedForm)
public:
    CFormEmbeddedForm();
    ~CFormEmbeddedForm() override;

    // Returns the parent window: this control's children go beside the
    // embedded form's pages.
    CRAzadav* CreateWindowControl(CRAzadav const* themeSource, CRAzadav* parent) override;
    void DestroyWindowControl() override;
    // Always null: the control has no window of its own.
    CRAzadav* GetRAzadav() override;
    void UpdateControl() override;

    CForm* GetEmbeddedForm() const { return m_pForm; }

    CJString m_EmbeddedFormFileName; // a name in the form list

private:
    CForm* m_pForm;   // the list's; null while no windows exist
    bool m_bCreating; // creating the embedded form's windows
};

// A text that sizes itself to its content and wraps at a design width.
// Escapes ("\n" ...) in the text are shown as the characters they name.
class CFormStaticControl : public CFormControl
{
    NIMBREL_DECLARE_CLASS(CFormStaticControl)
public:
    CFormStaticControl();
    ~CFormStaticControl() override;

    CRAzadav* CreateWindowControl(CRAzadav const* themeSource, CRAzadav* parent) override;
    void DestroyWindowControl() override;
    CRAzadav* GetRAzadav() override;
    // The current text, then the default text, then the child controls.
    void SubstituteStringRecursive(CJString& token, CJString& value) override;
    void UpdateControl() override;
    // The current text starts as the default text after reading.
    void PostReadCleanUp(CGenericTypedCObjectPointer* pointer) override;

    // The text kept while the page is hidden and shown again.
    void SetText(CJString const& text);
    void RestoreDefaultText();
    CJString const& GetText() const { return m_CurrentText; }

    CJString m_Text;        // the default text
    CJString m_CurrentText; // shown; starts as the default text
    int32_t m_WrapWidth;    // design width at which the text wraps

private:
    CJStatic* m_pWindow;
};
