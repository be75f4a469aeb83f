// Alerts that no message box could show (a display without what the
// window layer's message boxes need): the launcher draws them over its own
// window as a notice, which the next click or key press puts away.
#pragma once

#include "ui/UIAlert.h"

#include <string>
#include <vector>

class PRWindowAlerts : public ui::AlertService
{
public:
    // Queues the notice in the view, showing the window when it is hidden
    // (without a view, writes "<title>: <message>" to standard error: no
    // one would see it), and answers with the default button at once.
    int Alert(ui::AlertKind kind, const std::string& title, const std::string& message,
              const std::vector<std::string>& buttons, int defaultButton) override;
};

// Shows the alert after which the launcher ends. When it becomes a notice in
// the window, the window stays until the player puts the notice away (or
// closes the window or quits, or a request to end arrives).
void PRAlertBeforeExit(ui::AlertKind kind, std::string const& title, std::string const& message);

// Keeps the window up while notices wait, before the launcher ends: each
// click or key press puts one away; closing the window, quitting or a
// request to end (SIGTERM, SIGINT, SIGHUP) ends the wait at once.
void PRShowNoticesBeforeExit();
