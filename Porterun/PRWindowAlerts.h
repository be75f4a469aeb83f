// Alerts that no message box could show (a display without what the
// window layer's message boxes need): the launcher draws them over its own
// window as a notice, which the next click or key press puts away.
#pragma once

#include "Porterun/PRImage.h"
#include "ui/UIAlert.h"

#include <string>

class PRWindowAlerts : public ui::AlertService
{
public:
    // Queues the notice in the view while the window is shown (else writes
    // "<title>: <message>" to standard error: no one would see it) and
    // answers with the default button at once.
    int Alert(ui::AlertKind kind, const std::string& title, const std::string& message,
              const std::vector<std::string>& buttons, int defaultButton) override;
};

// Shows the alert after which the launcher ends. When it becomes a notice in
// the window, the window stays until the player puts the notice away (or
// closes the window or quits), and "<title>: <message>" also goes to
// standard error, which outlives the window.
void PRAlertBeforeExit(ui::AlertKind kind, std::string const& title, std::string const& message);

// Draws a notice box with the title, the message wrapped to the box (its
// own line breaks kept) and how to put it away, centred in the canvas.
void PRDrawNotice(PRCanvas& canvas, const std::string& title, const std::string& message);
