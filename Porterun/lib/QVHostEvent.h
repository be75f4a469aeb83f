// The plain event record the launcher hands to the engine library's
// qvdll_HandleMacEvent in place of a toolkit event: the classic class codes
// ('keyb', 'mous', 'cmds', 'wind') and kinds, and the parameters the library
// reads. Character codes are unsigned.
#pragma once

#include <cstdint>

struct QVHostEvent
{
    uint32_t eventClass; // 'keyb', 'mous', 'cmds', 'wind'
    uint32_t eventKind;  // keyb: 1 down, 2 repeat, 3 up, 4 modifiers; mous: 1 down, 2 up, 5 moved, 6 dragged,
                         // 10 wheel; cmds: 1
    uint32_t modifiers;  // 'kmod': 0x0100 command, 0x0200 shift, 0x0800 option, 0x1000 control, 0x2000 right
                         // shift, 0x8000 right control
    uint8_t character;   // 'kchr': the character typed
    uint8_t reserved[3]; // zero
    uint16_t mouseButton; // 'mbtn': 1 primary, 2 secondary, 3 other
    uint16_t reserved2;   // zero
    uint32_t command;     // '----': the command ID of a 'cmds' event
    int32_t x;            // mouse location in the view, pixels
    int32_t y;
    int32_t wheelDelta; // wheel: lines
};

constexpr uint32_t kQVEventClassKeyboard = 0x6B657962; // 'keyb'
constexpr uint32_t kQVEventClassMouse = 0x6D6F7573;    // 'mous'
constexpr uint32_t kQVEventClassCommand = 0x636D6473;  // 'cmds'
constexpr uint32_t kQVEventClassWindow = 0x77696E64;   // 'wind'
