/*
 * Runs one menu session of a loaded host library without a window. BindSessionExports fills the
 * table of entry points, and RunSession loads the optional script and drives a Session that enters
 * the menu, draws into a memory buffer and prints each frame's rectangles. Script steps become
 * sleeps, host events or PNG dumps, and a frame normally follows each step. The buffer, palette
 * and frame count are shared by these steps. The result is an exit status: 0 complete, 1 ended
 * early or a dump not written, 2 a script that cannot be loaded or run.
 */
#include "tools/qvhost/Session.h"

#include "Porterun/lib/QVHostEventFromUI.h"
#include "ui/UIPlatformHooks.h"
#include "ui/UIScript.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <vector>

namespace qvhost
{
namespace
{
// The launcher's frame tick.
constexpr double kTickSeconds = 0.083;

// Sizes the pitch and buffer, so it must agree with the pixel layouts Dump decodes; in both, an
// unlisted mode counts as four bytes.
int BytesPerPixel(int mode)
{
    switch (mode)
    {
    case QV_BUFFER_MODE_8_PALETTE:
        return 1;
    case QV_BUFFER_MODE_15_555:
    case QV_BUFFER_MODE_16_565:
        return 2;
    case QV_BUFFER_MODE_24:
        return 3;
    default:
        return 4;
    }
}

// Monotonic time, so setting the system clock does not shift the deadlines built on it.
double Now()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Takes an absolute deadline, so time spent drawing shortens the sleep; a deadline already past
// returns at once.
void SleepUntil(double when)
{
    double const wait = when - Now();
    if (wait <= 0)
        return;
    timespec t;
    t.tv_sec = time_t(wait);
    t.tv_nsec = long((wait - double(t.tv_sec)) * 1e9);
    // An interrupted nanosleep stores the time left in t, so the loop sleeps only the remainder.
    while (nanosleep(&t, &t) != 0 && errno == EINTR)
    {
    }
}

// Repeats the top bits in the low ones so that the full range is reached: 31 gives 248 | 7 = 255,
// where a plain shift would stop at 248.
uint8_t Expand5(unsigned v)
{
    return uint8_t((v << 3) | (v >> 2));
}

// The same for six bits: 63 gives 252 | 3 = 255, and 32 gives 128 | 2 = 130.
uint8_t Expand6(unsigned v)
{
    return uint8_t((v << 2) | (v >> 4));
}

// What the library asks of its host's window: the pointer's shape changes
// and alerts, printed as they come.
class PrintedServices : public ui::CursorService, public ui::AlertService
{
public:
    PrintedServices() { ui::InstallHostServices(this, this); }
    ~PrintedServices() override { ui::InstallHostServices(nullptr, nullptr); }

    void SetCursor(ui::CursorKind kind) override
    {
        // Only changes are printed. The shape starts as Arrow, so a first request for the arrow
        // prints nothing.
        if (kind == m_Cursor)
            return;
        m_Cursor = kind;
        static char const* const names[] = {"arrow", "text edit", "pointing hand", "wait"};
        // The mask keeps the index inside the four names whatever kind arrives.
        std::printf("cursor %s\n", names[int(kind) & 3]);
        std::fflush(stdout);
    }
    int Alert(ui::AlertKind kind, std::string const& title, std::string const& message,
              std::vector<std::string> const&, int defaultButton) override
    {
        std::printf("alert (%s): %s: %s\n", ui::AlertKindName(kind), title.c_str(), message.c_str());
        std::fflush(stdout);
        // Nobody is there to answer, so the default button is taken at once and the session never
        // blocks here.
        return defaultButton;
    }

private:
    ui::CursorKind m_Cursor = ui::CursorKind::Arrow;
};

// Holds references to the exports and options, so both must outlive it. Run is the entry point;
// the steps below it return -1 to go on or the exit status to stop with.
class Session
{
public:
    Session(SessionExports const& exports, SessionOptions const& options)
        : m_Exports(exports), m_Options(options), m_Pitch(options.width * BytesPerPixel(options.mode)),
          m_Buffer(size_t(m_Pitch) * size_t(options.height), 0)
    {
        SampleGamePalette(m_Palette);
    }

    bool WroteEveryDump() const { return m_EveryDumpWritten; }

    // 0 complete, 1 ended first, 2 a step the session cannot run.
    int Run(std::vector<ui::ScriptStep> const& steps)
    {
        // The palette goes in before the menu is entered, so that even the first frame is drawn
        // with it.
        if (m_Options.mode == QV_BUFFER_MODE_8_PALETTE)
            m_Exports.SetPalette(m_Palette);
        m_Exports.EnterMenuSession(uint16_t(m_Options.menuType), m_Options.width, m_Options.height);
        // This first frame is drawn without asking LimitReached, so a limit of 0 still draws one.
        if (DrawFrame())
            return 0;
        for (ui::ScriptStep const& step : steps)
        {
            int const result = RunStep(step);
            if (result >= 0)
                return result;
        }
        // Without a script, the frames asked for are drawn a tick apart.
        if (m_Options.script.empty())
        {
            double next = Now() + kTickSeconds;
            while (!LimitReached())
            {
                SleepUntil(next);
                // Advances from the previous deadline, not from the present time, so a slow frame
                // does not delay all later ones.
                next += kTickSeconds;
                if (DrawFrame())
                    return 0;
            }
        }
        return EndedFirst(m_Options.script.empty() ? "the frames asked for were drawn" : "the script ended");
    }

private:
    // -1 to go on, else the exit status.
    int RunStep(ui::ScriptStep const& step)
    {
        switch (step.kind)
        {
        case ui::ScriptStep::Kind::Wait:
        {
            if (step.until != ui::ScriptStep::Until::Nothing)
                return Unsupported("a wait with a condition");
            double const deadline = Now() + step.seconds;
            // Frames continue at each tick that fits in the wait. A wait of 0.2 seconds draws at
            // about 0.083 and 0.166, then sleeps out the rest; one shorter than a tick draws
            // nothing.
            for (double next = Now() + kTickSeconds; next <= deadline; next += kTickSeconds)
            {
                SleepUntil(next);
                if (int const result = AfterFrame(); result >= 0)
                    return result;
            }
            SleepUntil(deadline);
            return -1;
        }
        case ui::ScriptStep::Kind::Dump:
            // A picture not written is said, and the session goes on.
            if (!Dump(step.text))
                m_EveryDumpWritten = false;
            return AfterFrame();
        case ui::ScriptStep::Kind::Input:
            if (!Deliver(step.event))
                return 2;
            // Every input step is followed by a frame, so that the session
            // sees a press and its release in different frames.
            return AfterFrame();
        default:
            return Unsupported("answer and signal steps");
        }
    }

    // Draws one frame unless the limit is reached: -1 to go on, else the status.
    int AfterFrame()
    {
        // The limit is tested before drawing, so the session ends at the step that would need one
        // frame too many, not at the frame that reaches the limit.
        if (LimitReached())
            return EndedFirst("the frame limit was reached");
        return DrawFrame() ? 0 : -1;
    }

    bool LimitReached() const
    {
        // A negative frames option means no limit was given: one frame without a script, unlimited
        // with one.
        int const limit = m_Options.frames >= 0 ? m_Options.frames : (m_Options.script.empty() ? 1 : -1);
        return limit >= 0 && m_FrameCount >= limit;
    }

    // Draws a frame, prints its rectangles; true when the session completed.
    bool DrawFrame()
    {
        m_Exports.DrawNextFrameIntoBuffer(m_Buffer.data(), m_Pitch, uint16_t(m_Options.mode),
                                          QV_DRAW_TYPE_MINIMAL, 0, 0);
        ++m_FrameCount;
        // The rectangles are asked for after the draw, since they describe the frame just drawn.
        int const count = m_Exports.GetNumberOfRectsToUpdate();
        std::printf("frame %d:", m_FrameCount);
        for (int i = 0; i < count; ++i)
        {
            QVUpdateRect const r = m_Exports.GetUpdateRect(i);
            std::printf(" %d,%d,%d,%d", r.left, r.top, r.right, r.bottom);
        }
        std::printf("\n");
        std::fflush(stdout);
        if (!m_Exports.IsTheMenuSessionComplete())
            return false;
        std::printf("session complete\n");
        std::fflush(stdout);
        return true;
    }

    bool Deliver(ui::Event const& event)
    {
        switch (event.type)
        {
        case ui::EventType::MouseMove:
        case ui::EventType::MouseDrag:
            // Moves reach the library as positions only.
            m_Exports.SetMousePosition(event.x, event.y);
            return true;
        case ui::EventType::MouseDown:
        case ui::EventType::MouseUp:
            // The position first: mouse events do not move the pointer.
            m_Exports.SetMousePosition(event.x, event.y);
            break;
        case ui::EventType::WindowClose:
        case ui::EventType::Draw:
            Unsupported("close");
            return false;
        default:
            break;
        }
        QVHostEvent const host = ToHostEvent(event);
        m_Exports.HandleMacEvent(&host);
        return true;
    }

    // Writes the buffer as the host sees it, whatever its mode, as a PNG.
    bool Dump(std::string const& path)
    {
        int const w = m_Options.width, h = m_Options.height;
        // Pixels are gathered as blue, green, red and a fourth byte that stays 0.
        std::vector<uint8_t> out(size_t(w) * size_t(h) * 4, 0);
        for (int y = 0; y < h; ++y)
        {
            uint8_t const* row = m_Buffer.data() + size_t(y) * size_t(m_Pitch);
            for (int x = 0; x < w; ++x)
            {
                uint8_t* o = &out[(size_t(y) * size_t(w) + size_t(x)) * 4];
                uint8_t r = 0, g = 0, b = 0;
                switch (m_Options.mode)
                {
                case QV_BUFFER_MODE_8_PALETTE:
                    r = m_Palette[row[x] * 3], g = m_Palette[row[x] * 3 + 1], b = m_Palette[row[x] * 3 + 2];
                    break;
                case QV_BUFFER_MODE_15_555:
                {
                    // Low byte first: the bytes 00 7C make 0x7C00, whose red field is 31 and
                    // expands to 255.
                    unsigned const v = unsigned(row[x * 2]) | unsigned(row[x * 2 + 1]) << 8;
                    r = Expand5((v >> 10) & 31), g = Expand5((v >> 5) & 31), b = Expand5(v & 31);
                    break;
                }
                case QV_BUFFER_MODE_16_565:
                {
                    // Green has six bits here, so red sits one bit higher than in 555: 0xF800 is
                    // full red.
                    unsigned const v = unsigned(row[x * 2]) | unsigned(row[x * 2 + 1]) << 8;
                    r = Expand5((v >> 11) & 31), g = Expand6((v >> 5) & 63), b = Expand5(v & 31);
                    break;
                }
                case QV_BUFFER_MODE_24:
                    b = row[x * 3], g = row[x * 3 + 1], r = row[x * 3 + 2];
                    break;
                default:
                    b = row[x * 4], g = row[x * 4 + 1], r = row[x * 4 + 2];
                    break;
                }
                o[0] = b, o[1] = g, o[2] = r;
            }
        }
        std::string error;
        if (!ui::WritePNG(path, out.data(), w, h, w * 4, error))
        {
            std::fprintf(stderr, "qvhost: dump %s: %s\n", path.c_str(), error.c_str());
            return false;
        }
        std::printf("dump %s\n", path.c_str());
        std::fflush(stdout);
        return true;
    }

    int EndedFirst(char const* what)
    {
        // A null or empty error text is printed as "none".
        char const* error = m_Exports.GetLastErrorInformation();
        std::fprintf(stderr, "qvhost: %s before the session completed; last error: %s\n", what,
                     error && *error ? error : "none");
        return 1;
    }

    int Unsupported(char const* what)
    {
        std::fprintf(stderr, "qvhost: a session script cannot use %s\n", what);
        return 2;
    }

    SessionExports const& m_Exports;
    SessionOptions const& m_Options;
    // Must stay declared before m_Buffer, whose size is computed from it: 640x480 at two bytes a
    // pixel gives a pitch of 1280 and 614400 bytes.
    int const m_Pitch;
    std::vector<uint8_t> m_Buffer;
    uint8_t m_Palette[768];
    int m_FrameCount = 0;
    bool m_EveryDumpWritten = true;
    PrintedServices m_Services;
};

// The entry's own type supplies the cast, so the field in SessionExports must match the library's
// real signature; nothing checks it here.
template <class T> bool Bind(void* handle, char const* name, T& entry)
{
    entry = reinterpret_cast<T>(dlsym(handle, name));
    if (!entry)
        std::fprintf(stderr, "qvhost: the library has no %s\n", name);
    return entry != nullptr;
}
} // namespace

// Accepts text such as "640x480" with each side from 1 to 8192. Anything after the height is
// refused, and width and height are written only on success.
bool ParseSessionSize(char const* text, int& width, int& height)
{
    char* end = nullptr;
    long const w = std::strtol(text, &end, 10);
    if (end == text || (*end != 'x' && *end != 'X'))
        return false;
    char const* rest = end + 1;
    long const h = std::strtol(rest, &end, 10);
    if (end == rest || *end || w < 1 || h < 1 || w > 8192 || h > 8192)
        return false;
    width = int(w);
    height = int(h);
    return true;
}

bool BindSessionExports(void* handle, SessionExports& e)
{
    // Binding stops at the first missing name, so only that one is reported and the later fields
    // are left as they were.
    return Bind(handle, "qvdll_Initialize", e.Initialize) && Bind(handle, "qvdll_ShutDown", e.ShutDown) &&
           Bind(handle, "qvdll_GetLastErrorInformation", e.GetLastErrorInformation) &&
           Bind(handle, "qvdll_EnterMenuSession", e.EnterMenuSession) &&
           Bind(handle, "qvdll_IsTheMenuSessionComplete", e.IsTheMenuSessionComplete) &&
           Bind(handle, "qvdll_DrawNextFrameIntoBuffer", e.DrawNextFrameIntoBuffer) &&
           Bind(handle, "qvdll_GetNumberOfRectsToUpdate", e.GetNumberOfRectsToUpdate) &&
           Bind(handle, "qvdll_GetUpdateRect", e.GetUpdateRect) &&
           Bind(handle, "qvdll_SetMousePosition", e.SetMousePosition) &&
           Bind(handle, "qvdll_HandleMacEvent", e.HandleMacEvent) &&
           Bind(handle, "qvdll_SetPalette", e.SetPalette);
}

// Fills 216 colour cube entries, then 40 greys. The cube index is r * 36 + g * 6 + b with steps of
// 51, so entry 0 is black and entry 215 is white.
void SampleGamePalette(uint8_t rgb[768])
{
    int i = 0;
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b, ++i)
            {
                rgb[i * 3] = uint8_t(r * 51);
                rgb[i * 3 + 1] = uint8_t(g * 51);
                rgb[i * 3 + 2] = uint8_t(b * 51);
            }
    for (int k = 0; i < 256; ++i, ++k)
    {
        // The greys run from 255 / 41 = 6 to 40 * 255 / 41 = 248, leaving out the black and white
        // already in the cube.
        uint8_t const v = uint8_t((k + 1) * 255 / 41);
        rgb[i * 3] = rgb[i * 3 + 1] = rgb[i * 3 + 2] = v;
    }
}

// The script is loaded before the Session exists, so a bad one returns 2 without entering the
// menu.
int RunSession(SessionExports const& exports, SessionOptions const& options)
{
    std::vector<ui::ScriptStep> steps;
    if (!options.script.empty())
    {
        std::string error;
        if (!ui::LoadScript(options.script, steps, error))
        {
            std::fprintf(stderr, "qvhost: %s\n", error.c_str());
            return 2;
        }
    }
    Session session(exports, options);
    int const status = session.Run(steps);
    // A failed dump turns only a status of 0 into 1; a status of 1 or 2 is kept.
    return status == 0 && !session.WroteEveryDump() ? 1 : status;
}

} // namespace qvhost
