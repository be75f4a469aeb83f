// The drawing calls of one frame of the menu session, as the recorder
// keeps them: equal calls give equal bytes, so that a frame's calls are
// compared with the last drawn frame's byte for byte; and what the session
// does with two frames' calls (the cells they mark, where they differ, and
// the calls drawn again in part).
#pragma once

#include "graphics/frames/CColor.h"
#include "graphics/frames/CRect.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class CDirtyRectFrame;
class CDirtyRects;
class CPalette;

// One drawing call that reached the back buffer, in the back buffer's
// coordinates: equal calls give equal bytes (a record starts zeroed, or is
// written whole).
struct DrawCall
{
    uint16_t kind;  // a DrawCallKind
    uint16_t marks; // a MarkKind: what the back buffer marks for the call
    union
    {
        uint32_t colour; // a fill's, a point's or a line's colour (32-bit form)
        float opacity;   // a blit's: its type's opacity at the call
    };
    CRect area;             // what the back buffer marks for the call; a blit's destination as it clips it
    CRect sourceRect;       // a blit's source rectangle as the back buffer clips it; a line's end points
    void const* source;     // a blit's source frame, a remap's table (the recorder's copy of it)
    union
    {
        void const* blitType; // a blit's type
        uint64_t lineStyle;   // a line's style at the call (the surfaces' line render type)
    };
    uint64_t sourceVersion; // a blit's source's content version at the call; a line's whole colour, by index
};

// What the back buffer marks for a call.
enum MarkKind : uint32_t
{
    kMarksNothing = 0,
    kMarksArea,  // the call's area (which may be empty and still mark its cell)
    kMarksWhole, // every cell
};

static_assert(sizeof(DrawCall) == 64, "calls are compared byte for byte: no padding, one cache line");

// A frame's calls. The storage only grows, so that recording a frame
// allocates nothing once the list has reached the session's size.
class DrawCallList
{
public:
    size_t Size() const { return m_Count; }
    DrawCall const* Data() const { return m_Storage.data(); }
    DrawCall const& operator[](size_t i) const { return m_Storage[i]; }
    // A new zeroed call at the end.
    DrawCall& Add()
    {
        DrawCall& call = AddUnset();
        call = DrawCall{};
        return call;
    }
    // A new call at the end, every byte of which the caller writes.
    DrawCall& AddUnset()
    {
        if (m_Count == m_Storage.size())
            m_Storage.resize(m_Storage.size() * 2 + 256);
        return m_Storage[m_Count++];
    }
    // The whole colour of a fill or a point (its 32-bit form alone is
    // compared; the call is drawn again with all of it), by index.
    uint32_t AddColour(CColor const& colour)
    {
        if (m_ColourCount == m_Colours.size())
            m_Colours.resize(m_Colours.size() * 2 + 16);
        m_Colours[m_ColourCount] = colour;
        return uint32_t(m_ColourCount++);
    }
    CColor const& Colour(uint32_t index) const { return m_Colours[index]; }
    // A line or a whole-surface fill is among the calls: they are never
    // drawn again in part.
    void NoteCallDrawnWhole() { m_DrawnWhole = true; }
    bool HasCallsDrawnWhole() const { return m_DrawnWhole; }
    // The game palette the calls are drawn with (the colours of 8-bit
    // pictures without a palette of their own). It changes only between
    // frames, so the calls keep it once, not each.
    void NoteGamePalette(CPalette const& palette);
    bool HasSameGamePalette(DrawCallList const& other) const { return m_GamePalette == other.m_GamePalette; }
    void Clear()
    {
        m_Count = 0;
        m_ColourCount = 0;
        m_DrawnWhole = false;
        m_GamePalette.clear();
    }

private:
    std::vector<DrawCall> m_Storage;
    size_t m_Count = 0;
    std::vector<CColor> m_Colours;
    size_t m_ColourCount = 0;
    bool m_DrawnWhole = false;
    std::vector<uint8_t> m_GamePalette; // its table's bytes
};

enum DrawCallKind : uint32_t
{
    kDrawBlit = 1,
    kDrawClear, // a rectangle cleared to zero
    kDrawFill,
    kDrawRemap,
    kDrawPoint,
    kDrawLine, // lines are drawn from clipped end points: never redrawn in part
    kDrawLineFloat,
    kDrawWhole, // a fill of the whole surface: never redrawn in part
};

// What a frame must draw, from its calls and the last drawn frame's.
enum class FrameChange
{
    Nothing, // the same calls: the back buffer already holds the frame's picture
    Part,    // the calls differ only within the cells marked in *changed (no line, no whole fill)
    All,     // draw everything again
};

// Adds to marks the cells the back buffer marks for the calls; with rows (a
// flag per cell row) only the calls that reach a flagged row, and with noted
// without the calls equal to the call at the same place there.
void MarkCalls(DrawCallList const& calls, CDirtyRects* marks, std::vector<uint8_t> const* rows,
               DrawCallList const* noted = nullptr);
// The same for the calls of the indices alone.
void MarkCallsAt(DrawCallList const& calls, std::vector<uint32_t> const& indices, CDirtyRects* marks,
                 std::vector<uint8_t> const* rows);
// The calls that mark an area reaching bounds, by index, into *reaching;
// false when a blit among them cannot be drawn again as it was recorded
// (its source has changed since the call).
bool CallsToDrawAgain(DrawCallList const& calls, CRect const& bounds, std::vector<uint32_t>* reaching);
// Draws the calls of reaching (from CallsToDrawAgain) again into the back
// buffer, clipped to the parts, exactly as it drew them; nothing is marked.
// A line is drawn whole, once: only a picture drawn again whole has one.
void DrawCallsAgain(DrawCallList const& calls, std::vector<uint32_t> const& reaching, CDirtyRectFrame* back,
                    std::vector<CRect> const& parts);
// What a frame must draw, from its calls (now) and the last drawn frame's
// (before); for a part, the cells that differ are set in *changed and the
// indices of the calls that differ listed in *differing. Calls kept with
// another game palette draw another picture.
FrameChange CompareDrawCalls(DrawCallList const& now, DrawCallList const& before, CRect const& surface,
                             CDirtyRects* changed, std::vector<uint32_t>* differing);
