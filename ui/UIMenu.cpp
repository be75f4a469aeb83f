#include "ui/UIMenu.h"

#include <cctype>

namespace ui
{

uint32_t MenuBar::CommandForKey(uint8_t character, uint32_t modifiers) const
{
    if (!(modifiers & (kModControl | kModRightControl | kModCommand)) || character == 0)
        return 0;
    // Control with a letter may arrive as the letter or as its control code.
    char key = character < 27 ? char('a' + character - 1) : char(std::tolower(character));
    for (const MenuItem& item : m_Items)
        if (item.key != 0 && item.key == key)
            return item.command;
    return 0;
}

bool MenuBar::TranslateKey(Event& event) const
{
    if (event.type != EventType::KeyDown)
        return false;
    uint32_t command = CommandForKey(event.character, event.modifiers);
    if (command == 0)
        return false;
    event = Event();
    event.type = EventType::Command;
    event.command = command;
    return true;
}

} // namespace ui
