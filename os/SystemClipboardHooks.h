// The window layer's access to the desktop's clipboard. The engine keeps its
// clipboard in the process; once the window layer fills this table, text put
// on the engine's clipboard goes to the desktop's clipboard and text read
// from it comes from there. The desktop's text is UTF-8.
#pragma once

#include <string>

struct SSystemClipboardHooks
{
    // Replaces the desktop clipboard's contents with the text; false when the
    // desktop refused it.
    bool (*SetText)(std::string const& utf8);
    // The desktop clipboard's text; false when it holds none.
    bool (*GetText)(std::string& utf8);
    // Empties the desktop clipboard (the engine put data only it can read).
    void (*Clear)();
};

// Copies the table (members may be null); null removes the hooks.
void SetSystemClipboardHooks(SSystemClipboardHooks const* hooks);
// A copy of the installed table; every member is null without a window layer.
SSystemClipboardHooks GetSystemClipboardHooks();
