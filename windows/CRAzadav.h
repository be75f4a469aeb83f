// CRAzadav: the base class of every window, control and menu of the toolkit.
//
// Windows form one retained tree. The first child is the front of the z-order
// and, in an active window, the active child; windows are drawn from the last
// child to the first and input is offered from the first to the last, a walk
// ending after a modal child. A window added to a parent belongs to the tree:
// destroying a window destroys its children first and unlinks it.
//
// Four rectangles describe where a window is (set together by SetPos):
//   position rectangle  in the parent's scrolled client coordinates
//   screen rectangle    the position moved by the parent's screen top left
//                       minus the parent's scroll offset
//   visible screen      the screen rectangle within the parent's visible one
//                       (all zero when nothing of it shows)
//   local visible       the visible part in the window's own scrolled
//                       coordinates: the clip while it draws
//
// Toolkit metrics are font units: the window font's height without
// descenders divided by 5, rounded down.
//
// The implementation is split by service: CRAzadav.cpp (construction, tree,
// visibility, titles, drawing), CRAzadavGeometry.cpp (placement, growing,
// scrolling, position memory), CRAzadavInput.cpp (mouse and keyboard
// routing, drags, hot keys).
#pragma once

#include "core/memory/CMemoryPool.h"
#include "core/properties/CPObjectProperty.h"
#include "core/text/CJString.h"
#include "graphics/frames/CColor.h"
#include "graphics/frames/CRect.h"

#include <cstdint>

class CFont;
class CSequence;
class CFrameInterface;
class CFrameList;
class COffsetClippedProxyFrame;
class CMessage;
class CSkinTheme;
class CJScrollBar;
class CBatchDrawManager;
class CFrameAlias;
class CPalette;

class CRAzadav : public CPooledClassBase
{
public:
    // ---------------------------------------------------------------------
    // Enumerations
    // ---------------------------------------------------------------------

    // 1 performs the clipboard operation; other values only ask whether it
    // could be performed.
    enum CClipboardQueryType : unsigned int
    {
        CLIPBOARD_QUERY = 0,
        CLIPBOARD_PERFORM = 1,
    };
    // Codes of ParentNotify and NotifyParent.
    enum CNotifyMessage : unsigned int
    {
        NOTIFY_ACTIVATED = 0,     // a control was activated
        NOTIFY_VALUE_CHANGED = 1, // a control's value changed
        NOTIFY_FIRST_DRAW = 2,    // sent by a parent to a child; never passed up
    };
    // 1 moves the focus with a visibility change.
    enum CChangeFocusOption : unsigned int
    {
        KEEP_FOCUS = 0,
        CHANGE_FOCUS = 1,
    };
    // Placement kinds of Position (see CRAzadavGeometry.cpp for the table).
    enum CWinPosType : unsigned int
    {
        WP_NONE = 0,
        WP_TOP_LEFT = 1,
        WP_TOP_RIGHT = 2,
        WP_TOP_RIGHT_FROM_WINDOW_TOP = 3,
        WP_BOTTOM_RIGHT = 4,
        WP_TOP_LEFT_2 = 5,
        WP_CENTER = 6,
        WP_BELOW_LEFT = 7,
        WP_BELOW_PREVIOUS_LEFT = 8,
        WP_BELOW_RIGHT = 9,
        WP_BELOW_PREVIOUS_RIGHT = 10,
        WP_BELOW_CENTER = 11,
        WP_BELOW_PREVIOUS_CENTER = 12,
        WP_RIGHT_TOP = 13,
        WP_RIGHT_OF_PREVIOUS_TOP = 14,
        WP_RIGHT_CENTER = 15,
        WP_RIGHT_OF_PREVIOUS_CENTER = 16,
        WP_RIGHT_BOTTOM = 17,
        WP_RIGHT_OF_PREVIOUS_BOTTOM = 18,
        WP_RIGHT_EDGE_FULL_HEIGHT = 19,
        WP_LEFT_TOP = 20,
        WP_LEFT_OF_PREVIOUS_TOP = 21,
        WP_AT_MOUSE = 22,
        WP_BOTTOM_LEFT = 23,
    };
    enum CMouseButtonNumber : unsigned int
    {
        MOUSE_LEFT = 0,
        MOUSE_RIGHT = 1,
        MOUSE_OTHER = 2,
        MOUSE_BUTTON_4 = 3,
        MOUSE_BUTTON_5 = 4,
    };
    enum CBox3DShadeDirection : unsigned int
    {
        SHADE_SUNKEN = 0,
        SHADE_RAISED = 1,
        SHADE_FLAT_DARK = 2,
        SHADE_BLACK = 3,
        SHADE_RIGHT_ONLY = 4,
        SHADE_NONE = 5,
    };
    enum CShadeIntensity : unsigned int
    {
        SHADE_NORMAL = 0,
        SHADE_EXTRA = 1,
    };
    // Other values leave text at its given x.
    enum CJustification : unsigned int
    {
        JUSTIFY_LEFT = 0,
        JUSTIFY_CENTER = 1,
        JUSTIFY_RIGHT = 2,
    };
    enum CToolTipOption : unsigned int
    {
        TOOLTIP_DEFAULT = 0,
    };
    // Entries of the standard cursor table: 0 the pointer, 1 the text
    // cursor, 7 to 22 the resize and scroll cursors, 23 the finger.
    enum CMouseCursorType : unsigned int
    {
        CURSOR_POINTER = 0,
        CURSOR_TEXT = 1,
        CURSOR_FINGER = 23,
        NUM_CURSOR_TYPES = 24,
    };
    // Style flags.
    enum : uint32_t
    {
        STYLE_NO_PARENT_GROW = 1,     // never grow the parent to fit this window
        STYLE_PIXEL_OFFSETS = 2,      // placement offsets are pixels, not font units
        STYLE_GROW_WITHOUT_MARGIN = 4 // grow the parent with margin 0
    };
    // An argument that was not given (placement offsets, margins).
    static constexpr int kNotGiven = -1000;
    // Edge margin and child spacing not set yet.
    static constexpr uint8_t kUnsetSpacing = 255;

    // Scrolling: kept only while some field is not zero.
    struct CScrollableWindowData : public CPooledClassBase
    {
        CPoint m_ScrollOffset = {0, 0}; // x and y scroll offset
        int32_t m_VirtualWidth = 0;  // 0: none
        int32_t m_VirtualHeight = 0; // 0: none
        bool m_AutoScrollBars = false;
        CJScrollBar* m_pVerticalScrollBar = nullptr;   // a child of the window
        CJScrollBar* m_pHorizontalScrollBar = nullptr; // a child of the window

        bool IsAllZero() const
        {
            return !m_ScrollOffset.x && !m_ScrollOffset.y && !m_VirtualWidth && !m_VirtualHeight &&
                   !m_AutoScrollBars && !m_pVerticalScrollBar && !m_pHorizontalScrollBar;
        }
    };

    // ---------------------------------------------------------------------
    // Construction
    // ---------------------------------------------------------------------

    // The parent only gives the theme and the transparent-background flag;
    // the caller adds the window to a parent afterwards.
    CRAzadav(CRAzadav const* parent, char const* title);
    // A Unicode title travels as hexadecimal text into SetTitle.
    CRAzadav(CRAzadav const* parent, CJString const* title);
    virtual ~CRAzadav();

    CRAzadav(CRAzadav const&) = delete;
    CRAzadav& operator=(CRAzadav const&) = delete;

    // ---------------------------------------------------------------------
    // Virtual operations, in slot order
    // ---------------------------------------------------------------------

    virtual void SetSkinTheme(CSkinTheme* theme);
    virtual CSkinTheme* GetSkinTheme();
    virtual void Update(float seconds);
    virtual void Draw(COffsetClippedProxyFrame* frame);
    virtual void DrawExtraBackground(COffsetClippedProxyFrame* frame);
    virtual bool GetLooksDisabled() const;
    virtual void MarkForClose();
    virtual bool Close();
    virtual void Destroy();
    virtual bool CloseAllChildren();
    virtual void DrawFocusRect(COffsetClippedProxyFrame* frame, CColor const& colour);
    virtual bool MouseDoubleClick(CMouseButtonNumber button, CPoint const* point, bool* alsoPress);
    virtual bool MouseDown(CMouseButtonNumber button, CPoint* point);
    virtual bool MouseUp(CMouseButtonNumber button, CPoint* point);
    virtual bool MouseDownAutoRepeat(CMouseButtonNumber button, CPoint* point);
    virtual bool MouseMoved(CPoint* point, CPoint* movement, CSequence** cursor);
    virtual bool MouseDragged(CPoint* point, CPoint* movement, unsigned int buttons, CSequence** cursor);
    virtual void MouseDoneDragging(CPoint* point, unsigned int buttons);
    virtual void MouseDragCanceled(unsigned int buttons);
    virtual bool HandleMouseMessage(CPoint* point, CMessage* message);
    virtual bool MouseWheelMoved(int delta, CPoint* point);
    virtual bool KeyDown(unsigned int key);
    virtual bool ShortcutKeyDown(unsigned int key);
    virtual bool ActivatedByShortcutMessage();
    virtual void ActiveMessage(unsigned int active);
    virtual void ShowMessage(bool shown);
    virtual void ParentNotify(CRAzadav* child, CNotifyMessage code);
    virtual bool Cut(CClipboardQueryType query);
    virtual bool Copy(CClipboardQueryType query);
    virtual bool Paste(CClipboardQueryType query);
    virtual bool Delete(CClipboardQueryType query);
    virtual void ShowWindow(unsigned int show, CChangeFocusOption option);
    virtual bool IsVisible();
    virtual bool IsVisibleRecursive();
    virtual void AutoSetEnabled();
    virtual bool IsOnActiveSolidWindow() const;
    virtual void AddChild(CRAzadav* child, CWinPosType kind, CRAzadav* relative, int x, int y,
                          unsigned int flags);
    virtual void AddChildAsFirst(CRAzadav* child, CWinPosType kind, CRAzadav* relative, int x, int y,
                                 unsigned int flags);
    virtual void RemoveChild(CRAzadav* child);
    virtual void ActivateChild(CRAzadav* child);
    virtual void DeactivateChild(CRAzadav* child);
    virtual CRAzadav* FindNextTargetableSibling();
    virtual CRAzadav* FindPrevTargetableSibling();
    virtual void NotifyParent(CNotifyMessage code);
    virtual bool IsAScreenWindow();
    virtual void SetHotKey(int key);
    virtual void SetHotKeyIfCharacterIsInTitle(unsigned int c);
    virtual int8_t GetHotKey();
    virtual void ClearHotKey();
    virtual void SetTitle(char const* text);
    virtual char const* GetTitle();
    virtual CJString const& GetTitleJ();
    virtual CFont* GetFont() const;
    virtual void SetFont(CFont* font);
    virtual int GetIntValue();
    virtual float GetFloatValue();
    virtual void SetValue(int value);
    virtual void SetFloatValue(float value);
    virtual void SetBackgroundColor(unsigned int r, unsigned int g, unsigned int b);
    virtual void SetBackgroundColor(CColor const& colour);
    virtual CColor const& GetBackgroundColor() const;
    virtual void SetForegroundColor(unsigned int r, unsigned int g, unsigned int b);
    virtual void SetHighlightColor(CColor const& colour);
    virtual CColor const& GetHighlightColor() const;
    virtual void SetShadowColor(unsigned int r, unsigned int g, unsigned int b);
    virtual void SetSelectColor(unsigned int r, unsigned int g, unsigned int b);
    virtual void SetHasFocusColor(unsigned int r, unsigned int g, unsigned int b);
    virtual void SetPos(CRect* rect);
    virtual CRect* GetPos();
    virtual void SetSize(int width, int height);
    virtual int GetOrigonTop() const;
    virtual int GetOrigonLeft() const;
    virtual void Position(CWinPosType kind, CRAzadav* relative, int x, int y, unsigned int flags);
    virtual void GrowToFit(CRAzadav* child, unsigned int margin);
    virtual bool HasChildAtScreenPos(CRect* screenRect, CRAzadav* except);
    virtual bool HasChild();
    virtual void DoNotShowThePreviusWindowWhenThisOneCloses();
    virtual void RestorePosition();
    virtual void LoadPosition(char const* section, bool withSize);
    virtual void SavePosition(char const* section, bool withSize);
    virtual CSequence* GetMouseCursor(CPoint const* localPoint);
    virtual bool UpdateToolTip(CPoint const* point);
    virtual CFrameInterface* GetCurrentBackground();
    virtual bool GetWantsHotkey();
    virtual bool IsMenuWindowHack() const;
    virtual void DrawTitle(COffsetClippedProxyFrame* frame, int x, int y, unsigned int justification);
    virtual void UpdateAutoScrollBars();
    virtual bool Draw(CFrameAlias* alias);

    // ---------------------------------------------------------------------
    // Flags and identity
    // ---------------------------------------------------------------------

    bool IsActive() const { return m_bActive; }
    bool IsEnabled() const { return m_bEnabled; }
    void SetEnabled(bool enabled) { m_bEnabled = enabled; }
    // The window's own flag and its parent's (two levels, not the chain).
    bool IsEnabledRecursive() const;
    bool IsModal() const { return m_bModal; }
    void SetModalFlag(bool modal) { m_bModal = modal; }
    bool IsTabStop() const { return m_bTabStop; }
    void SetTabStop(bool tabStop) { m_bTabStop = tabStop; }
    void SetHotKeyWithoutTabStop(bool take) { m_bHotKeyWithoutTabStop = take; }
    void SetOwnToolTip(bool own) { m_bOwnToolTip = own; }
    void SetMouseMovesWhileDisabled(bool moves) { m_bMouseMovesWhileDisabled = moves; }
    void SetOutline(bool outline) { m_bOutline = outline; }
    bool GetOutline() const { return m_bOutline; }
    void SetDrawOnTop(bool onTop) { m_bDrawOnTop = onTop; }
    bool GetDrawOnTop() const { return m_bDrawOnTop; }
    bool GetTransparentBackgroundFlag() const { return m_bTransparentBackground; }
    // Sets the flag of the window and of all its descendants.
    void SetTransparentBackgroundFlag(bool transparent);
    bool IsMarkedForClose() const { return m_bMarkedForClose; }
    void SetAmpersandHotKeys(bool on) { m_bAmpersandHotKeys = on; }
    uint8_t GetHotKeyPosition() const { return m_HotKeyPosition; }
    uint8_t GetHotKeyLength() const { return m_HotKeyLength; }
    uint32_t GetStyleFlags() const { return m_StyleFlags; }
    void SetStyleFlags(uint32_t flags) { m_StyleFlags = flags; }
    uint32_t GetDragState() const { return m_DragState; }
    void SetDragState(uint32_t state) { m_DragState = state; }
    uint8_t GetDragButtons() const { return m_DragButtons; }
    CPoint const& GetDragStart() const { return m_DragStart; }

    CColor const& GetForegroundColor() const { return m_ForegroundColor; }
    CColor const& GetShadowColor() const { return m_ShadowColor; }
    CColor const& GetSelectColor() const { return m_SelectColor; }
    CColor const& GetHasFocusColor() const { return m_HasFocusColor; }

    // ---------------------------------------------------------------------
    // Tree
    // ---------------------------------------------------------------------

    CRAzadav* GetParent() const { return m_pParent; }
    CRAzadav* GetFirstChild() const { return m_pFirstChild; }
    CRAzadav* GetLastChild() const { return m_pLastChild; }
    CRAzadav* GetNextSibling() const { return m_pNextSibling; }
    CRAzadav* GetPrevSibling() const { return m_pPrevSibling; }
    CRAzadav* GetRootParent() const;
    // The root when it is a screen window, else null.
    class CScreenWindow* GetScreenWindow() const;
    // The parent (or this window without one) adds the window at the front.
    void OpenWindow(CRAzadav* window, CWinPosType kind);
    bool ActivateNextTargetableChild();
    bool ActivatePrevTargetableChild();
    void DrawChildren(COffsetClippedProxyFrame* frame, bool onTopPass);

    // ---------------------------------------------------------------------
    // Geometry, placement and scrolling
    // ---------------------------------------------------------------------

    CRect const& GetScreenRect() const { return m_ScreenRect; }
    CRect const& GetVisibleScreenRect() const { return m_VisibleScreenRect; }
    CRect const& GetLocalVisibleRect() const { return m_LocalVisibleRect; }
    int32_t GetContentWidth() const { return m_ContentWidth; }
    int32_t GetContentHeight() const { return m_ContentHeight; }
    int32_t GetWidth() const { return m_PositionRect.right - m_PositionRect.left; }
    int32_t GetHeight() const { return m_PositionRect.bottom - m_PositionRect.top; }
    void SetWidth(int width);
    void SetHeight(int height);
    void SetXPos(int x);
    void SetYPos(int y);
    void SetXYPos(int x, int y);
    void StretchAllToWidestWidth(CRAzadav* last, CJustification justification);
    int GetClientWidth() const;
    int GetClientHeight() const;
    bool DeflateClipRect(int dx, int dy, CRect* out, COffsetClippedProxyFrame* frame);
    void ScreenToLocal(CPoint const* screen, CPoint* local) const;
    CPoint const& GetScrollOffset() const;
    void SetScrollOffset(int x, int y);
    void SetXScrollOffset(int x);
    void SetYScrollOffset(int y);
    // The virtual size and the automatic scroll bars' switch (the scroll
    // data is made when needed and given back when it holds nothing).
    void SetVirtualSize(int width, int height);
    void SetAutoScrollBars(bool on);
    CScrollableWindowData* GetScrollableWindowData() const { return m_pScrollData; }
    CScrollableWindowData* GetTempNonNullpScrollableWindowData();
    void PutAwayNonNullpScrollableWindowData(CScrollableWindowData*& data);
    // One font unit of the window's font (0 without a font).
    int GetFontUnit() const;
    uint8_t GetEdgeMargin() const { return m_EdgeMargin; }
    uint8_t GetChildSpacing() const { return m_ChildSpacing; }
    void SetEdgeMargin(uint8_t pixels) { m_EdgeMargin = pixels; }
    void SetChildSpacing(uint8_t pixels) { m_ChildSpacing = pixels; }
    uint8_t GetSpaceAroundText() const { return m_SpaceAroundText; }
    // n font units of the window's font, for this window and the ones made
    // after it.
    void SetSpaceAroundText(int n);

    // ---------------------------------------------------------------------
    // Input through the screen window
    // ---------------------------------------------------------------------

    void CancelDrag();
    void SetScreenToolTip(CToolTipOption option, char const* text, int x, int y);
    void SetScreenToolTip(CToolTipOption option, unsigned int id, char const* text, int x, int y);
    void RequestMouseAutoRepeats(unsigned long delay, unsigned long interval);
    bool ThisButtonHadAnAutoRepeat();

    // ---------------------------------------------------------------------
    // Class-wide
    // ---------------------------------------------------------------------

    static void SetFrameLists(CFrameList* elements, CFrameList* textures);
    static CFrameList* GetFrameListWithUIElements() { return s_pFrameListWithUIElements; }
    static CFrameList* GetFrameListWithUITextures() { return s_pFrameListWithUITextures; }
    static void SetStandardCursor(CMouseCursorType kind, CSequence* sequence);
    // Entry 0 when the kind has none.
    static CSequence* GetStandardCursor(CMouseCursorType kind);
    static bool GetWindowDrawOrder() { return !RAzadavsDrawBackToFront; }
    static CSkinTheme* GetDefaultSkinTheme();

    static bool ShowFocusRect;               // the active control's focus rectangle is drawn
    static uint8_t s_SpacePixelsAroundText;  // given to new windows; 255 unset
    static CSkinTheme* s_DefaultSkinTheme;   // theme of windows whose parent gives none
    static CFont* pGlobalSystemFont;         // the font of new windows
    static char const* INIFileName;          // the position memory's file; null: none
    static bool RAzadavsDrawBackToFront;

    // Forgets what a library session looked up (the shade set's textures,
    // the standard cursors, the frame lists, the system font, the mouse's
    // sequence): the library's shut-down calls it, so the next session looks
    // everything up again.
    static void ForgetSessionResources();

protected:
    // The wheel offered to the automatic scroll bars (vertical first).
    bool AutoScrollBarsTakeWheel(int delta, CPoint* point);
    friend class CScreenWindow;

    void CommonConstructor(CRAzadav const* parent, char const* title);

    CRect m_PositionRect;        // in the parent's scrolled client coordinates
    CRect m_VisibleScreenRect;   // the screen rectangle within the parent's visible one
    CRect m_ScreenRect;          // the position in back-buffer coordinates
    int32_t m_ContentWidth;      // the virtual width when set, else the position width
    int32_t m_ContentHeight;     // the virtual height when set, else the position height
    CRect m_LocalVisibleRect;    // the visible part in the window's scrolled coordinates
    uint32_t m_StyleFlags;       // STYLE_ bits
    CSkinTheme* m_pSkinTheme;    // not owned
    CJString m_Title;            // the window text
    char const* m_INISectionName; // set by LoadPosition; the destructor saves under it
    CJString m_KeptINISectionName; // the text m_INISectionName points into
    bool m_bSaveSizeWithPosition; // set by LoadPosition
    uint8_t m_HotKeyPosition;    // first underlined character; 255 none
    uint8_t m_HotKeyLength;      // underlined characters
    int8_t m_HotKey;             // upper-case key that activates the window; 0 none
    bool m_bActive;              // in the active chain
    bool m_bTabStop;             // the focus may move here
    bool m_bOwnToolTip;          // updates its tooltip also while it has children
    bool m_bHotKeyWithoutTabStop; // takes its own hot key though no tab stop
    bool m_bVisible;
    bool m_bEnabled;
    bool m_bMouseMovesWhileDisabled;
    bool m_bOutline;             // the parent draws a box round it
    bool m_bModal;               // the input walk among siblings stops here
    bool m_bTransparentBackground;
    bool m_bDrawOnTop;           // drawn in the parent's second pass
    bool m_bFirstDrawNotified;   // the first-draw notice was sent
    uint8_t m_DragButtons;       // buttons of a drag in progress, bit n = button n
    CPoint m_DragStart;          // screen point where the last drag began
    uint32_t m_DragState;        // 0 when a drag begins; controls keep their bits here
    CBatchDrawManager* m_pBatchDrawManager; // never set in this toolkit
    uint8_t m_EdgeMargin;        // pixels between the edge and the children; 255 unset
    uint8_t m_ChildSpacing;      // pixels between children; 255 unset
    uint8_t m_SpaceAroundText;   // pixels kept free round the title
    bool m_bAmpersandHotKeys;    // SetTitle reads "&" as the hot-key mark
    CFont* m_pFont;              // not owned
    CColor m_BackgroundColor;
    CColor m_ForegroundColor;
    CColor m_HighlightColor;     // also the title's underline and the arrow titles
    CColor m_ShadowColor;        // the outline box of children
    CColor m_SelectColor;
    CColor m_HasFocusColor;      // the focus rectangle of children
    CRAzadav* m_pParent;
    CRAzadav* m_pFirstChild;     // front of the z-order
    CRAzadav* m_pLastChild;      // back of the z-order
    CRAzadav* m_pNextSibling;    // towards the back
    CRAzadav* m_pPrevSibling;    // towards the front
    bool m_bMarkedForClose;
    CScrollableWindowData* m_pScrollData; // owned; made on demand

    static CFrameList* s_pFrameListWithUIElements;
    static CFrameList* s_pFrameListWithUITextures;
    static CSequence* StandardMouseCursor[NUM_CURSOR_TYPES];
};
