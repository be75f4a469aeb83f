// Events the window layer hands to its client: mouse, keyboard, commands and
// window requests, in window coordinates (top-left origin, pixels).
#pragma once

#include <cstdint>

namespace ui
{

// Four-character command codes, as the menus and agreement buttons send them.
constexpr uint32_t FourCC(char a, char b, char c, char d)
{
    return (uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) | (uint32_t(uint8_t(c)) << 8) |
           uint32_t(uint8_t(d));
}
constexpr uint32_t kCommandQuit = FourCC('q', 'u', 'i', 't');
constexpr uint32_t kCommandOK = FourCC('o', 'k', ' ', ' ');
constexpr uint32_t kCommandNot = FourCC('n', 'o', 't', '!');

// Modifier bits in the classic layout the engine library reads.
constexpr uint32_t kModCommand = 0x0100;
constexpr uint32_t kModShift = 0x0200;
constexpr uint32_t kModOption = 0x0800;
constexpr uint32_t kModControl = 0x1000;
constexpr uint32_t kModRightShift = 0x2000;
constexpr uint32_t kModRightControl = 0x8000;

// Character codes of the keys that type no printable character.
constexpr uint8_t kKeyHome = 1;
constexpr uint8_t kKeyEnd = 4;
constexpr uint8_t kKeyBackspace = 8;
constexpr uint8_t kKeyTab = 9;
constexpr uint8_t kKeyPageUp = 11;
constexpr uint8_t kKeyPageDown = 12;
constexpr uint8_t kKeyReturn = 13;
constexpr uint8_t kKeyEscape = 27;
constexpr uint8_t kKeyLeft = 28;
constexpr uint8_t kKeyRight = 29;
constexpr uint8_t kKeyUp = 30;
constexpr uint8_t kKeyDown = 31;
constexpr uint8_t kKeyDelete = 127;

enum class EventType : uint8_t
{
    MouseDown,
    MouseUp,
    MouseMove, // moved with no button held
    MouseDrag, // moved with a button held
    MouseWheel,
    KeyDown,
    KeyRepeat,
    KeyUp,
    ModifiersChanged,
    Command,     // a menu or keyboard command (quit, cut, copy ...)
    WindowClose, // the window's close box
    Draw,        // the window's content must be drawn again
};

struct Event
{
    EventType type = EventType::Draw;
    int32_t x = 0;          // mouse events: window x
    int32_t y = 0;          // mouse events: window y
    int32_t button = 0;     // mouse buttons: 1 primary, 2 secondary, 3 other
    int32_t wheel = 0;      // wheel: lines, positive away from the user
    uint8_t character = 0;  // key events: the character code typed
    uint32_t modifiers = 0; // modifier bits held (kMod...)
    uint32_t command = 0;   // command events: the four-character code
};

// The client's side of the event loop.
class EventSink
{
public:
    virtual ~EventSink() = default;
    virtual void HandleEvent(const Event& event) = 0;
    // Called between events and at least every 50 ms while the loop waits, so
    // that requests recorded by signal handlers are acted on promptly.
    virtual void Idle() {}
};

} // namespace ui
