// Start-up checks, event routing of the main window, and the one-time
// shutdown.
#pragma once

#include "ui/UIEvent.h"
#include "ui/UIMenu.h"

#include <csignal>

// Opens "<folder>/<file>" for reading; when it cannot, a "Game File Missing"
// alert naming the path and why (the failed open's error, or what stands
// there in place of a file) and a line on standard error; false.
bool TestFileExists(const char* folder, const char* file);
// The three data archives of the Resources folder, each checked (and each
// missing one reported); true only when all exist.
bool TestBasicFunctionality(const char* programPath);

// Runs once: ends the game, shuts the library down, quits the loop and
// destroys the view singleton. Later calls do nothing.
void InitiateSystemShutdown(int signalNumber);

// The launcher's menu bar: Quit, and the edit commands a menu session takes.
ui::MenuBar PRBuildMenuBar();

// SIGTERM (and SIGINT, SIGHUP) only records the request; the main loop runs
// the shutdown, at its next idle call or its next event, whichever comes
// first (the event is then not handled).
extern volatile std::sig_atomic_t g_TerminationRequested;
void InstallTerminationHandler();

// The main window's events: the buttons outside a menu session, the library
// inside one; quit and close run the one-time shutdown.
class MainAppEventHandler : public ui::EventSink
{
public:
    void HandleEvent(const ui::Event& event) override;
    void Idle() override;
};
