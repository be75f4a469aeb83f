// A backend of the window layer provides every service; the client chooses one
// by name and never includes a backend's own headers.
#pragma once

#include "ui/UIAlert.h"
#include "ui/UIClipboard.h"
#include "ui/UICursor.h"
#include "ui/UITimer.h"
#include "ui/UIWindow.h"

#include <memory>
#include <string>

namespace ui
{

class Backend : public WindowService,
                public TimerService,
                public AlertService,
                public CursorService,
                public ClipboardService
{
public:
    virtual const char* Name() const = 0;

    // Where an alert goes that the backend cannot show itself (a display
    // without what its message boxes need): the client's own window. Not
    // owned; null leaves such alerts to a line on standard error.
    void SetAlertFallback(AlertService* fallback) { m_AlertFallback = fallback; }

    // Whether every picture the input script asked for was written. A run
    // with one that was not ends with a non-zero status, whatever else it
    // did: the program went on past the failed write, and said why.
    bool WroteEveryPicture() const { return m_EveryPictureWritten; }

protected:
    void PictureNotWritten() { m_EveryPictureWritten = false; }

    // Hands an alert the backend could not show to the fallback, and returns
    // its answer; without a fallback writes "<title>: <message>" to
    // standard error and returns the default button.
    int AlertElsewhere(AlertKind kind, const std::string& title, const std::string& message,
                       const std::vector<std::string>& buttons, int defaultButton);

private:
    AlertService* m_AlertFallback = nullptr;
    bool m_EveryPictureWritten = true;
};

struct BackendOptions
{
    std::string name;       // "sdl", "headless", or empty: sdl when a display exists
    std::string scriptPath; // input script (headless; also drives the sdl backend in tests)
    bool fakeClock = false; // headless: time moves only through the script's waits
};

// Removes the window-layer options from the command line (--headless,
// --backend=<name>, --script <file>, --fake-clock) and fills the options.
// Returns false with a message in error for a malformed option.
bool ParseBackendOptions(int& argc, char** argv, BackendOptions& options, std::string& error);

// Whether a display server named in the environment (DISPLAY,
// WAYLAND_DISPLAY) answers on its local socket; an X display on another host
// counts as reachable. When none answers, why (when given) says so.
bool DisplayAvailable(std::string* why = nullptr);

// Creates the chosen backend; null with a message in error when it cannot
// start. Without a name, a display named in the environment that does not
// answer is such a failure; with no display named the backend is headless.
std::unique_ptr<Backend> CreateBackend(const BackendOptions& options, std::string& error);

} // namespace ui
