// QXWindowUI: the installer's window (SDL2). It shows the current file's
// name, its kind, a progress bar and a Stop button. A question takes the
// window over until it is answered: its title, its message and its buttons, the
// default button at the right (Return), Escape for the answer that changes
// nothing installed. The window draws its own text, so it needs no font
// service of the display.
//
// The main thread runs SDL's event loop, which the worker wakes with an SDL
// user event whenever it queues a request.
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
    struct Box
    {
        int x, y, w, h;
        bool Contains(int px, int py) const { return px >= x && px < x + w && py >= y && py < y + h; }
    };

    QXWindowUI() = default;
    void HandleEvent(const SDL_Event& event);
    void HandleQuestionEvent(const SDL_Event& event);
    void Stop();
    std::vector<Box> QuestionButtons() const; // by button index
    void Draw();
    void DrawProgress();
    void DrawQuestion();
    void DrawButton(const Box& box, const std::string& label, bool pressed, bool isDefault, bool dim);
    void Present();

    SDL_Window* m_window = nullptr;
    uint32_t m_wakeEvent = 0;               // SDL user event type the worker pushes
    QXInstaller* m_installer = nullptr;     // while Run runs
    std::string m_fileName;                 // the current file's name
    std::string m_fileType;                 // its kind
    double m_percent = 0.0;                 // progress, 0 to 100
    bool m_stopping = false;                // the stop control was used
    bool m_stopPressed = false;             // the mouse is down on the stop control
    const QXQuestion* m_question = nullptr; // the open question, if any
    int m_pressedButton = -1;               // the question's button under the pressed mouse
    int m_answer = -1;                      // the question's answer, once given
    std::vector<uint32_t> m_pixels;         // the window's picture, 0xAARRGGBB
};
