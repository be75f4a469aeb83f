// The headless backend: no display. Input comes from a script, alerts are
// written to standard error and answered from the script, the window's picture
// is kept in memory and written as PNG on request, and time is either the
// real monotonic clock or a fake clock that moves only through the script.
#include "ui/UIScriptedInput.h"
#include "ui/UIWindowPicture.h"
#include "ui/UIBootstrap.h"
#include "ui/UITimerQueue.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <signal.h>
#include <time.h>
#include <unistd.h>

namespace ui
{

namespace
{

class HeadlessBackend final : public Backend
{
public:
    HeadlessBackend(std::vector<ScriptStep> steps, bool fakeClock)
        : m_Steps(std::move(steps)), m_FakeClock(fakeClock), m_Start(MonotonicMicroseconds())
    {
        // Times in the log are relative; this line ties them to the system's
        // monotonic clock, so that other processes' times can be compared.
        if (!m_FakeClock)
            Log("clock starts at %.6f s of the monotonic clock", double(m_Start) / 1e6);
    }

    const char* Name() const override { return "headless"; }

    // Window -----------------------------------------------------------------
    bool OpenWindow(const char* title, int width, int height) override
    {
        if (width <= 0 || height <= 0 || width > 8192 || height > 8192)
            return false;
        m_Picture.Open(width, height);
        if (!m_Picture.IsOpen())
            return false;
        m_Invalid = true;
        Log("window opened %dx%d \"%s\"", width, height, title ? title : "");
        return true;
    }
    void SetTitle(const char* title) override
    {
        std::string const now = title ? title : "";
        if (now == m_Title)
            return;
        m_Title = now;
        Log("window title \"%s\"", m_Title.c_str());
    }
    void Present(const uint8_t* pixels, int width, int height, int pitchBytes) override
    {
        m_Picture.Copy(pixels, width, height, pitchBytes);
        m_HasFrame = true;
        // The start-up benchmark times the launcher to this line: the first
        // frame seen after the window was shown.
        if (m_Visible && !m_PresentedSinceShown)
            Log("frame presented");
        m_PresentedSinceShown = m_Visible;
    }
    uint8_t* DrawingBuffer(int width, int height) override
    {
        if (width != m_Picture.Width() || height != m_Picture.Height())
            return nullptr;
        return m_Picture.Buffer();
    }
    void Invalidate() override { m_Invalid = true; }
    void Show() override
    {
        if (!m_Visible)
            Log("window shown");
        if (!m_Visible && m_HasFrame)
        {
            Log("frame presented"); // the frame presented while hidden is now seen
            m_PresentedSinceShown = true;
        }
        m_Visible = true;
    }
    void Hide() override
    {
        if (m_Visible)
            Log("window hidden");
        m_Visible = false;
        m_PresentedSinceShown = false;
    }
    void Raise() override { Log("window raised"); }
    bool IsVisible() const override { return m_Visible; }
    // The window sits at the screen's origin: the pointer is where the
    // script last put it.
    bool GetCursorPosition(int32_t& x, int32_t& y) override
    {
        x = m_PointerX;
        y = m_PointerY;
        return m_PointerKnown;
    }
    bool HasKeyboardFocus() const override { return m_Picture.IsOpen() && m_Visible; }

    // Clipboard: kept in the process.
    bool SetClipboardText(const std::string& utf8) override
    {
        m_Clipboard = utf8;
        m_HasClipboard = true;
        return true;
    }
    bool GetClipboardText(std::string& utf8) override
    {
        if (!m_HasClipboard)
            return false;
        utf8 = m_Clipboard;
        return true;
    }
    void ClearClipboard() override
    {
        m_Clipboard.clear();
        m_HasClipboard = false;
    }

    void Run(EventSink& sink) override
    {
        m_Quit = false;
        while (!m_Quit)
        {
            Turn(sink);
            if (m_Quit)
                break;
            if (m_Next >= m_Steps.size())
            {
                // The script has ended: the user quits. A client that does not
                // leave its loop on quit is left after the second request.
                if (m_EndQuits >= 2)
                {
                    Log("no more input, leaving the loop");
                    break;
                }
                ++m_EndQuits;
                Log("end of script: quit");
                Event quit;
                quit.type = EventType::Command;
                quit.command = kCommandQuit;
                sink.HandleEvent(quit);
                continue;
            }
            // One turn: a step and every step written on the same line.
            do
                Execute(m_Steps[m_Next++], sink);
            while (m_Next < m_Steps.size() && m_Steps[m_Next].sameTurn);
        }
    }
    void QuitLoop() override { m_Quit = true; }

    // Timers -----------------------------------------------------------------
    int AddTimer(double periodSeconds, std::function<void()> action) override
    {
        return m_Timers.Add(NowMicroseconds(), periodSeconds, std::move(action));
    }
    void RemoveTimer(int id) override { m_Timers.Remove(id); }
    uint64_t NowMicroseconds() const override
    {
        return m_FakeClock ? m_FakeNow : MonotonicMicroseconds() - m_Start;
    }

    // Alerts -----------------------------------------------------------------
    int Alert(AlertKind kind, const std::string& title, const std::string& message,
              const std::vector<std::string>& buttons, int defaultButton) override
    {
        int count = buttons.empty() ? 1 : int(buttons.size());
        int const scripted = m_Answers.Answer(kind, title, message, double(NowMicroseconds()) / 1e6, m_Steps,
                                              m_Next, count, defaultButton);
        return scripted == kAlertNotShown ? AlertElsewhere(kind, title, message, buttons, defaultButton)
                                          : scripted;
    }

    // Cursor -----------------------------------------------------------------
    void SetCursor(CursorKind kind) override
    {
        if (m_CursorSet && kind == m_Cursor)
            return;
        m_Cursor = kind;
        m_CursorSet = true;
        static const char* const names[] = {"arrow", "text edit", "pointing hand", "wait"};
        int i = int(kind);
        Log("cursor %s", (i >= 0 && i < 4) ? names[i] : "arrow");
    }

private:
    void Log(const char* format, ...) __attribute__((format(printf, 2, 3)))
    {
        std::fprintf(stderr, "headless [%.3f s]: ", double(NowMicroseconds()) / 1e6);
        va_list ap;
        va_start(ap, format);
        std::vfprintf(stderr, format, ap);
        va_end(ap);
        std::fputc('\n', stderr);
        std::fflush(stderr);
    }

    // Draw when asked, give the client its idle call, fire due timers.
    void Turn(EventSink& sink)
    {
        DrawIfOwed(sink);
        sink.Idle();
        if (!m_Quit)
            m_Timers.FireDue(NowMicroseconds());
    }

    void Execute(const ScriptStep& step, EventSink& sink)
    {
        switch (step.kind)
        {
        case ScriptStep::Kind::Input:
        {
            Event event = step.event;
            if (event.type == EventType::MouseDown || event.type == EventType::MouseUp ||
                event.type == EventType::MouseMove || event.type == EventType::MouseDrag)
            {
                m_PointerX = event.x;
                m_PointerY = event.y;
                m_PointerKnown = true;
            }
            if (RouteScriptedInput(m_MenuBar, event))
                sink.HandleEvent(event);
            break;
        }
        case ScriptStep::Kind::Wait:
            RunFor(step.seconds, sink, step);
            break;
        case ScriptStep::Kind::Answer:
            m_Answers.Queue(step.number);
            break;
        case ScriptStep::Kind::Dump:
        {
            DrawIfOwed(sink);
            std::string error;
            if (m_Picture.Dump(step.text, error))
                Log("picture written to %s", step.text.c_str());
            else
            {
                Log("picture not written: %s", error.c_str());
                PictureNotWritten();
            }
            break;
        }
        case ScriptStep::Kind::Signal:
            Log("raising signal %d", step.number);
            kill(getpid(), step.number);
            break;
        }
    }

    // The window is drawn only once it is open.
    void DrawIfOwed(EventSink& sink)
    {
        if (m_Picture.IsOpen())
            DeliverOwedDraw(m_Invalid, sink);
    }

    // Whether a wait's condition holds (a wait without one never ends early).
    bool Holds(const ScriptStep& step) const
    {
        switch (step.until)
        {
        case ScriptStep::Until::Nothing:
            return false;
        case ScriptStep::Until::Shown:
            return m_Visible;
        case ScriptStep::Until::Hidden:
            return !m_Visible;
        case ScriptStep::Until::File:
            return access(step.text.c_str(), F_OK) == 0;
        }
        return false;
    }

    void RunFor(double seconds, EventSink& sink, const ScriptStep& step)
    {
        uint64_t target = NowMicroseconds() + uint64_t(seconds * 1e6 + 0.5);
        while (!m_Quit)
        {
            DrawIfOwed(sink);
            sink.Idle();
            if (m_Quit)
                break;
            uint64_t due = m_Timers.NextDue();
            if (m_FakeClock)
            {
                if (due <= target)
                {
                    m_FakeNow = std::max(m_FakeNow, due);
                    m_Timers.FireDue(m_FakeNow);
                    continue;
                }
                m_FakeNow = target;
                break;
            }
            if (Holds(step))
                return;
            uint64_t now = NowMicroseconds();
            if (now >= target)
            {
                if (step.until != ScriptStep::Until::Nothing)
                    Log("wait of %.3f s ended before its condition held", seconds);
                break;
            }
            m_Timers.FireDue(now);
            uint64_t until = std::min(std::min(due, target), now + 20000);
            if (until > now)
            {
                timespec ts{time_t((until - now) / 1000000), long(((until - now) % 1000000) * 1000)};
                nanosleep(&ts, nullptr);
            }
        }
    }

    std::vector<ScriptStep> m_Steps; // the whole script
    size_t m_Next = 0;               // next step to run
    int m_EndQuits = 0;              // quit requests sent after the script ended
    ScriptedAnswers m_Answers;       // alert answers
    bool m_FakeClock;                // time moves only through waits
    uint64_t m_FakeNow = 0;          // the fake clock's time
    uint64_t m_Start;                // real clock at creation
    TimerQueue m_Timers;
    bool m_Quit = false; // the current loop is to end
    bool m_Visible = false;
    bool m_HasFrame = false;            // a frame has been presented
    bool m_PresentedSinceShown = false; // a frame was presented since the window was last shown
    bool m_Invalid = false;             // a Draw event is owed
    std::string m_Title;
    WindowPicture m_Picture; // the last presented picture
    // A new window shows the display's own pointer until a shape is set.
    CursorKind m_Cursor = CursorKind::Arrow;
    bool m_CursorSet = false;
    int32_t m_PointerX = 0, m_PointerY = 0; // last scripted pointer position
    bool m_PointerKnown = false;
    std::string m_Clipboard; // the clipboard's text
    bool m_HasClipboard = false;
};

std::unique_ptr<Backend> CreateHeadless(const BackendOptions& options, std::string& error)
{
    std::vector<ScriptStep> steps;
    if (!options.scriptPath.empty() && !LoadScript(options.scriptPath, steps, error))
        return nullptr;
    return std::make_unique<HeadlessBackend>(std::move(steps), options.fakeClock);
}

} // namespace

const BackendBootstrap g_HeadlessBootstrap = {"headless", "no display: scripted input, PNG pictures",
                                              CreateHeadless};

} // namespace ui
