// QXWindowUI: the installer's window (SDL2). It shows the current file's
// name, its kind, a progress bar and a Stop button; the questions are SDL
// message boxes over it. The main thread runs SDL's event loop, which the
// worker wakes with an SDL user event whenever it queues a request.
#pragma once

#include "installer/QXInstallerUI.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct SDL_Window;
union SDL_Event;

class QXWindowUI : public QXInstallerUI
{
public:
    // Opens the window; null with the reason in error when SDL has no video
    // (no display).
    static std::unique_ptr<QXWindowUI> Create(std::string& error);
    ~QXWindowUI() override;

    void ShowFileName(const std::string& name) override;
    void ShowFileType(const std::string& kind) override;
    void ShowProgress(double percent) override;
    int Ask(const QXQuestion& question) override;
    void Run(QXInstaller& installer) override;

private:
    QXWindowUI() = default;
    void HandleEvent(QXInstaller& installer, const SDL_Event& event);
    bool InStopButton(int x, int y) const;
    void Draw();
    void Present();

    SDL_Window* m_window = nullptr;
    uint32_t m_wakeEvent = 0;       // SDL user event type the worker pushes
    std::string m_fileName;         // the current file's name
    std::string m_fileType;         // its kind
    double m_percent = 0.0;         // progress, 0 to 100
    bool m_stopping = false;        // the stop control was used
    bool m_stopPressed = false;     // the mouse is down on the stop control
    std::vector<uint32_t> m_pixels; // the window's picture, 0xAARRGGBB
};
