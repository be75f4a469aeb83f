// The host event record for an event of the launcher's window layer: the
// classic class and kind codes the engine library reads, with the event's
// character, modifiers, button, command, position and wheel. Shared by the
// launcher and the host tool qvhost.
#pragma once

#include "Porterun/lib/QVHostEvent.h"
#include "ui/UIEvent.h"

#include <cstring>

inline QVHostEvent ToHostEvent(ui::Event const& e)
{
    QVHostEvent h;
    std::memset(&h, 0, sizeof h);
    h.modifiers = e.modifiers;
    h.character = e.character;
    h.mouseButton = uint16_t(e.button);
    h.command = e.command;
    h.x = e.x;
    h.y = e.y;
    h.wheelDelta = e.wheel;
    switch (e.type)
    {
    case ui::EventType::MouseDown:
        h.eventClass = kQVEventClassMouse, h.eventKind = 1;
        break;
    case ui::EventType::MouseUp:
        h.eventClass = kQVEventClassMouse, h.eventKind = 2;
        break;
    case ui::EventType::MouseMove:
        h.eventClass = kQVEventClassMouse, h.eventKind = 5;
        break;
    case ui::EventType::MouseDrag:
        h.eventClass = kQVEventClassMouse, h.eventKind = 6;
        break;
    case ui::EventType::MouseWheel:
        h.eventClass = kQVEventClassMouse, h.eventKind = 10;
        break;
    case ui::EventType::KeyDown:
        h.eventClass = kQVEventClassKeyboard, h.eventKind = 1;
        break;
    case ui::EventType::KeyRepeat:
        h.eventClass = kQVEventClassKeyboard, h.eventKind = 2;
        break;
    case ui::EventType::KeyUp:
        h.eventClass = kQVEventClassKeyboard, h.eventKind = 3;
        break;
    case ui::EventType::ModifiersChanged:
        h.eventClass = kQVEventClassKeyboard, h.eventKind = 4;
        break;
    case ui::EventType::Command:
        h.eventClass = kQVEventClassCommand, h.eventKind = 1;
        break;
    case ui::EventType::WindowClose:
        h.eventClass = kQVEventClassWindow, h.eventKind = 72;
        break;
    case ui::EventType::Draw:
        h.eventClass = kQVEventClassWindow, h.eventKind = 2;
        break;
    }
    return h;
}
