// Connects a backend to the platform's questions that need a window (pointer
// position, key window, raising the window) and to the engine's clipboard, in
// the process that links this layer.
#pragma once

#include "ui/UIBackend.h"

namespace ui
{

// Fills the platform's host-window and clipboard tables from the backend;
// null removes them. The backend must outlive the installation.
void InstallPlatformHooks(Backend* backend);

} // namespace ui
