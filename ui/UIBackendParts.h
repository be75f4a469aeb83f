// Pieces both backends are built from: the kept picture of the window, the
// alert answers of a scripted run, and the routing of scripted input.
#pragma once

#include "ui/UIAlert.h"
#include "ui/UIEvent.h"
#include "ui/UIMenu.h"
#include "ui/UIScript.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace ui
{

// The last picture presented in the window, 32-bit rows of the window's size.
class WindowPicture
{
public:
    // A black picture of the size. Its pages are the system's zero pages
    // until written, so opening costs nothing in memory or time.
    void Open(int width, int height);
    bool IsOpen() const { return m_Width > 0; }
    // Copies a presented picture, clipped to the window; nothing before Open
    // or for a pitch shorter than a row. The picture's own pixels (Buffer)
    // are already in place.
    void Copy(const uint8_t* pixels, int width, int height, int pitchBytes);
    // Writes the picture as PNG; false with the reason in error.
    bool Dump(const std::string& path, std::string& error) const;

    const uint8_t* Data() const { return m_Pixels.get(); }
    // The picture's pixels for a client to draw into; null before Open.
    uint8_t* Buffer() { return m_Pixels.get(); }
    int Width() const { return m_Width; }
    int Height() const { return m_Height; }
    int Pitch() const { return m_Width * 4; }

private:
    struct FreeDeleter
    {
        void operator()(uint8_t* p) const;
    };
    int m_Width = 0, m_Height = 0;
    std::unique_ptr<uint8_t, FreeDeleter> m_Pixels; // m_Height rows of m_Width pixels
};

// Answers to the alerts of a scripted run. An "answer" step queues a button;
// an alert takes the oldest queued answer, or else the script's next step
// when that is an answer.
class ScriptedAnswers
{
public:
    void Queue(int button) { m_Queued.push_back(button); }
    // Writes "ALERT (<kind>) at <t> s: <title> -- <message>" and, after
    // choosing, "ALERT answered: <button>" to standard error. An answer past
    // the alert's buttons gives the default button.
    int Answer(AlertKind kind, const std::string& title, const std::string& message, double seconds,
               const std::vector<ScriptStep>& steps, size_t& next, int buttonCount, int defaultButton);

private:
    std::deque<int> m_Queued;
};

// A scripted key equivalent of a menu item becomes the item's command; its
// release goes nowhere. False when the event is to be dropped.
bool RouteScriptedInput(const MenuBar& menuBar, Event& event);

// Hands the sink the Draw event it is owed, if any.
void DeliverOwedDraw(bool& owed, EventSink& sink);

} // namespace ui
