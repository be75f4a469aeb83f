// The window service: one window whose content is a 32-bit picture the client
// draws itself, and the event loop that feeds the client.
#pragma once

#include "ui/UIEvent.h"
#include "ui/UIMenu.h"

#include <cstdint>

namespace ui
{

// Pixel layout of every picture handed to the window: rows top first, each
// pixel a little-endian 32-bit word 0x??RRGGBB (bytes blue, green, red, unused).
class WindowService
{
public:
    virtual ~WindowService() = default;

    // Opens the window (hidden until Show). False when it cannot be made.
    virtual bool OpenWindow(const char* title, int width, int height) = 0;
    virtual void SetTitle(const char* title) = 0;
    // Copies the picture into the window. The caller keeps the buffer.
    virtual void Present(const uint8_t* pixels, int width, int height, int pitchBytes) = 0;
    // A buffer of width x height pixels (rows of width * 4 bytes) that the
    // window keeps its picture in, for the client to draw its next frame
    // into; presenting it then needs no copy. Null when the window is not
    // open at that size or keeps no such buffer: the client draws into its
    // own. The buffer lives until the window is opened again; what is drawn
    // into it counts as the window's picture once it is presented.
    virtual uint8_t* DrawingBuffer(int width, int height)
    {
        (void)width;
        (void)height;
        return nullptr;
    }
    // Asks for a Draw event at the next turn of the loop (coalesced).
    virtual void Invalidate() = 0;

    virtual void Show() = 0;
    virtual void Hide() = 0;
    virtual void Raise() = 0;
    virtual bool IsVisible() const = 0;
    // The pointer in screen coordinates; false when unknown.
    virtual bool GetCursorPosition(int32_t& x, int32_t& y) = 0;
    // Whether the window has the keyboard focus.
    virtual bool HasKeyboardFocus() const = 0;

    // The menu bar: key equivalents of its items arrive as their commands.
    void SetMenuBar(const MenuBar& menuBar) { m_MenuBar = menuBar; }
    const MenuBar& GetMenuBar() const { return m_MenuBar; }

    // Runs the event loop until QuitLoop; the loop may be run again later.
    virtual void Run(EventSink& sink) = 0;
    virtual void QuitLoop() = 0;

protected:
    MenuBar m_MenuBar;
};

} // namespace ui
