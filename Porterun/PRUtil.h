// Paths of the bundle and the launcher's access to the window layer (alerts,
// cursor). Its files are read with os::ReadOwnFile.
#pragma once

#include "ui/UIBackend.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The window layer of the whole launcher; set by main before anything is shown.
extern ui::Backend* g_UI;

// The launcher program's own file (from /proc/self/exe, never the working
// folder); empty when unknown.
std::string PRGetProgramPath();

// The program path cut before its second-last '/': for ".../X.app/Contents/
// MacOS/X" the ".../X.app/Contents" folder. Fewer than two '/' give "".
// The result lives in one static buffer until the next call.
const char* GetContentsPath(const char* programPath);

// The bundle's Resources folder with a trailing '/', from the program path;
// empty when the program path is unknown.
std::string PRGetResourcesPath();

// The folder that holds the application bundle, computed once and kept: the
// Resources folder without "/Contents/Resources" and without the bundle's own
// name. False when the program path is unknown or the buffer is too small.
bool GetBundlePath(char* buffer, size_t size);
// The rule of GetBundlePath on a given Resources path (no caching).
std::string PRBundlePathFromResources(const std::string& resources);
// Makes the bundle's folder the working folder (nothing for an empty path).
int ChangeWorkingDirectoryToBundleStart();

// Alerts take texts of at most 255 characters; longer ones are cut.
std::string PRCutTo255(const std::string& text);
int PRAlert(ui::AlertKind kind, const std::string& title, const std::string& message,
            const std::vector<std::string>& buttons = {}, int defaultButton = 0);

// Cursor kinds of the launcher: 0 arrow, 1 text edit, 2 pointing hand, 3 wait.
enum PRSystemCursorTypes
{
    kPRCursorArrow = 0,
    kPRCursorTextEdit = 1,
    kPRCursorPointingHand = 2,
    kPRCursorWait = 3,
};
int PRSetCursorToType(int type);
