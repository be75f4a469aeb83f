// CRAzadav: construction, the tree, activation, visibility, titles and hot
// keys, drawing and the per-frame update.
#include "windows/CRAzadav.h"

#include "graphics/fonts/CFont.h"
#include "graphics/frames/CProxyFrame.h"
#include "graphics/render/CTilingBlitType.h"
#include "graphics/render/CTransparentMaskBlitType.h"
#include "windows/ShadeSet.h"
#include "windows/input/CMouse.h"
#include "windows/screen/CScreenWindow.h"
#include "windows/skins/CRAzadavClassicTheme.h"

#include <cctype>
#include <cstdlib>

// Turned on when the focus is moved through the targetable children, and read by DrawChildren.
// While it is false the active child is drawn without a focus rectangle.
bool CRAzadav::ShowFocusRect = false;
// 255 means not measured yet. The first window built replaces it with a pixel count, and
// ForgetSessionResources puts it back so that the next font is measured again.
uint8_t CRAzadav::s_SpacePixelsAroundText = 255;
CSkinTheme* CRAzadav::s_DefaultSkinTheme = nullptr;
// Copied into each window as it is constructed; a later change does not reach windows that already
// exist.
CFont* CRAzadav::pGlobalSystemFont = nullptr;
char const* CRAzadav::INIFileName = nullptr;
bool CRAzadav::RAzadavsDrawBackToFront = true;
CFrameList* CRAzadav::s_pFrameListWithUIElements = nullptr;
CFrameList* CRAzadav::s_pFrameListWithUITextures = nullptr;
// Borrowed pointers. Slot 0 is what GetStandardCursor falls back on for an empty slot.
CSequence* CRAzadav::StandardMouseCursor[CRAzadav::NUM_CURSOR_TYPES] = {};

namespace
{
// The offset and clip of a draw frame, to put back after a child drew.
struct CSavedFrameState
{
    int x;
    int y;
    CRect clip;

    explicit CSavedFrameState(COffsetClippedProxyFrame* frame)
    {
        // The proxy reports its offset plus its target's; keep only its own.
        CFrameInterface* target = frame->GetTarget();
        // With an own offset of -40 on a target at -100 the proxy reports -140, and -40 is kept.
        // Putting -140 back would count the target's offset twice.
        x = frame->GetUpperLeftOffsetX() - (target ? target->GetUpperLeftOffsetX() : 0);
        y = frame->GetUpperLeftOffsetY() - (target ? target->GetUpperLeftOffsetY() : 0);
        frame->GetClippingRect(&clip);
    }
    void Restore(COffsetClippedProxyFrame* frame) const
    {
        frame->SetUpperLeftOffset(x, y);
        frame->SetClippingRect(&clip);
    }
};

// Works on a to z alone, whatever the locale; other values, accented letters among them, come back
// unchanged.
int ToUpperCharacter(int c)
{
    return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c;
}
int ToLowerCharacter(int c)
{
    return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c;
}
} // namespace

// ---------------------------------------------------------------------------
// Construction and destruction
// ---------------------------------------------------------------------------

CRAzadav::CRAzadav(CRAzadav const* parent, char const* title)
{
    CommonConstructor(parent, title);
}

// A Unicode title travels as hex text, because the common path takes 8-bit characters; SetTitle
// decodes it again. The local string has to outlive the call, which is given a pointer to its
// characters.
CRAzadav::CRAzadav(CRAzadav const* parent, CJString const* title)
{
    CJString encoded;
    if (title)
        encoded = title->IsUnicode() ? title->EncodeUnicodeAsHex() : *title;
    CommonConstructor(parent, title ? encoded.GetCharPtr() : nullptr);
}

// Sets up a window that is not yet in any tree: the parent supplies the theme and the
// transparency, while linking is left to AddChild. The order matters, since the theme is handed a
// window whose fields already have defaults, and the spacing and title steps depend on the font
// and flags set before them.
void CRAzadav::CommonConstructor(CRAzadav const* parent, char const* title)
{
    m_PositionRect = m_VisibleScreenRect = m_ScreenRect = m_LocalVisibleRect = CRect{0, 0, 0, 0};
    m_ContentWidth = m_ContentHeight = 0;
    m_StyleFlags = 0;
    m_INISectionName = nullptr;
    m_bSaveSizeWithPosition = false;
    m_HotKeyPosition = 255;
    m_HotKeyLength = 0;
    m_HotKey = 0;
    m_bActive = m_bTabStop = m_bOwnToolTip = m_bHotKeyWithoutTabStop = false;
    m_bVisible = m_bEnabled = true;
    m_bMouseMovesWhileDisabled = m_bOutline = m_bModal = m_bTransparentBackground = false;
    m_bDrawOnTop = m_bFirstDrawNotified = false;
    m_DragButtons = 0;
    m_DragStart = CPoint{0, 0};
    m_DragState = 0;
    m_pBatchDrawManager = nullptr;
    m_SpaceAroundText = 0;
    m_bAmpersandHotKeys = true;
    m_pParent = m_pFirstChild = m_pLastChild = m_pNextSibling = m_pPrevSibling = nullptr;
    m_pScrollData = nullptr;

    m_bMarkedForClose = false;
    m_pSkinTheme = nullptr;
    m_pFont = pGlobalSystemFont;

    // The parent's theme comes first; the class-wide default is used only without a parent or when
    // the parent has none.
    if (parent)
        SetSkinTheme(const_cast<CRAzadav*>(parent)->GetSkinTheme());
    if (!m_pSkinTheme)
        SetSkinTheme(GetDefaultSkinTheme());

    // The marker lets the code below tell a spacing the theme has chosen from one it left alone.
    m_EdgeMargin = kUnsetSpacing;
    m_ChildSpacing = kUnsetSpacing;

    SetForegroundColor(186, 186, 186);
    SetBackgroundColor(0, 0, 0);
    SetShadowColor(96, 86, 79);
    SetSelectColor(101, 91, 85);
    SetHasFocusColor(0, 0, 0);
    SetHighlightColor(CColor(63, 154, 255, 255));

    // Runs after the colours and spacing markers are set, so that what the theme chooses is not
    // overwritten by the defaults.
    if (m_pSkinTheme)
        m_pSkinTheme->InitializeNewWindow(this, parent);

    m_bTransparentBackground = parent ? parent->m_bTransparentBackground : false;

    // A font 15 pixels high without descenders has a unit of 3, which gives a margin of 12.
    // Without a font both spacings become 0.
    int const fourUnits = GetFontUnit() * 4;
    if (m_EdgeMargin == kUnsetSpacing)
        m_EdgeMargin = static_cast<uint8_t>(fourUnits);
    if (m_ChildSpacing == kUnsetSpacing)
        m_ChildSpacing = static_cast<uint8_t>(fourUnits);

    // Only the first window of a session measures: two units, or 6 pixels with a unit of 3. The
    // ones after it copy the stored count, so the system font must be set before the first window
    // is built.
    if (s_SpacePixelsAroundText == 255)
        SetSpaceAroundText(2);
    m_SpaceAroundText = s_SpacePixelsAroundText;

    BuildShadeSetOnce();

    // Comes last because SetTitle resets the hot key and reads m_bAmpersandHotKeys, both of which
    // are initialised above.
    if (title)
        SetTitle(title);
}

// The position is saved first, while the window still has its children and its parent.
CRAzadav::~CRAzadav()
{
    if (m_INISectionName)
        SavePosition(m_INISectionName, m_bSaveSizeWithPosition);
    // The loop ends because each child's destructor takes the child off this list through
    // RemoveChild.
    while (m_pFirstChild)
        m_pFirstChild->Destroy();
    // A button held on this window must not repeat into freed memory.
    if (CScreenWindow* screen = GetScreenWindow())
        screen->ForgetWindow(this);
    // Must follow the screen window's look-up above, which climbs through m_pParent; RemoveChild
    // clears that link.
    if (m_pParent)
        m_pParent->RemoveChild(this);
    delete m_pScrollData;
    m_pScrollData = nullptr;
}

CSkinTheme* CRAzadav::GetDefaultSkinTheme()
{
    if (!s_DefaultSkinTheme)
        s_DefaultSkinTheme = CRAzadavClassicTheme::Instance();
    return s_DefaultSkinTheme;
}

// Drops the class-wide pointers without deleting what they point to. Fonts, cursors and frame
// lists have to be supplied again before new windows can use them; the default theme is kept.
void CRAzadav::ForgetSessionResources()
{
    ForgetShadeSet();
    for (CSequence*& cursor : StandardMouseCursor)
        cursor = nullptr;
    s_pFrameListWithUIElements = nullptr;
    s_pFrameListWithUITextures = nullptr;
    pGlobalSystemFont = nullptr;
    s_SpacePixelsAroundText = 255;
    ShowFocusRect = false;
    CScreenWindow::WordLastMouseButton = 0;
    Mouse.ClearSequence();
}

// ---------------------------------------------------------------------------
// Simple virtual operations
// ---------------------------------------------------------------------------

void CRAzadav::SetSkinTheme(CSkinTheme* theme)
{
    m_pSkinTheme = theme;
}
CSkinTheme* CRAzadav::GetSkinTheme()
{
    return m_pSkinTheme;
}
void CRAzadav::DrawExtraBackground(COffsetClippedProxyFrame*) {}
bool CRAzadav::GetLooksDisabled() const
{
    return false;
}
void CRAzadav::MarkForClose()
{
    m_bMarkedForClose = true;
}
// After a true result the window is gone, and the caller must not touch it again.
bool CRAzadav::Close()
{
    Destroy();
    return true;
}
// Windows have to be created with new, since they delete themselves here.
void CRAzadav::Destroy()
{
    delete this;
}
// Relies on each successful Close removing the child from the list. The first child that refuses
// stops the walk: it and those behind it stay open, while those before it are already gone.
bool CRAzadav::CloseAllChildren()
{
    while (m_pFirstChild)
        if (!m_pFirstChild->Close())
            return false;
    return true;
}
// m_PositionRect is in the parent's coordinates, so the frame must carry the parent's offset when
// this is called, as DrawChildren arranges. The box lies one pixel outside the window: 10,10,50,30
// becomes 9,9,51,31.
void CRAzadav::DrawFocusRect(COffsetClippedProxyFrame* frame, CColor const& colour)
{
    CRect r = m_PositionRect;
    r.left -= 1;
    r.top -= 1;
    r.right += 1;
    r.bottom += 1;
    frame->DotBox(&r, colour);
}
// A repeat counts as a fresh press, so a window that must act once per press has to override this.
bool CRAzadav::MouseDownAutoRepeat(CMouseButtonNumber button, CPoint* point)
{
    return MouseDown(button, point);
}
bool CRAzadav::MouseDragged(CPoint*, CPoint*, unsigned int, CSequence**)
{
    return false;
}
void CRAzadav::MouseDoneDragging(CPoint*, unsigned int) {}
void CRAzadav::MouseDragCanceled(unsigned int) {}
bool CRAzadav::ActivatedByShortcutMessage()
{
    return false;
}
// Activation runs down the chain of first children only, because the first child of a window is
// the one that holds its focus. Siblings behind it receive no message.
void CRAzadav::ActiveMessage(unsigned int active)
{
    m_bActive = active != 0;
    if (m_pFirstChild)
        m_pFirstChild->ActiveMessage(active);
}
void CRAzadav::ShowMessage(bool) {}
// Passes the message up with the original sender unchanged, until an override handles it. The
// first-draw notice stops here: DrawChildren sends it to the drawn window itself, and it does not
// concern the ancestors.
void CRAzadav::ParentNotify(CRAzadav* child, CNotifyMessage code)
{
    if (m_pParent && code != NOTIFY_FIRST_DRAW)
        m_pParent->ParentNotify(child, code);
}

namespace
{
// Asks the visible children from front to back until one accepts. A modal child ends the search
// once its turn is over, so the windows behind it are not asked.
template <class Operation> bool AskChildren(CRAzadav* first, Operation operation)
{
    for (CRAzadav* child = first; child; child = child->GetNextSibling())
    {
        if (child->IsVisible() && operation(child))
            return true;
        if (child->IsModal())
            break;
    }
    return false;
}
} // namespace

// A plain window has nothing to cut itself. The request goes down the tree until a window that
// overrides this accepts it, and false means that none did; the three operations below work the
// same way.
bool CRAzadav::Cut(CClipboardQueryType query)
{
    return AskChildren(m_pFirstChild, [query](CRAzadav* c) { return c->Cut(query); });
}
bool CRAzadav::Copy(CClipboardQueryType query)
{
    return AskChildren(m_pFirstChild, [query](CRAzadav* c) { return c->Copy(query); });
}
bool CRAzadav::Paste(CClipboardQueryType query)
{
    return AskChildren(m_pFirstChild, [query](CRAzadav* c) { return c->Paste(query); });
}
bool CRAzadav::Delete(CClipboardQueryType query)
{
    return AskChildren(m_pFirstChild, [query](CRAzadav* c) { return c->Delete(query); });
}

bool CRAzadav::IsVisible()
{
    return m_bVisible;
}
// One hidden ancestor is enough to make the answer false.
bool CRAzadav::IsVisibleRecursive()
{
    if (!m_bVisible)
        return false;
    return m_pParent ? m_pParent->IsVisibleRecursive() : true;
}
void CRAzadav::AutoSetEnabled()
{
    for (CRAzadav* child = m_pFirstChild; child; child = child->m_pNextSibling)
        child->AutoSetEnabled();
}
// Climbs to the topmost window and takes its active flag, unless a window on the way overrides
// this and answers for those inside it.
bool CRAzadav::IsOnActiveSolidWindow() const
{
    return m_pParent ? m_pParent->IsOnActiveSolidWindow() : m_bActive;
}
// Starts the message at the parent with this window as the sender, whereas ParentNotify passes on
// someone else's.
void CRAzadav::NotifyParent(CNotifyMessage code)
{
    if (m_pParent)
        m_pParent->ParentNotify(this, code);
}
bool CRAzadav::IsAScreenWindow()
{
    return false;
}
bool CRAzadav::HasChild()
{
    return m_pFirstChild != nullptr;
}
void CRAzadav::DoNotShowThePreviusWindowWhenThisOneCloses() {}
CSequence* CRAzadav::GetMouseCursor(CPoint const*)
{
    return GetStandardCursor(CURSOR_POINTER);
}
// The point is handed up as it is, without conversion to the parent's coordinates.
bool CRAzadav::UpdateToolTip(CPoint const* point)
{
    return m_pParent ? m_pParent->UpdateToolTip(point) : false;
}
// The theme may supply a frame for this window; a null from it falls through to the shared
// textures.
CFrameInterface* CRAzadav::GetCurrentBackground()
{
    if (m_pSkinTheme)
        if (CFrameInterface* frame = m_pSkinTheme->GetBackgroundFrame(this))
            return frame;
    return IsOnActiveSolidWindow() ? g_pBackgroundTextureFrame : g_pInactiveBackgroundTextureFrame;
}
bool CRAzadav::GetWantsHotkey()
{
    return false;
}
bool CRAzadav::IsMenuWindowHack() const
{
    return false;
}
bool CRAzadav::Draw(CFrameAlias*)
{
    return false;
}

// ---------------------------------------------------------------------------
// Fonts, values and colours
// ---------------------------------------------------------------------------

CFont* CRAzadav::GetFont() const
{
    return m_pFont;
}
void CRAzadav::SetFont(CFont* font)
{
    m_pFont = font;
}
// A fifth of the font's height, the unit in which spacings are given, so that layouts grow with
// the font. It is 0 without a font.
int CRAzadav::GetFontUnit() const
{
    return m_pFont ? static_cast<int>(m_pFont->GetHeightWithoutDecenders() / 5) : 0;
}
// Also changes the class-wide count, which windows built later copy. The product has to stay below
// 255: it is kept in eight bits, and 255 stands for not measured.
void CRAzadav::SetSpaceAroundText(int n)
{
    int const pixels = n * GetFontUnit();
    m_SpaceAroundText = static_cast<uint8_t>(pixels);
    s_SpacePixelsAroundText = static_cast<uint8_t>(pixels);
}
// The title is the value: "12 px" reads as 12, and a title that does not begin with a number as 0.
int CRAzadav::GetIntValue()
{
    return static_cast<int>(std::atol(GetTitle()));
}
float CRAzadav::GetFloatValue()
{
    return static_cast<float>(std::atof(GetTitle()));
}
void CRAzadav::SetValue(int value)
{
    CJString text;
    text.Format("%d", value);
    SetTitle(text.GetCharPtr());
}
void CRAzadav::SetFloatValue(float value)
{
    CJString text;
    // %g keeps six significant digits, so 1234567 is shown as 1.23457e+06 and GetFloatValue reads
    // back the rounded figure.
    text.Format("%g", static_cast<double>(value));
    SetTitle(text.GetCharPtr());
}
// The numeric form always gives an opaque colour; the overload below keeps the caller's alpha.
void CRAzadav::SetBackgroundColor(unsigned int r, unsigned int g, unsigned int b)
{
    m_BackgroundColor.SetFast(r, g, b, 255);
}
void CRAzadav::SetBackgroundColor(CColor const& colour)
{
    m_BackgroundColor = colour;
}
CColor const& CRAzadav::GetBackgroundColor() const
{
    return m_BackgroundColor;
}
void CRAzadav::SetForegroundColor(unsigned int r, unsigned int g, unsigned int b)
{
    m_ForegroundColor.SetFast(r, g, b, 255);
}
void CRAzadav::SetHighlightColor(CColor const& colour)
{
    m_HighlightColor = colour;
}
CColor const& CRAzadav::GetHighlightColor() const
{
    return m_HighlightColor;
}
void CRAzadav::SetShadowColor(unsigned int r, unsigned int g, unsigned int b)
{
    m_ShadowColor.SetFast(r, g, b, 255);
}
void CRAzadav::SetSelectColor(unsigned int r, unsigned int g, unsigned int b)
{
    m_SelectColor.SetFast(r, g, b, 255);
}
void CRAzadav::SetHasFocusColor(unsigned int r, unsigned int g, unsigned int b)
{
    m_HasFocusColor.SetFast(r, g, b, 255);
}

// ---------------------------------------------------------------------------
// Flags and identity
// ---------------------------------------------------------------------------

bool CRAzadav::IsEnabledRecursive() const
{
    if (m_pParent && m_bEnabled)
        return m_pParent->m_bEnabled;
    return m_bEnabled;
}

// Overwrites the flag in the whole subtree, including children that had a setting of their own.
void CRAzadav::SetTransparentBackgroundFlag(bool transparent)
{
    m_bTransparentBackground = transparent;
    for (CRAzadav* child = m_pFirstChild; child; child = child->m_pNextSibling)
        child->SetTransparentBackgroundFlag(transparent);
}

CRAzadav* CRAzadav::GetRootParent() const
{
    CRAzadav const* window = this;
    while (window->m_pParent)
        window = window->m_pParent;
    return const_cast<CRAzadav*>(window);
}

// Null as long as the window's tree does not hang under a screen window, so callers have to test
// the result. The cast is valid only because the root has just said what it is.
CScreenWindow* CRAzadav::GetScreenWindow() const
{
    CRAzadav* root = GetRootParent();
    return root->IsAScreenWindow() ? static_cast<CScreenWindow*>(root) : nullptr;
}

// The new window becomes the front sibling of this one, or its front child when this window has no
// parent.
void CRAzadav::OpenWindow(CRAzadav* window, CWinPosType kind)
{
    CRAzadav* host = m_pParent ? m_pParent : this;
    host->AddChildAsFirst(window, kind, nullptr, kNotGiven, kNotGiven, 0);
}

// ---------------------------------------------------------------------------
// Tree
// ---------------------------------------------------------------------------

void CRAzadav::AddChild(CRAzadav* child, CWinPosType kind, CRAzadav* relative, int x, int y, unsigned int flags)
{
    // The window's own style flags apply to each child it takes in, so STYLE_NO_PARENT_GROW set
    // there once holds for them all.
    flags |= m_StyleFlags;
    // A child whose first child cannot take the focus is turned to one that can before it is
    // linked. That call switches the focus rectangle on, as for a keyboard move, so the former
    // setting is put back.
    if (child->m_pFirstChild && (!child->m_pFirstChild->m_bTabStop || !child->m_pFirstChild->IsVisible()))
    {
        bool const saved = ShowFocusRect;
        child->ActivateNextTargetableChild();
        ShowFocusRect = saved;
    }

    // Links the child at the back. It must not be in another list at this point, because its old
    // links are simply overwritten.
    child->m_pParent = this;
    child->m_pNextSibling = nullptr;
    child->m_pPrevSibling = m_pLastChild;
    if (m_pLastChild)
        m_pLastChild->m_pNextSibling = child;
    else
        m_pFirstChild = child;
    m_pLastChild = child;

    if (kind != WP_NONE)
        child->Position(kind, relative, x, y, flags);
    else
    {
        // Without a placement rule the child keeps its rectangle, but SetPos runs again now that
        // the parent is known. A copy is passed, not the member that SetPos is there to set.
        CRect r = child->m_PositionRect;
        child->SetPos(&r);
    }
    if (!(flags & STYLE_NO_PARENT_GROW))
        GrowToFit(child, (flags & STYLE_GROW_WITHOUT_MARGIN) ? 0u : static_cast<unsigned int>(kNotGiven));

    // An only child is also the first one, which carries the focus, so it joins in its parent's
    // active state. A child added behind others stays inactive.
    if (m_pFirstChild == child && m_pLastChild == child && m_bActive)
        child->ActiveMessage(1);
}

// Links the child at the front, where it takes the focus from the former first child. Unlike
// AddChild it does not grow this window to fit.
void CRAzadav::AddChildAsFirst(CRAzadav* child, CWinPosType kind, CRAzadav* relative, int x, int y,
                               unsigned int flags)
{
    flags |= m_StyleFlags;
    if (child->m_pFirstChild && (!child->m_pFirstChild->m_bTabStop || !child->m_pFirstChild->IsVisible()))
    {
        bool const saved = ShowFocusRect;
        child->ActivateNextTargetableChild();
        ShowFocusRect = saved;
    }

    CRAzadav* formerFirst = m_pFirstChild;
    child->m_pParent = this;
    child->m_pPrevSibling = nullptr;
    child->m_pNextSibling = formerFirst;
    if (formerFirst)
        formerFirst->m_pPrevSibling = child;
    else
        m_pLastChild = child;
    m_pFirstChild = child;

    if (kind != WP_NONE)
        child->Position(kind, relative, x, y, flags);
    else
    {
        CRect r = child->m_PositionRect;
        child->SetPos(&r);
    }

    // The old front child is switched off before the new one is switched on. An inactive window
    // sends nothing now; its ActiveMessage reaches the new first child later.
    if (m_bActive)
    {
        if (formerFirst)
            formerFirst->ActiveMessage(0);
        child->ActiveMessage(1);
    }
}

// Only unlinks; the child is not deleted and belongs to the caller afterwards. A child of some
// other window is ignored.
void CRAzadav::RemoveChild(CRAzadav* child)
{
    if (!child || child->m_pParent != this)
        return;
    if (child->m_pPrevSibling)
        child->m_pPrevSibling->m_pNextSibling = child->m_pNextSibling;
    else
        m_pFirstChild = child->m_pNextSibling;
    if (child->m_pNextSibling)
        child->m_pNextSibling->m_pPrevSibling = child->m_pPrevSibling;
    else
        m_pLastChild = child->m_pPrevSibling;
    child->m_pParent = nullptr;
    child->m_pNextSibling = nullptr;
    child->m_pPrevSibling = nullptr;

    // The focus passes to the new first child. The flag is then read again, as that message may
    // already have changed the removed child.
    if (child->m_bActive)
    {
        if (m_pFirstChild)
            m_pFirstChild->ActiveMessage(1);
        if (child->m_bActive)
            child->ActiveMessage(0);
    }
}

// Brings a child to the front of the list, which is what having the focus means here. The child
// must be in this window's list, for the links around it are followed without a test.
void CRAzadav::ActivateChild(CRAzadav* child)
{
    if (!child || child->m_bActive)
        return;
    // Ancestors go first, so that m_bActive below already tells whether this window has become
    // active.
    if (!m_bActive && m_pParent)
        m_pParent->ActivateChild(this);
    // A first child has received any activation through this window's own ActiveMessage.
    if (child == m_pFirstChild)
        return;
    if (m_bActive && m_pFirstChild)
        m_pFirstChild->ActiveMessage(0);

    // Rotate: the run in front of the child moves, in its order, behind the
    // former last child.
    CRAzadav* runFirst = m_pFirstChild;
    // With A B C D and C activated, the run is A B and the list becomes C D A B. The cyclic order
    // is preserved, so stepping through the children still visits them in the same sequence. The
    // run is never empty, since a child that is already first has returned above. When the child
    // is also the last one, it is itself the former last and the run is hung directly behind it.
    CRAzadav* runLast = child->m_pPrevSibling;
    CRAzadav* formerLast = m_pLastChild;
    child->m_pPrevSibling = nullptr;
    m_pFirstChild = child;
    runLast->m_pNextSibling = nullptr;
    formerLast->m_pNextSibling = runFirst;
    runFirst->m_pPrevSibling = formerLast;
    m_pLastChild = runLast;

    if (m_bActive)
        child->ActiveMessage(1);
}

// Sends a child to the back by taking it out and adding it again; RemoveChild passes the focus on
// to the next one if the child had it. A lone child stays as it is, having no one to give the
// focus to. The rectangle is kept, and this window does not grow.
void CRAzadav::DeactivateChild(CRAzadav* child)
{
    if (!m_pFirstChild || m_pFirstChild == m_pLastChild)
        return;
    RemoveChild(child);
    AddChild(child, WP_NONE, nullptr, kNotGiven, kNotGiven, STYLE_NO_PARENT_GROW);
}

namespace
{
bool IsTargetable(CRAzadav* window)
{
    return window->IsTabStop() && window->IsVisible() && window->IsEnabled();
}
} // namespace

// Looks behind this window first, then wraps round from the front up to this window. It does not
// return the window itself: null means that no other sibling can take the focus.
CRAzadav* CRAzadav::FindNextTargetableSibling()
{
    for (CRAzadav* s = m_pNextSibling; s; s = s->m_pNextSibling)
        if (IsTargetable(s))
            return s;
    if (m_pParent)
        for (CRAzadav* s = m_pParent->m_pFirstChild; s && s != this; s = s->m_pNextSibling)
            if (IsTargetable(s))
                return s;
    return nullptr;
}

CRAzadav* CRAzadav::FindPrevTargetableSibling()
{
    for (CRAzadav* s = m_pPrevSibling; s; s = s->m_pPrevSibling)
        if (IsTargetable(s))
            return s;
    if (m_pParent)
        for (CRAzadav* s = m_pParent->m_pLastChild; s && s != this; s = s->m_pPrevSibling)
            if (IsTargetable(s))
                return s;
    return nullptr;
}

// The first child holds the focus, so the search starts from it. ShowFocusRect is switched on even
// when no other child can be reached.
bool CRAzadav::ActivateNextTargetableChild()
{
    if (!m_pFirstChild)
        return false;
    ShowFocusRect = true;
    if (CRAzadav* target = m_pFirstChild->FindNextTargetableSibling())
    {
        ActivateChild(target);
        return true;
    }
    return false;
}

bool CRAzadav::ActivatePrevTargetableChild()
{
    if (!m_pFirstChild)
        return false;
    if (!ShowFocusRect)
    {
        // The first Shift+Tab only reveals where the focus is.
        ShowFocusRect = true;
        return true;
    }
    // The first child has nothing in front of it, so this search begins at the back of the list.
    // From A B C it finds C, and activating that gives C A B.
    if (CRAzadav* target = m_pFirstChild->FindPrevTargetableSibling())
    {
        ActivateChild(target);
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Visibility
// ---------------------------------------------------------------------------

void CRAzadav::ShowWindow(unsigned int show, CChangeFocusOption option)
{
    bool const visible = (show & 0xFF) != 0;
    // Showing a visible window or hiding a hidden one sends no message and leaves the focus alone.
    if (m_bVisible == visible)
        return;
    m_bVisible = visible;
    ShowMessage(show != 0);
    // A shown window comes to the front; a hidden one hands the front to the sibling behind it.
    // The last sibling has none behind it, and then the order stays as it is.
    if (option == CHANGE_FOCUS && m_pParent)
    {
        if (visible)
            m_pParent->ActivateChild(this);
        else if (m_pNextSibling)
            m_pParent->ActivateChild(m_pNextSibling);
    }
}

// ---------------------------------------------------------------------------
// Titles and hot keys
// ---------------------------------------------------------------------------

void CRAzadav::SetHotKey(int key)
{
    // Kept in upper case, so code that compares a key with it must convert the key first. No
    // position is set, so this alone underlines nothing.
    m_HotKey = static_cast<int8_t>(ToUpperCharacter(key));
}

// Leaves a hot key position already taken from the title as it is. Upper case is tried first: for
// p, "Copy Paste" gives position 5 rather than 2, while "Open" has no P and gives position 1. The
// stored key is P in both cases.
void CRAzadav::SetHotKeyIfCharacterIsInTitle(unsigned int c)
{
    if (m_HotKeyPosition != 255)
        return;
    int const upper = ToUpperCharacter(static_cast<int>(c));
    int where = m_Title.FindCharacter(static_cast<unsigned short>(upper));
    if (where < 0)
        where = m_Title.FindCharacter(static_cast<unsigned short>(ToLowerCharacter(static_cast<int>(c))));
    if (where < 0)
        return;
    m_HotKeyPosition = static_cast<uint8_t>(where);
    m_HotKeyLength = 1;
    m_HotKey = static_cast<int8_t>(upper);
}

int8_t CRAzadav::GetHotKey()
{
    return m_HotKey;
}

void CRAzadav::ClearHotKey()
{
    m_HotKeyPosition = 255;
    m_HotKeyLength = 0;
    m_HotKey = 0;
}

// Takes the hot key marks out of the text while storing it: "Save &As" becomes "Save As" with
// position 5, length 1 and key A. The old title is emptied before the text is read, so the text
// must not point into this window's own title.
void CRAzadav::SetTitle(char const* text)
{
    m_Title.Empty();
    ClearHotKey();
    if (!text)
        return;
    m_Title = text;
    m_Title.DecodeHexUnicode();
    if (!m_bAmpersandHotKeys)
        return;

    int const p = m_Title.FindCharacter('&');
    if (p < 0)
        return;
    // In "R & D" the ampersand is at 2, is the only one, and has a blank behind it, so the title
    // is stored unchanged and without a hot key.
    int const length = static_cast<int>(m_Title.GetLen());
    // A lone ampersand before a blank is plain text.
    if (m_Title.FindCharacter('&', p + 1) < 0 && p != length - 1 && m_Title.GetUnicode(p + 1) == ' ')
        return;

    // From here on p is the place of the character that followed the ampersand, since removing the
    // mark moves the rest down by one.
    m_HotKeyPosition = static_cast<uint8_t>(p);
    m_Title.RemovePartOfString(static_cast<uint32_t>(p), 1);
    if (static_cast<uint32_t>(p) < m_Title.GetLen() && m_Title.GetUnicode(p) == 1)
        m_Title.RemovePartOfString(static_cast<uint32_t>(p), 1);

    // "&Ctrl&S" is "Ctrl&S" by now, so last is 4 and the run is 4 characters long. The title ends
    // up as "CtrlS" with "Ctrl" underlined.
    int const last = m_Title.FindCharacter('&', static_cast<int>(m_Title.GetLen()) - 1, false);
    if (last >= 0)
    {
        // A second ampersand ends an underlined run; the run has no key.
        m_HotKeyLength = static_cast<uint8_t>(last - p);
        m_Title.RemovePartOfString(static_cast<uint32_t>(last), 1);
        return;
    }
    m_HotKeyLength = 1;
    // An ampersand at the very end leaves no character at p, and then no key is set.
    if (static_cast<uint32_t>(p) < m_Title.GetLen())
        m_HotKey = static_cast<int8_t>(ToUpperCharacter(m_Title.GetUnicode(p)));
}

char const* CRAzadav::GetTitle()
{
    return m_Title.GetCharPtr();
}

CJString const& CRAzadav::GetTitleJ()
{
    return m_Title;
}

// ---------------------------------------------------------------------------
// Drawing and update
// ---------------------------------------------------------------------------

void CRAzadav::Draw(COffsetClippedProxyFrame* frame)
{
    // Children marked to be drawn on top wait for the second pass, so they cover their siblings
    // whatever their place in the list.
    DrawChildren(frame, false);
    DrawChildren(frame, true);
    if (m_pScrollData && m_pScrollData->m_pVerticalScrollBar && m_pScrollData->m_pHorizontalScrollBar)
    {
        // The square between the two bars.
        CRect r{GetOrigonLeft() + GetClientWidth(), GetOrigonTop() + GetClientHeight(), GetWidth(), GetHeight()};
        // Drawing coordinates here include the scroll offset; adding it keeps the square in the
        // corner while the content moves.
        r.Offset(m_pScrollData->m_ScrollOffset.x, m_pScrollData->m_ScrollOffset.y);
        if (CFrameInterface* background = GetCurrentBackground())
        {
            // Source and destination are the same rectangle and the blit wraps, so the texture's
            // pattern does not start anew at the corner.
            CRect source = r;
            frame->Blit(background, &source, &r, &BlitNormalWrap);
        }
    }
}

// Walks from the last child to the first, so the front child is drawn over the others. Each child
// draws in its own coordinates and clip, and the frame is returned to its former state before the
// next one.
void CRAzadav::DrawChildren(COffsetClippedProxyFrame* frame, bool onTopPass)
{
    CPoint const ownScroll = GetScrollOffset();
    for (CRAzadav* child = m_pLastChild; child;)
    {
        // Read before the child is notified or drawn, so that the walk does not depend on the
        // child's links afterwards.
        CRAzadav* const frontNeighbour = child->m_pPrevSibling;
        if (child->m_bDrawOnTop != onTopPass)
        {
            child = frontNeighbour;
            continue;
        }
        // Comes before the visibility test, so even a hidden child is notified once. The flag is
        // set first, which keeps a nested draw from sending the notice again.
        if (!child->m_bFirstDrawNotified)
        {
            child->m_bFirstDrawNotified = true;
            child->ParentNotify(nullptr, NOTIFY_FIRST_DRAW);
        }
        if (child->m_VisibleScreenRect.right < 1 || child->m_VisibleScreenRect.bottom < 1 || !child->IsVisible())
        {
            child = frontNeighbour;
            continue;
        }

        CSavedFrameState const saved(frame);
        CPoint const& childScroll = child->GetScrollOffset();
        // A child at screen x 40 scrolled by 10 gets the offset -30, so its local x 10 lands on
        // 40.
        frame->SetUpperLeftOffset(childScroll.x - child->m_ScreenRect.left, childScroll.y - child->m_ScreenRect.top);
        frame->SetClippingRect(&child->m_LocalVisibleRect);
        child->Draw(frame);

        bool const focus = (child->m_bTabStop || child->m_bOutline) && child->m_bActive && ShowFocusRect;
        if (child->m_bOutline || focus)
        {
            // The outline and the focus rectangle use the child's position in this window, so this
            // window's offset and clip are needed again. The child's own clip would also cut off
            // the focus rectangle, which lies one pixel outside it.
            frame->SetUpperLeftOffset(ownScroll.x - m_ScreenRect.left, ownScroll.y - m_ScreenRect.top);
            frame->SetClippingRect(&m_LocalVisibleRect);
            if (child->m_bOutline)
                frame->Box(&child->m_PositionRect, m_ShadowColor);
            if (focus)
                child->DrawFocusRect(frame, m_HasFocusColor);
        }
        saved.Restore(frame);
        child = frontNeighbour;
    }
}

void CRAzadav::DrawTitle(COffsetClippedProxyFrame* frame, int x, int y, unsigned int justification)
{
    bool const looksDisabled =
        !m_bEnabled || (m_pParent && !m_pParent->m_bEnabled && m_bEnabled) || GetLooksDisabled();
    CBlitOpacityScope opacity(&BlitTrans);
    if (looksDisabled)
        BlitTrans.SetOpacity(0.4f);
    if (m_Title.IsEmpty())
        return;

    // Some titles are drawn as small symbols around x, y instead of text, and need no font. Here a
    // stem of four pixels runs from y - 2 to y + 1, with a wing on each side: at y - 1 for the up
    // arrow, at y for the down arrow.
    if (m_Title == "/\\" || m_Title == "\\/")
    {
        bool const up = m_Title == "/\\";
        for (int dy = -2; dy <= 1; ++dy)
            frame->PSet(x, y + dy, m_HighlightColor);
        int const wingY = up ? y - 1 : y;
        frame->PSet(x - 1, wingY, m_HighlightColor);
        frame->PSet(x + 1, wingY, m_HighlightColor);
        return;
    }
    if (m_Title == "><")
    {
        frame->Line(x - 3, y - 2, x + 1, y + 2, m_HighlightColor);
        frame->Line(x + 1, y - 2, x - 3, y + 2, m_HighlightColor);
        return;
    }
    if (!m_pFont)
        return;

    // x is the middle or the right edge of the text for these two. With a width of 40 and x at
    // 100, printing starts at 80 or at 60.
    if (justification == JUSTIFY_CENTER)
        x -= static_cast<int>(m_pFont->GetWidth(m_Title) / 2);
    else if (justification == JUSTIFY_RIGHT)
        x -= static_cast<int>(m_pFont->GetWidth(m_Title));

    if (m_HotKeyPosition != 255 && !looksDisabled)
    {
        int const left = static_cast<int>(m_pFont->GetWidth(m_Title, m_HotKeyPosition)) + x + 1;
        int top = m_pFont->GetHeightBetweenBottomAndTopLine() + y + m_SpaceAroundText / 2;
        // Keeps the line on the window's last row when the font reaches lower than that.
        if (top > GetHeight() - 1)
            top = GetHeight() - 1;
        int const right = left + static_cast<int>(m_pFont->GetWidth(m_Title.Mid(m_HotKeyPosition, m_HotKeyLength))) - 2;
        // FillBox is given a colour, not BlitTrans, so the current opacity is carried over as
        // alpha: 0.5 becomes 127.
        CColor const underline(m_HighlightColor.GetRed(), m_HighlightColor.GetGreen(), m_HighlightColor.GetBlue(),
                               static_cast<unsigned>(BlitTrans.GetOpacity() * 255.0f));
        CRect box{left, top, right, top + 1};
        if (!box.IsEmpty())
            frame->FillBox(&box, underline);
    }
    // Printed from the left in each case, because x has already been moved for the justification.
    m_pFont->PrintMultiLine(frame, x, y, m_Title, 0, ::JUSTIFY_LEFT, nullptr);
}

// Children are updated before their parent. The next sibling is read first because a child marked
// for closing deletes itself inside its own Update.
void CRAzadav::Update(float seconds)
{
    for (CRAzadav* child = m_pFirstChild; child;)
    {
        CRAzadav* const next = child->m_pNextSibling;
        child->Update(seconds);
        child = next;
    }
    if (m_pScrollData && m_pScrollData->m_AutoScrollBars)
        UpdateAutoScrollBars();
    // Has to stay the last step: Close deletes this window, and no member may be touched after it.
    if (m_bMarkedForClose)
        Close();
}

// ---------------------------------------------------------------------------
// Class-wide
// ---------------------------------------------------------------------------

void CRAzadav::SetFrameLists(CFrameList* elements, CFrameList* textures)
{
    // The lists are borrowed; ForgetSessionResources drops both pointers without freeing them.
    s_pFrameListWithUIElements = elements;
    s_pFrameListWithUITextures = textures;
}

void CRAzadav::SetStandardCursor(CMouseCursorType kind, CSequence* sequence)
{
    // A kind outside the table is ignored rather than written past its end.
    if (kind < NUM_CURSOR_TYPES)
        StandardMouseCursor[kind] = sequence;
}

CSequence* CRAzadav::GetStandardCursor(CMouseCursorType kind)
{
    if (kind < NUM_CURSOR_TYPES && StandardMouseCursor[kind])
        return StandardMouseCursor[kind];
    // An unknown kind or an empty slot gives the first cursor, which is itself null until one has
    // been set.
    return StandardMouseCursor[0];
}
