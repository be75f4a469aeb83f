// The host's plain event record as qvdll_HandleMacEvent reads it: the
// classic four-character class codes and kinds, and the parameters the
// session reads. Hosts fill a record of this layout (36 bytes, native byte
// order); the library never writes it.
#pragma once

#include <cstddef>
#include <cstdint>

struct HostEventRecord
{
    uint32_t eventClass; // 'keyb', 'mous', 'cmds'; others are not the session's
    uint32_t eventKind;  // keyb: 1 down, 2 repeat, 3 up, 4 modifiers; mous: 1 down, 2 up
    uint32_t modifiers;  // 'kmod': 0x0100 command, 0x0200 shift, 0x1000 control, 0x2000 right
                         // shift, 0x8000 right control
    uint8_t character;   // 'kchr': unsigned character code
    uint8_t reserved[3];
    uint16_t mouseButton; // 'mbtn': 1 primary, 2 secondary, anything else another button
    uint16_t reserved2;
    uint32_t command; // '----': the command ID of a 'cmds' event
    int32_t x;        // the host's pointer position; positions come through
    int32_t y;        // qvdll_SetMousePosition, so these are not read
    int32_t wheelDelta;
};

static_assert(sizeof(HostEventRecord) == 36, "the record's layout is shared with hosts");
static_assert(offsetof(HostEventRecord, character) == 12, "the record's layout is shared with hosts");
static_assert(offsetof(HostEventRecord, mouseButton) == 16, "the record's layout is shared with hosts");
static_assert(offsetof(HostEventRecord, command) == 20, "the record's layout is shared with hosts");

constexpr uint32_t FourCharCode(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) << 24 | uint32_t(uint8_t(b)) << 16 | uint32_t(uint8_t(c)) << 8 | uint8_t(d);
}

constexpr uint32_t kHostEventClassKeyboard = FourCharCode('k', 'e', 'y', 'b');
constexpr uint32_t kHostEventClassMouse = FourCharCode('m', 'o', 'u', 's');
constexpr uint32_t kHostEventClassCommand = FourCharCode('c', 'm', 'd', 's');

// Command IDs of 'cmds' events.
constexpr uint32_t kHostCommandCut = FourCharCode('c', 'u', 't', ' ');
constexpr uint32_t kHostCommandCopy = FourCharCode('c', 'o', 'p', 'y');
constexpr uint32_t kHostCommandPaste = FourCharCode('p', 'a', 's', 't');
constexpr uint32_t kHostCommandClear = FourCharCode('c', 'l', 'e', 'a');
constexpr uint32_t kHostCommandSelectAll = FourCharCode('s', 'a', 'l', 'l');

// The key translation: the engine key code a host character code puts into
// the typed-character queue, or -1 when the character is ignored. Codes 128
// to 255 stand for themselves.
int TranslateHostKeyCode(uint8_t character);
