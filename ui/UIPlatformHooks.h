// Connects a backend to the platform's questions that need a window (pointer
// position, key window, raising the window) and to the engine's clipboard, in
// the process that links this layer, and serves the engine library loaded
// into that process its pointer shapes and alerts.
#pragma once

#include "ui/UIBackend.h"

namespace ui
{

// Fills the platform's host-window and clipboard tables and the host
// services of the engine library from the backend; null removes them. The
// backend must outlive the installation.
void InstallPlatformHooks(Backend* backend);

// The host services alone (os/HostServices.h): the engine library's pointer
// shapes go to the cursor service and its alerts to the alert service; null
// removes each. Both must outlive the installation.
void InstallHostServices(CursorService* cursor, AlertService* alerts);

} // namespace ui
