// The menu service: the application's menu bar as a table of items, each with
// the four-character command it sends and its key equivalent. A backend sends
// an item's command when its key is typed with Control (or Command) held, in
// place of the key itself.
#pragma once

#include "ui/UIEvent.h"

#include <string>
#include <vector>

namespace ui
{

struct MenuItem
{
    std::string menu;  // the menu it belongs to ("File", "Edit")
    std::string title; // the item's text
    uint32_t command;  // the command it sends
    char key;          // lower-case key equivalent, 0 for none
};

class MenuBar
{
public:
    void SetItems(std::vector<MenuItem> items) { m_Items = std::move(items); }
    const std::vector<MenuItem>& Items() const { return m_Items; }
    // The command of a typed key (with its modifiers), or 0 when no item has it.
    uint32_t CommandForKey(uint8_t character, uint32_t modifiers) const;
    // Turns a key-down of an item's key equivalent into the item's command.
    // Returns true when the event was changed.
    bool TranslateKey(Event& event) const;

private:
    std::vector<MenuItem> m_Items;
};

} // namespace ui
