/*
 * Shows pictures, picture sequences, wrapped text and embedded forms as controls of a form.
 * Creating a control that has a window drops any earlier window, builds a new one and adds it to
 * the parent; for pictures and text, UpdateControl then turns the design values and m_Scale into a
 * size and position. m_pWindow is null while there is no window, and updates then return at once,
 * so a picture or text set early appears at the next creation. An embedded form has no window of
 * its own and creates another form's controls in the same parent.
 */
#include "forms/pages/CFormDisplayControls.h"

#include <climits>
#include <cstdint>
#include <cmath>

#include "core/properties/CIntProperty.h"
#include "core/properties/CJStringProperty.h"
#include "core/properties/CListProperty.h"
#include "forms/CForm.h"
#include "graphics/fonts/CFont.h"
#include "graphics/frames/CScaledProxyFrame.h"
#include "graphics/images/CFrameList.h"
#include "graphics/sequences/CSequenceList.h"
#include "windows/controls/CJStatic.h"
#include "windows/controls/CSequenceWindow.h"
#include "windows/toplevel/CJPictureWindow.h"

#define OFS(C, m) NIMBREL_OFFSET(C, m)
#define SZ(C, m) NIMBREL_SIZE(C, m)

namespace
{
// 4096 x 4096: the largest scaled copy of a picture a control makes.
uint64_t const kMaxScaledPicturePixels = 4096u * 4096u;

void MakeFixedSize(CRAzadav* window)
{
    window->SetStyleFlags(window->GetStyleFlags() | CRAzadav::STYLE_NO_PARENT_GROW);
}

void AddToParent(CRAzadav* parent, CRAzadav* window, int x, int y)
{
    parent->AddChild(window, CRAzadav::WP_TOP_LEFT_2, nullptr, x, y, CRAzadav::STYLE_PIXEL_OFFSETS);
}

// Sizes of shown pictures are never negative.
unsigned ScaledSize(double value, float scale)
{
    int const scaled = ScaleDesignValue(value, scale);
    // The cast alone would turn -5 into a number above four billion, so negative sizes become 0.
    return scaled > 0 ? static_cast<unsigned>(scaled) : 0u;
}
} // namespace

// ---------------------------------------------------------------------------
// CFormPictureControl

NIMBREL_IMPLEMENT_CLASS(CFormPictureControl, CFormControl, 1.0f)

CFormPictureControl::CFormPictureControl()
    : m_ImageFileName(0), m_ScaledWidth(0), m_ScaledHeight(0), m_pWindow(nullptr)
{
    InitProperties();
}

CFormPictureControl::~CFormPictureControl()
{
    FreeProperties();
}

void CFormPictureControl::AddProperties()
{
    typedef CFormPictureControl C;
    AddProperty(new CListProperty("Image File Name", OFS(C, m_ImageFileName), SZ(C, m_ImageFileName), nullptr,
                                  &DefaultFrameList, 1, nullptr, nullptr, false));
    AddProperty(new CUintProperty("Scaled Width", OFS(C, m_ScaledWidth), SZ(C, m_ScaledWidth), nullptr, 1, 0,
                                  nullptr, 0, 0));
    AddProperty(new CUintProperty("Scaled Height", OFS(C, m_ScaledHeight), SZ(C, m_ScaledHeight), nullptr, 1,
                                  0, nullptr, 0, 0));
}

CRAzadav* CFormPictureControl::CreateWindowControl(CRAzadav const* themeSource, CRAzadav* parent)
{
    // A control shown a second time (a form embedded twice) keeps one window.
    if (m_pWindow)
        DestroyWindowControl();
    m_pWindow = new CJPictureWindow(themeSource, nullptr, 0, 0);
    m_pWindow->SetTitle("");
    MakeFixedSize(m_pWindow);
    AddToParent(parent, m_pWindow, 0, 0);
    UpdateControl();
    return m_pWindow;
}

void CFormPictureControl::DestroyWindowControl()
{
    if (m_pWindow)
    {
        // The window is drawn until the toolkit closes it, but the picture
        // may be this control's scaled copy, which the next update of the
        // control replaces.
        m_pWindow->SetPicture(nullptr, 0, 0);
        m_pWindow->MarkForClose();
    }
    // With the pointer cleared, a later UpdateControl or SetPicture leaves the closing window
    // alone.
    m_pWindow = nullptr;
}

CRAzadav* CFormPictureControl::GetRAzadav()
{
    return m_pWindow;
}

void CFormPictureControl::UpdateControl()
{
    if (!m_pWindow)
        return;
    // An index the list does not hold shows its first picture; a picture of
    // the list that did not load is not there, and no other stands for it.
    CFrame* frame = DefaultFrameList.GetObject(m_ImageFileName);
    // With 10 pictures in the list, index 12 falls back to picture 0, while an index 3 that did
    // not load stays null and leaves the window without a picture. Index 0 has been tried already.
    if (!frame && m_ImageFileName != 0 && m_ImageFileName >= DefaultFrameList.GetNumItems())
        frame = DefaultFrameList.GetObject(0u);
    // Each side is chosen apart, so proportions are not kept: a 100 x 50 picture with a scaled
    // width of 200 and a scaled height of 0 becomes 200 x 50 before m_Scale is applied.
    double const w = m_ScaledWidth ? m_ScaledWidth : (frame ? frame->GetWidth() : 0u);
    double const h = m_ScaledHeight ? m_ScaledHeight : (frame ? frame->GetHeight() : 0u);
    unsigned const width = ScaledSize(w, m_Scale);
    unsigned const height = ScaledSize(h, m_Scale);
    // A form may ask for any size; a copy larger than any screen is not made.
    bool const needsCopy = frame && (frame->GetWidth() != width || frame->GetHeight() != height);
    // The product is taken in 64 bits, since 65536 x 65536 would wrap to 0 in 32 and pass. 5000 x
    // 4000 is 20,000,000, above the limit of 16,777,216.
    bool const tooLarge = static_cast<uint64_t>(width) * height > kMaxScaledPicturePixels;
    // The limit is for copies only; a picture already at the wanted size is shown however large it
    // is. When a copy is refused, the window keeps its size without a picture.
    CFrame* shown = needsCopy && tooLarge ? nullptr : m_ScaledFrame.GetScaledFrame(frame, width, height);
    int const hotX = shown ? shown->GetUpperLeftOffsetX() : 0;
    int const hotY = shown ? shown->GetUpperLeftOffsetY() : 0;
    m_pWindow->SetSize(static_cast<int>(width), static_cast<int>(height));
    // The picture is moved back by its offset and the window, below, forward by the same amount.
    // With an offset of 10 and x at 100, the picture is set at -10 in a window at 110, so the two
    // cancel out.
    m_pWindow->SetPicture(shown, -hotX, -hotY);
    int x = ScaleDesignValue(m_Position.x, m_Scale);
    int y = ScaleDesignValue(m_Position.y, m_Scale);
    AdjustPositionBasedOnPositionMethod(m_pWindow, m_PositionMethod, x, y);
    m_pWindow->SetXYPos(x + hotX, y + hotY);
}

void CFormPictureControl::SetPicture(CJString frameName)
{
    // Overwrites the property itself, so unlike the static text there is no default to return to.
    // Without a window the index is kept for the next creation.
    m_ImageFileName = DefaultFrameList.Find(frameName);
    UpdateControl();
}

// ---------------------------------------------------------------------------
// CFormPictureSequenceControl

NIMBREL_IMPLEMENT_CLASS(CFormPictureSequenceControl, CFormControl, 1.0f)

CFormPictureSequenceControl::CFormPictureSequenceControl() : m_pSequence(nullptr), m_pWindow(nullptr)
{
    InitProperties();
}

CFormPictureSequenceControl::~CFormPictureSequenceControl()
{
    FreeProperties();
    // The control owns its scaled sequence and keeps it from one window to the next, so it is
    // freed only here.
    delete m_pSequence;
}

void CFormPictureSequenceControl::AddProperties()
{
    typedef CFormPictureSequenceControl C;
    AddProperty(new CJStringProperty("Sequence File Name", OFS(C, m_SequenceFileName),
                                     SZ(C, m_SequenceFileName), nullptr, 1, "", nullptr));
}

CRAzadav* CFormPictureSequenceControl::CreateWindowControl(CRAzadav const* themeSource, CRAzadav* parent)
{
    if (m_pWindow)
        DestroyWindowControl();
    // Built at the first creation and reused after that, so the frames keep the m_Scale and the
    // file name of that moment.
    if (!m_pSequence)
    {
        // A missing name ends the process with the list's report.
        CSequence* source = DefaultSequenceList.GetObject(m_SequenceFileName.GetCharPtr());
        m_pSequence = new CSequence();
        if (source)
        {
            m_pSequence->SetFPS(source->GetFPS());
            m_pSequence->EditorSetBlitType(static_cast<uint32_t>(source->GetBlitTypeIndex()));
            for (unsigned i = 0; i < source->GetTotalFrames(); ++i)
            {
                CFrameInterface* frame = source->GetpFrame(i);
                CFrame* scaled = frame ? MakeScaledCopyOfFrame(frame, ScaledSize(frame->GetWidth(), m_Scale),
                                                               ScaledSize(frame->GetHeight(), m_Scale))
                                       : nullptr;
                // A missing frame is passed on as null rather than skipped, in step with the
                // source's frame order.
                m_pSequence->AddFrame(scaled, false, false);
            }
        }
    }
    m_pWindow = new CSequenceWindow(themeSource, m_pSequence, "");
    int x = ScaleDesignValue(m_Position.x, m_Scale);
    int y = ScaleDesignValue(m_Position.y, m_Scale);
    AdjustPositionBasedOnPositionMethod(m_pWindow, m_PositionMethod, x, y);
    AddToParent(parent, m_pWindow, x, y);
    UpdateControl();
    return m_pWindow;
}

void CFormPictureSequenceControl::DestroyWindowControl()
{
    CloseControlWindow(m_pWindow);
}

CRAzadav* CFormPictureSequenceControl::GetRAzadav()
{
    return m_pWindow;
}

// The position is worked out in CreateWindowControl, so an update moves nothing.
void CFormPictureSequenceControl::UpdateControl() {}

// ---------------------------------------------------------------------------
// CFormEmbeddedForm

NIMBREL_IMPLEMENT_CLASS(CFormEmbeddedForm, CFormControl, 1.0f)

CFormEmbeddedForm::CFormEmbeddedForm() : m_pForm(nullptr), m_bCreating(false)
{
    InitProperties();
}

CFormEmbeddedForm::~CFormEmbeddedForm()
{
    FreeProperties();
}

void CFormEmbeddedForm::AddProperties()
{
    typedef CFormEmbeddedForm C;
    AddProperty(new CJStringProperty("Embedded Form File Name", OFS(C, m_EmbeddedFormFileName),
                                     SZ(C, m_EmbeddedFormFileName), nullptr, 1, "", nullptr));
}

CRAzadav* CFormEmbeddedForm::CreateWindowControl(CRAzadav const* themeSource, CRAzadav* parent)
{
    // A form that embeds itself, directly or through others, reaches this
    // control again while it is creating: the loop stops here.
    if (m_EmbeddedFormFileName.IsEmpty() || m_bCreating)
        return parent;
    // Showing the control again first removes what it created last time, through the form
    // remembered in m_pForm, even if the file name has changed since.
    if (m_pForm)
        DestroyWindowControl();
    // A missing name ends the process with the list's report.
    CForm* form = FormList.GetObject(m_EmbeddedFormFileName.GetCharPtr());
    if (!form)
        return parent;
    m_pForm = form;
    // The guard object clears the flag on every way out of the loop, exceptions included; a flag
    // left set would make this control create nothing from then on.
    struct CCreating
    {
        explicit CCreating(bool& flag) : m_Flag(flag) { m_Flag = true; }
        ~CCreating() { m_Flag = false; }
        bool& m_Flag;
    } const creating(m_bCreating);
    // The controls go straight into the caller's parent with this control's m_Scale; its own
    // m_Position plays no part.
    for (unsigned i = 0; i < form->GetNumControls(); ++i)
        form->CreateWindowControls(i, themeSource, parent, m_Scale);
    return parent;
}

void CFormEmbeddedForm::DestroyWindowControl()
{
    // Forgotten first, so that a form embedding itself stops here.
    CForm* form = m_pForm;
    m_pForm = nullptr;
    if (!form)
        return;
    // Only the controls' windows go; the form itself came from FormList and is not deleted here.
    for (unsigned i = 0; i < form->GetNumControls(); ++i)
        form->DestroyWindowControls(i);
}

CRAzadav* CFormEmbeddedForm::GetRAzadav()
{
    return nullptr;
}

void CFormEmbeddedForm::UpdateControl() {}

// ---------------------------------------------------------------------------
// CFormStaticControl

NIMBREL_IMPLEMENT_CLASS(CFormStaticControl, CFormControl, 1.0f)

CFormStaticControl::CFormStaticControl() : m_WrapWidth(64), m_pWindow(nullptr)
{
    InitProperties();
}

CFormStaticControl::~CFormStaticControl()
{
    FreeProperties();
}

void CFormStaticControl::AddProperties()
{
    typedef CFormStaticControl C;
    AddProperty(new CJStringProperty("Text", OFS(C, m_Text), SZ(C, m_Text), nullptr, 1, "", nullptr));
    AddProperty(new CIntProperty("Wrap Width", OFS(C, m_WrapWidth), SZ(C, m_WrapWidth), nullptr, 1, 64,
                                 nullptr, 0, 99999));
}

void CFormStaticControl::PostReadCleanUp(CGenericTypedCObjectPointer* pointer)
{
    CFormControl::PostReadCleanUp(pointer);
    // m_CurrentText is not registered as a property, so it has to start as a copy of the text just
    // read.
    m_CurrentText = m_Text;
}

CRAzadav* CFormStaticControl::CreateWindowControl(CRAzadav const* themeSource, CRAzadav* parent)
{
    if (m_pWindow)
        DestroyWindowControl();
    m_pWindow = new CJStatic(themeSource, &m_CurrentText);
    m_pWindow->SetSpaceAroundText(2);
    MakeFixedSize(m_pWindow);
    m_pWindow->SetFingerCursor(false);
    // Placed unscaled for now; UpdateControl moves the label to its scaled position once its size
    // is settled.
    AddToParent(parent, m_pWindow, ScaleDesignValue(m_Position.x, 1.0f),
                ScaleDesignValue(m_Position.y, 1.0f));
    UpdateControl();
    return m_pWindow;
}

void CFormStaticControl::DestroyWindowControl()
{
    CloseControlWindow(m_pWindow);
}

CRAzadav* CFormStaticControl::GetRAzadav()
{
    return m_pWindow;
}

void CFormStaticControl::SubstituteStringRecursive(CJString& token, CJString& value)
{
    // Both texts are changed, so RestoreDefaultText does not bring the token back. The label shows
    // the result at the next UpdateControl.
    m_CurrentText.ReplaceAllStrings(token, value);
    m_Text.ReplaceAllStrings(token, value);
    CFormControl::SubstituteStringRecursive(token, value);
}

void CFormStaticControl::UpdateControl()
{
    if (!m_pWindow)
        return;
    // Escapes are decoded in a copy; decoding m_CurrentText in place would decode the same text
    // again at each update.
    CJString text(m_CurrentText);
    DecodeEscapeCharacters(text);
    int const wrap = ScaleDesignValue(m_WrapWidth, m_Scale);
    // Cleared so that the width compared with the wrap below comes from this text unwrapped, not
    // from an earlier wrapped one.
    m_pWindow->SetWidth(0);
    m_pWindow->SetTitle(text.EncodeUnicodeAsHex().GetCharPtr());
    CFont* font = m_pWindow->GetFont();
    if (m_pWindow->GetWidth() > wrap && font)
    {
        unsigned const width = wrap > 0 ? static_cast<unsigned>(wrap) : 0u;
        m_pWindow->SetWidth(wrap);
        // The label prints the lines from its space around the text down,
        // that space apart: the height leaves room for both, as the label's
        // own layout does, or the last line is cut (with a font unit of 1
        // the space is the 2 pixels set above).
        int const space = m_pWindow->GetSpaceAroundText();
        unsigned height = font->GetHeightMultiLineWrappedWithMargins(text, width, space, JUSTIFY_LEFT, 0, 0,
                                                                     JUSTIFY_LEFT, 0, 0);
        // A text height of 30 with a space of 2 gives 30 + 4 + 2 = 36.
        height += 2u * static_cast<unsigned>(space) + 2u;
        if (height > 32768u)
            height = 32768u;
        m_pWindow->SetHeight(static_cast<int>(height));
        // Uses the same text and width as the height above, so the lines fit the room made for
        // them. The title is then set without resizing, which keeps the width and height just
        // chosen.
        CJString const wrapped = font->InsertNewLineCharsToWrapToBuffer(text, width);
        m_pWindow->SetTitleWithoutResizing(wrapped.EncodeUnicodeAsHex().GetCharPtr());
    }
    int x = ScaleDesignValue(m_Position.x, m_Scale);
    int y = ScaleDesignValue(m_Position.y, m_Scale);
    AdjustPositionBasedOnPositionMethod(m_pWindow, m_PositionMethod, x, y);
    m_pWindow->SetXYPos(x, y);
}

void CFormStaticControl::SetText(CJString const& text)
{
    // m_Text stays as it is, the default for RestoreDefaultText; the new text is kept even without
    // a window.
    m_CurrentText = text;
    UpdateControl();
}

void CFormStaticControl::RestoreDefaultText()
{
    SetText(m_Text);
}
