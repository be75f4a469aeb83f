// The notice box the launcher draws over its window: an alert that no
// message box could show, or one that waits before the launcher ends.
#pragma once

#include "Porterun/PRImage.h"

#include <string>

// Draws a notice box with the title, the message wrapped to the box (its
// own line breaks kept) and how to put it away, centred in the canvas.
void PRDrawNotice(PRCanvas& canvas, const std::string& title, const std::string& message);
