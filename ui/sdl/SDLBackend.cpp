// The SDL2 backend: a real window. The picture is copied into the window's
// surface each time it is presented (into a streamed texture where the video
// driver has no window surface); timers run inside the loop; an input
// script, when given, is played through SDL's own event queue as synthetic
// events.
#include "ui/UIScriptedInput.h"
#include "ui/UIWindowPicture.h"
#include "ui/UIBootstrap.h"
#include "ui/UITimerQueue.h"

#include "ui/sdl/SDLLibrary.h"
#include "ui/sdl/SDLTextInput.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <signal.h>
#include <unistd.h>

namespace ui
{

namespace
{

// Set once SDL is loaded, before any backend exists.
const SDLLibrary* g_Sdl = nullptr;
const SDLLibrary& Sdl()
{
    return *g_Sdl;
}

// SDL's video drivers whose windows no one can see.
bool IsInvisibleVideoDriver(const char* name)
{
    for (const char* invisible : {"offscreen", "dummy", "evdev"})
        if (Sdl().SDL_strcasecmp(name, invisible) == 0)
            return true;
    return false;
}

class SDLBackend final : public Backend
{
public:
    explicit SDLBackend(std::vector<ScriptStep> steps)
        : m_Steps(std::move(steps)), m_ScriptDue(m_Steps.empty() ? UINT64_MAX : 0)
    {
    }

    ~SDLBackend() override
    {
        for (SDL_Cursor* c : m_Cursors)
            if (c)
                Sdl().SDL_FreeCursor(c);
        if (m_Texture)
            Sdl().SDL_DestroyTexture(m_Texture);
        if (m_Renderer)
            Sdl().SDL_DestroyRenderer(m_Renderer);
        if (m_Window)
            Sdl().SDL_DestroyWindow(m_Window);
        Sdl().SDL_Quit();
    }

    bool Init(std::string& error)
    {
        // The window manager's force-quit keeps working; SDL must not swallow
        // the signals the launcher handles itself.
        Sdl().SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        // A 32-bit picture copied into a window needs no graphics processor:
        // the window's own surface (shared memory with the X server) costs a
        // few megabytes, where SDL's default of backing it with an OpenGL
        // texture costs a hundred under a software OpenGL. SDL_FRAMEBUFFER_-
        // ACCELERATION in the environment still asks for the texture (the
        // environment wins over this default).
        Sdl().SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        if (Sdl().SDL_Init(SDL_INIT_VIDEO) != 0)
        {
            error = std::string("SDL cannot start: ") + Sdl().SDL_GetError();
            return false;
        }
        // Without a display that answers, SDL settles for a video driver
        // that shows nothing to anyone, and the launcher would run on with
        // no window and no word. Such a driver is taken only when it is
        // named in SDL_VIDEODRIVER.
        const char* driver = Sdl().SDL_GetCurrentVideoDriver();
        const char* named = Sdl().SDL_getenv("SDL_VIDEODRIVER");
        if (driver && IsInvisibleVideoDriver(driver) && !(named && *named))
        {
            error = std::string("no display answers (SDL offers only its invisible \"") + driver +
                    "\" video driver; name it in SDL_VIDEODRIVER to use it anyway)";
            return false; // the destructor closes SDL again
        }
        m_Base = MonotonicMicroseconds();
        return true;
    }

    const char* Name() const override { return "sdl"; }

    bool OpenWindow(const char* title, int width, int height) override
    {
        m_Window = Sdl().SDL_CreateWindow(title ? title : "", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                          width, height, SDL_WINDOW_HIDDEN);
        if (!m_Window)
            return false;
        m_Picture.Open(width, height);
        m_Invalid = true;
        if (Sdl().SDL_GetWindowSurface(m_Window))
            return true;
        // A video driver without window surfaces (Wayland): a renderer.
        m_Renderer = Sdl().SDL_CreateRenderer(m_Window, -1, 0);
        if (!m_Renderer)
            m_Renderer = Sdl().SDL_CreateRenderer(m_Window, -1, SDL_RENDERER_SOFTWARE);
        if (!m_Renderer)
            return false;
        m_Texture = Sdl().SDL_CreateTexture(m_Renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                            width, height);
        return m_Texture != nullptr;
    }
    void SetTitle(const char* title) override
    {
        if (m_Window)
            Sdl().SDL_SetWindowTitle(m_Window, title ? title : "");
    }
    void Present(const uint8_t* pixels, int width, int height, int pitchBytes) override
    {
        if (!m_Window || !pixels || pitchBytes < width * 4)
            return;
        m_Picture.Copy(pixels, width, height, pitchBytes);
        if (!m_Texture)
        {
            // The surface is made anew after the window changed size.
            SDL_Surface* surface = Sdl().SDL_GetWindowSurface(m_Window);
            if (!surface)
                return;
            Sdl().SDL_ConvertPixels(std::min(m_Picture.Width(), surface->w),
                                    std::min(m_Picture.Height(), surface->h), SDL_PIXELFORMAT_RGB888,
                                    m_Picture.Data(), m_Picture.Pitch(), surface->format->format,
                                    surface->pixels, surface->pitch);
            Sdl().SDL_UpdateWindowSurface(m_Window);
            return;
        }
        Sdl().SDL_UpdateTexture(m_Texture, nullptr, m_Picture.Data(), m_Picture.Pitch());
        Sdl().SDL_RenderClear(m_Renderer);
        Sdl().SDL_RenderCopy(m_Renderer, m_Texture, nullptr, nullptr);
        Sdl().SDL_RenderPresent(m_Renderer);
    }
    void Invalidate() override { m_Invalid = true; }
    void Show() override
    {
        if (m_Window)
            Sdl().SDL_ShowWindow(m_Window);
        m_Visible = true;
        m_Invalid = true;
    }
    void Hide() override
    {
        if (m_Window)
            Sdl().SDL_HideWindow(m_Window);
        m_Visible = false;
    }
    void Raise() override
    {
        if (m_Window)
            Sdl().SDL_RaiseWindow(m_Window);
    }
    bool IsVisible() const override { return m_Visible; }
    bool GetCursorPosition(int32_t& x, int32_t& y) override
    {
        int gx = 0, gy = 0;
        Sdl().SDL_GetGlobalMouseState(&gx, &gy);
        x = gx;
        y = gy;
        return true;
    }
    bool HasKeyboardFocus() const override
    {
        return m_Window && (Sdl().SDL_GetWindowFlags(m_Window) & SDL_WINDOW_INPUT_FOCUS);
    }

    bool SetClipboardText(const std::string& utf8) override
    {
        return Sdl().SDL_SetClipboardText(utf8.c_str()) == 0;
    }
    bool GetClipboardText(std::string& utf8) override
    {
        if (!Sdl().SDL_HasClipboardText())
            return false;
        char* text = Sdl().SDL_GetClipboardText();
        if (!text)
            return false;
        utf8 = text;
        Sdl().SDL_free(text);
        return true;
    }
    void ClearClipboard() override { Sdl().SDL_SetClipboardText(""); }

    void Run(EventSink& sink) override
    {
        m_Quit = false;
        while (!m_Quit)
        {
            if (m_Window)
                DeliverOwedDraw(m_Invalid, sink);
            sink.Idle();
            if (m_Quit)
                break;
            uint64_t now = NowMicroseconds();
            m_Timers.FireDue(now);
            PlayScript(now);
            if (m_Quit)
                break;
            uint64_t due = std::min(m_Timers.NextDue(), m_ScriptDue);
            now = NowMicroseconds();
            int timeout = 50;
            if (due != UINT64_MAX)
                timeout = due <= now ? 0 : int(std::min<uint64_t>((due - now + 999) / 1000, 50));
            SDL_Event e;
            if (Sdl().SDL_WaitEventTimeout(&e, timeout))
            {
                Translate(e, sink);
                while (!m_Quit && Sdl().SDL_PollEvent(&e))
                    Translate(e, sink);
            }
        }
    }
    void QuitLoop() override { m_Quit = true; }

    int AddTimer(double periodSeconds, std::function<void()> action) override
    {
        return m_Timers.Add(NowMicroseconds(), periodSeconds, std::move(action));
    }
    void RemoveTimer(int id) override { m_Timers.Remove(id); }
    uint64_t NowMicroseconds() const override { return MonotonicMicroseconds() - m_Base; }

    int Alert(AlertKind kind, const std::string& title, const std::string& message,
              const std::vector<std::string>& buttons, int defaultButton) override
    {
        std::vector<std::string> labels = buttons.empty() ? std::vector<std::string>{"OK"} : buttons;
        int count = int(labels.size());
        int answer = (defaultButton >= 0 && defaultButton < count) ? defaultButton : 0;
        // A scripted run answers from the script, as the headless one does.
        if (!m_Steps.empty())
        {
            int const scripted = m_Answers.Answer(kind, title, message, double(NowMicroseconds()) / 1e6,
                                                  m_Steps, m_NextStep, count, defaultButton);
            return scripted == kAlertNotShown ? AlertElsewhere(kind, title, message, buttons, defaultButton)
                                              : scripted;
        }
        std::vector<SDL_MessageBoxButtonData> data;
        // SDL lays buttons out in array order; the default one takes Return.
        for (int i = 0; i < count; ++i)
        {
            Uint32 flags = 0;
            if (i == answer)
                flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
            data.push_back(SDL_MessageBoxButtonData{flags, i, labels[size_t(i)].c_str()});
        }
        Uint32 flags = kind == AlertKind::Stop      ? SDL_MESSAGEBOX_ERROR
                       : kind == AlertKind::Caution ? SDL_MESSAGEBOX_WARNING
                                                    : SDL_MESSAGEBOX_INFORMATION;
        SDL_MessageBoxData box{flags, m_Window, title.c_str(), message.c_str(), count, data.data(), nullptr};
        int chosen = -1;
        if (Sdl().SDL_ShowMessageBox(&box, &chosen) != 0)
            return AlertElsewhere(kind, title, message, buttons, defaultButton);
        // Closed without a button.
        if (chosen < 0 || chosen >= count)
            return answer;
        return chosen;
    }

    void SetCursor(CursorKind kind) override
    {
        static const SDL_SystemCursor ids[] = {SDL_SYSTEM_CURSOR_ARROW, SDL_SYSTEM_CURSOR_IBEAM,
                                               SDL_SYSTEM_CURSOR_HAND, SDL_SYSTEM_CURSOR_WAIT};
        int i = int(kind);
        if (i < 0 || i > 3)
            i = 0;
        if (!m_Cursors[size_t(i)])
            m_Cursors[size_t(i)] = Sdl().SDL_CreateSystemCursor(ids[i]);
        if (m_Cursors[size_t(i)])
            Sdl().SDL_SetCursor(m_Cursors[size_t(i)]);
    }

private:
    static uint32_t Modifiers(Uint16 mod)
    {
        uint32_t m = 0;
        if (mod & KMOD_LSHIFT)
            m |= kModShift;
        if (mod & KMOD_RSHIFT)
            m |= kModRightShift;
        if (mod & KMOD_LCTRL)
            m |= kModControl;
        if (mod & KMOD_RCTRL)
            m |= kModRightControl;
        if (mod & KMOD_ALT)
            m |= kModOption;
        if (mod & KMOD_GUI)
            m |= kModCommand;
        return m;
    }

    static uint8_t KeyCharacter(SDL_Keycode sym)
    {
        switch (sym)
        {
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            return kKeyReturn;
        case SDLK_ESCAPE:
            return kKeyEscape;
        case SDLK_BACKSPACE:
            return kKeyBackspace;
        case SDLK_TAB:
            return kKeyTab;
        case SDLK_DELETE:
            return kKeyDelete;
        case SDLK_LEFT:
            return kKeyLeft;
        case SDLK_RIGHT:
            return kKeyRight;
        case SDLK_UP:
            return kKeyUp;
        case SDLK_DOWN:
            return kKeyDown;
        case SDLK_HOME:
            return kKeyHome;
        case SDLK_END:
            return kKeyEnd;
        case SDLK_PAGEUP:
            return kKeyPageUp;
        case SDLK_PAGEDOWN:
            return kKeyPageDown;
        default:
            return 0;
        }
    }

    void Translate(const SDL_Event& e, EventSink& sink)
    {
        Event ev;
        switch (e.type)
        {
        case SDL_QUIT:
            ev.type = EventType::Command;
            ev.command = kCommandQuit;
            break;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_CLOSE)
                ev.type = EventType::WindowClose;
            else if (e.window.event == SDL_WINDOWEVENT_EXPOSED)
            {
                m_Invalid = true;
                return;
            }
            else
                return;
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            ev.type = e.type == SDL_MOUSEBUTTONDOWN ? EventType::MouseDown : EventType::MouseUp;
            ev.x = e.button.x;
            ev.y = e.button.y;
            ev.button = e.button.button == SDL_BUTTON_LEFT ? 1 : e.button.button == SDL_BUTTON_RIGHT ? 2 : 3;
            ev.modifiers = Modifiers(Uint16(Sdl().SDL_GetModState()));
            break;
        case SDL_MOUSEMOTION:
            ev.type = e.motion.state ? EventType::MouseDrag : EventType::MouseMove;
            ev.x = e.motion.x;
            ev.y = e.motion.y;
            break;
        case SDL_MOUSEWHEEL:
            ev.type = EventType::MouseWheel;
            ev.wheel = e.wheel.y;
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
        {
            ev.modifiers = Modifiers(e.key.keysym.mod);
            if (e.key.keysym.sym > 0 && e.key.keysym.sym < 127 &&
                m_MenuBar.CommandForKey(uint8_t(e.key.keysym.sym), ev.modifiers))
            {
                if (e.type != SDL_KEYDOWN || e.key.repeat)
                    return; // one command per press
                ev.type = EventType::Command;
                ev.command = m_MenuBar.CommandForKey(uint8_t(e.key.keysym.sym), ev.modifiers);
                break;
            }
            ev.character = KeyCharacter(e.key.keysym.sym);
            if (ev.character == 0 && e.key.keysym.sym > 0 && e.key.keysym.sym < 127 &&
                (ev.modifiers & (kModControl | kModCommand)))
                ev.character = uint8_t(e.key.keysym.sym); // text input does not report these
            if (ev.character == 0)
                return; // printable keys arrive as text input
            ev.type = e.type == SDL_KEYUP ? EventType::KeyUp
                      : e.key.repeat      ? EventType::KeyRepeat
                                          : EventType::KeyDown;
            break;
        }
        case SDL_TEXTINPUT:
            // Characters beyond the engine's 8-bit set are left out.
            for (char c : Latin1FromTypedUtf8(e.text.text))
            {
                Event key;
                key.type = EventType::KeyDown;
                key.character = uint8_t(c);
                key.modifiers = Modifiers(Uint16(Sdl().SDL_GetModState()));
                sink.HandleEvent(key);
                key.type = EventType::KeyUp;
                sink.HandleEvent(key);
            }
            return;
        default:
            if (e.type == m_UserEventType && m_UserEventType != 0)
            {
                // A scripted event that SDL has no event for (commands, keys).
                size_t i = size_t(e.user.code);
                if (i >= m_Steps.size())
                    return;
                Event scripted = m_Steps[i].event;
                if (RouteScriptedInput(m_MenuBar, scripted))
                    sink.HandleEvent(scripted);
            }
            return;
        }
        sink.HandleEvent(ev);
    }

    // Plays the script through SDL's queue: mouse steps become SDL events, the
    // others a user event carrying the step's index.
    void PlayScript(uint64_t now)
    {
        if (m_Steps.empty())
            return;
        // A step runs once the one before it has finished: the last step
        // too, so a script that ends in a wait ends when the wait does.
        if (now < m_ScriptDue && m_ScriptDue != UINT64_MAX)
            return;
        if (m_NextStep >= m_Steps.size())
        {
            if (!m_ScriptEnded)
            {
                m_ScriptEnded = true;
                SDL_Event quit;
                std::memset(&quit, 0, sizeof quit);
                quit.type = SDL_QUIT;
                Sdl().SDL_PushEvent(&quit);
            }
            m_ScriptDue = UINT64_MAX;
            return;
        }
        if (m_UserEventType == 0)
            m_UserEventType = Sdl().SDL_RegisterEvents(1);
        m_ScriptDue = 0;
        while (m_NextStep < m_Steps.size())
        {
            const ScriptStep& s = m_Steps[m_NextStep];
            size_t index = m_NextStep++;
            if (s.kind == ScriptStep::Kind::Wait)
            {
                m_ScriptDue = now + uint64_t(s.seconds * 1e6);
                return;
            }
            if (s.kind == ScriptStep::Kind::Answer)
                m_Answers.Queue(s.number);
            else if (s.kind == ScriptStep::Kind::Dump)
            {
                std::string error;
                if (!m_Picture.Dump(s.text, error))
                {
                    std::fprintf(stderr, "sdl: %s\n", error.c_str());
                    PictureNotWritten();
                }
                else
                    std::fprintf(stderr, "sdl: picture written to %s\n", s.text.c_str());
            }
            else if (s.kind == ScriptStep::Kind::Signal)
                kill(getpid(), s.number);
            else
                PushInput(s.event, index);
            // Steps of one line go together; the next line waits for a turn.
            if (m_NextStep < m_Steps.size() && !m_Steps[m_NextStep].sameTurn)
            {
                m_ScriptDue = now + 1000;
                return;
            }
        }
    }

    void PushInput(const Event& ev, size_t index)
    {
        SDL_Event e;
        std::memset(&e, 0, sizeof e);
        Uint32 windowID = m_Window ? Sdl().SDL_GetWindowID(m_Window) : 0;
        switch (ev.type)
        {
        case EventType::MouseDown:
        case EventType::MouseUp:
            e.type = ev.type == EventType::MouseDown ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
            e.button.windowID = windowID;
            e.button.button = ev.button == 2   ? SDL_BUTTON_RIGHT
                              : ev.button == 3 ? SDL_BUTTON_MIDDLE
                                               : SDL_BUTTON_LEFT;
            e.button.state = ev.type == EventType::MouseDown ? SDL_PRESSED : SDL_RELEASED;
            e.button.clicks = 1;
            e.button.x = ev.x;
            e.button.y = ev.y;
            break;
        case EventType::MouseMove:
        case EventType::MouseDrag:
            e.type = SDL_MOUSEMOTION;
            e.motion.windowID = windowID;
            e.motion.state = ev.type == EventType::MouseDrag ? SDL_BUTTON_LMASK : 0;
            e.motion.x = ev.x;
            e.motion.y = ev.y;
            break;
        case EventType::WindowClose:
            e.type = SDL_WINDOWEVENT;
            e.window.windowID = windowID;
            e.window.event = SDL_WINDOWEVENT_CLOSE;
            break;
        default:
            e.type = m_UserEventType;
            e.user.code = Sint32(index);
            break;
        }
        Sdl().SDL_PushEvent(&e);
    }

    std::vector<ScriptStep> m_Steps;
    size_t m_NextStep = 0;
    uint64_t m_ScriptDue;       // when the script's next step may run; never without a script
    bool m_ScriptEnded = false; // the end-of-script quit was sent
    Uint32 m_UserEventType = 0; // SDL event type carrying scripted steps
    ScriptedAnswers m_Answers;
    uint64_t m_Base = 0;
    TimerQueue m_Timers;
    SDL_Window* m_Window = nullptr;
    SDL_Renderer* m_Renderer = nullptr;
    SDL_Texture* m_Texture = nullptr;
    SDL_Cursor* m_Cursors[4] = {nullptr, nullptr, nullptr, nullptr};
    WindowPicture m_Picture; // the last presented picture
    bool m_Quit = false;
    bool m_Visible = false;
    bool m_Invalid = false;
};

std::unique_ptr<Backend> CreateSDL(const BackendOptions& options, std::string& error)
{
    std::vector<ScriptStep> steps;
    if (!options.scriptPath.empty() && !LoadScript(options.scriptPath, steps, error))
        return nullptr;
    // SDL would try each of its video drivers against a display that is not
    // there and print their complaints; a driver named in SDL_VIDEODRIVER is
    // SDL's own business.
    const char* named = std::getenv("SDL_VIDEODRIVER");
    if (!(named && *named) && !DisplayAvailable(&error))
        return nullptr;
    if (!g_Sdl)
        g_Sdl = LoadSDLLibrary(error);
    if (!g_Sdl)
        return nullptr;
    auto backend = std::make_unique<SDLBackend>(std::move(steps));
    if (!backend->Init(error))
        return nullptr;
    return backend;
}

} // namespace

const BackendBootstrap g_SDLBootstrap = {"sdl", "a window on the desktop (SDL2)", CreateSDL};

} // namespace ui
