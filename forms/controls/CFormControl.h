// The data side of one element of a form: its name, its place in design
// pixels, its child controls and optionally a skin theme of its own. When a
// page is shown each control makes one toolkit window under its parent's,
// and destroys it again when the page goes; the control lives with its form.
#pragma once

#include <cstdint>

#include "core/objects/CObject.h"
#include "core/objects/CVirtualArray.h"
#include "core/properties/CPObjectProperty.h"

class CRAzadav;

// Which point of its window a control's position gives.
enum
{
    kPositionTopLeft = 0,
    kPositionCenter = 1,
    kPositionTopRight = 2,
    kPositionTopCenter = 3,
};
extern CCodeTableList FormControlPositionMethodList;

class CFormControl : public CObject
{
    NIMBREL_DECLARE_CLASS(CFormControl)
public:
    CFormControl();
    ~CFormControl() override;

    // Makes the window, adds it to the parent, applies the properties and
    // returns the window under which the child controls go.
    virtual CRAzadav* CreateWindowControl(CRAzadav const* themeSource, CRAzadav* parent) = 0;
    // Asks the window to close and forgets it.
    virtual void DestroyWindowControl() = 0;
    // The control's window, or null while it has none.
    virtual CRAzadav* GetRAzadav() = 0;
    // The base passes the call to the child controls; concrete controls
    // replace the token in their own texts and actions first.
    virtual void SubstituteStringRecursive(CJString& token, CJString& value);
    // A hook for a form editor.
    virtual bool EditActionTarget();
    // Applies the control's state to its window; nothing without a window.
    virtual void UpdateControl() = 0;

    void CreateWindowControlsRecursive(CRAzadav const* themeSource, CRAzadav* parent, float scale);
    void DestroyWindowControlsRecursive();
    // This control or the first descendant, depth-first, whose name matches
    // case-insensitively; an empty name finds nothing.
    CFormControl* FindControlRecursive(CJString const& name);

    unsigned GetNumChildControls() const { return m_ChildCount; }
    CFormControl* GetChildControl(unsigned i) const
    {
        return i < m_ChildCount ? m_ChildControls[i] : nullptr;
    }
    float GetScale() const { return m_Scale; }

    CPoint m_Position;              // design pixels, relative to the parent window
    uint32_t m_PositionMethod;      // index into FormControlPositionMethodList
    CJString m_Name;                // how pages and actions find the control
    uint32_t m_Theme;               // 0: inherit; else an index into the theme list
    CFormControl** m_ChildControls; // owned; elements may be null
    uint32_t m_ChildCount;
    uint32_t m_ChildCapacity;

protected:
    float m_Scale; // given with the last window creation
};

// A design value in pixels at a scale, truncated toward zero and kept
// within plus or minus kMaxFormPixels.
int const kMaxFormPixels = 1 << 20;
int ScaleDesignValue(double value, float scale);

// Moves x and y from the point the method names to the window's top-left
// corner; unknown methods change nothing.
void AdjustPositionBasedOnPositionMethod(CRAzadav* window, unsigned int method, int& x, int& y);

// Closes a control's window, when it has one, and forgets it; the window
// tree deletes the window once the toolkit has closed it.
template <class Window>
void CloseControlWindow(Window*& window)
{
    if (window)
        window->MarkForClose();
    window = nullptr;
}

// "\n", "\t", "\r", "\b" and "\f" become the control characters they name.
void DecodeEscapeCharacters(CJString& text);
