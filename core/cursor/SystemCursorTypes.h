// The system cursor types: the pointer shapes the desktop draws for us. A
// sequence that replaces the mouse pointer names one of them ("Mouse/System
// Cursor Replacement"), and the mouse hands its code to the window layer.
#pragma once

#include "core/objects/CVirtualArray.h"

#include <cstdint>

enum ESystemCursorType : uint32_t
{
    kSystemCursorDefault = 0,       // "Default Cursor"
    kSystemCursorTextEdit = 1,      // "Text Edit"
    kSystemCursorWebLinkFinger = 2, // "Web Link Finger"
    kSystemCursorWait = 3,          // "Wait Cursor"
};

// The named-code rows of the types, ended by a row whose name is null; they
// are constant data, valid before any static object is constructed, so the
// code table list over them (g_SystemCursorTypeTable) may be built by any
// static initialiser.
CCodeStringTable const* GetSystemCursorTypeRows();
