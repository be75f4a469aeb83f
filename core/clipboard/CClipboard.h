// The clipboard by named flavours. The edit control copies with SetText and
// pastes with GetText.
//
//   "Text"           8-bit (Latin-1) text with its terminating zero byte
//   "UnicodeText"    16-bit text in machine order
//   "CObject"        an engine object's data
//   "Dirty CObject"  the same, marked as changed
//
// Names are compared ignoring case; every other name shares one unnamed
// flavour. Putting data under one flavour empties the others, as a copy
// replaces the whole clipboard.
//
// The data lives in the process. When the window layer connects the
// desktop's clipboard (os/SystemClipboardHooks.h), the two text
// flavours go to and come from the desktop as UTF-8 (characters that Latin-1
// cannot hold read back as '?'), and putting an object empties the desktop's
// clipboard; an object is then readable until the desktop's clipboard gets
// text from elsewhere.
#pragma once

#include <cstdint>

// Four-character flavour types.
const uint32_t kClipboardFlavourText = 0x54455854u;         // 'TEXT'
const uint32_t kClipboardFlavourUnicodeText = 0x75747874u;  // 'utxt'
const uint32_t kClipboardFlavourCObject = 0x434F626Au;      // 'CObj'
const uint32_t kClipboardFlavourDirtyCObject = 0x44436F62u; // 'DCob'
const uint32_t kClipboardFlavourUnknown = 0x3F3F3F3Fu;      // '????'

// Results of the put operations.
const int kClipboardNoError = 0;
const int kClipboardParameterError = -50; // null data with a size, a negative length
const int kClipboardRefused = -100;       // the desktop refused the data

// The flavour type a name stands for.
uint32_t GetClipboardFlavourType(char const* name);

// Replaces the clipboard's contents with size bytes of data under the
// flavour. Returns kClipboardNoError or an error.
int HAL_SetClipboardData(char const* flavour, unsigned char const* data, uint32_t size);
// A new buffer (delete[] by the caller) with the flavour's data followed by
// two zero bytes, so that both 8-bit and 16-bit text in it end; size (when
// given) becomes the data's size + 2. Null when the clipboard holds no such
// data.
unsigned char* HAL_GetClipboardData(char const* flavour, uint32_t* size);

class CClipboard
{
public:
    static CClipboard* Instance();
    ~CClipboard();
    CClipboard(CClipboard const&) = delete;
    CClipboard& operator=(CClipboard const&) = delete;

    // Puts the text and its terminating zero byte as "Text".
    int SetText(char const* text);
    // Puts the first length bytes of text (ending early at a zero byte).
    int SetText(char const* text, int length);

    // The flavour's data as HAL_GetClipboardData gives it. The clipboard
    // keeps the buffer until the next Get (which frees it) or the end of the
    // process; null when there is no such data.
    unsigned char* Get(char const* flavour, uint32_t* size);
    // Get("Text", null) as text.
    char* GetText();

private:
    CClipboard() = default;

    unsigned char* m_pLastData = nullptr; // the buffer of the last Get, owned
};
