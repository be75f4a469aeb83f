// The host event record for an event of the launcher's window layer: the
// classic class and kind codes the engine library reads, with the event's
// character, modifiers, button, command, position and wheel. Shared by the
// launcher and the host tool qvhost.
#pragma once

// The record and its codes, not the library's prototypes: a host binds the
// functions itself.
#ifndef NIMBREL_SOLUTION_NO_PROTOTYPES
#define NIMBREL_SOLUTION_NO_PROTOTYPES 1
#endif
#include "api/NimbrelSolution.h"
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
        h.eventClass = QV_EVENT_CLASS_MOUSE, h.eventKind = 1;
        break;
    case ui::EventType::MouseUp:
        h.eventClass = QV_EVENT_CLASS_MOUSE, h.eventKind = 2;
        break;
    case ui::EventType::MouseMove:
        h.eventClass = QV_EVENT_CLASS_MOUSE, h.eventKind = 5;
        break;
    case ui::EventType::MouseDrag:
        h.eventClass = QV_EVENT_CLASS_MOUSE, h.eventKind = 6;
        break;
    case ui::EventType::MouseWheel:
        h.eventClass = QV_EVENT_CLASS_MOUSE, h.eventKind = 10;
        break;
    case ui::EventType::KeyDown:
        h.eventClass = QV_EVENT_CLASS_KEYBOARD, h.eventKind = 1;
        break;
    case ui::EventType::KeyRepeat:
        h.eventClass = QV_EVENT_CLASS_KEYBOARD, h.eventKind = 2;
        break;
    case ui::EventType::KeyUp:
        h.eventClass = QV_EVENT_CLASS_KEYBOARD, h.eventKind = 3;
        break;
    case ui::EventType::ModifiersChanged:
        h.eventClass = QV_EVENT_CLASS_KEYBOARD, h.eventKind = 4;
        break;
    case ui::EventType::Command:
        h.eventClass = QV_EVENT_CLASS_COMMAND, h.eventKind = 1;
        break;
    case ui::EventType::WindowClose:
        h.eventClass = QV_EVENT_CLASS_WINDOW, h.eventKind = 72;
        break;
    case ui::EventType::Draw:
        h.eventClass = QV_EVENT_CLASS_WINDOW, h.eventKind = 2;
        break;
    }
    return h;
}
