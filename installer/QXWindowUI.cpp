/*
 * Draws the installer's progress view and its questions into a pixel buffer in memory and copies
 * that buffer to an SDL window. Draw and its helpers change m_pixels alone; the screen changes
 * when Present runs, so whoever draws relies on a later Present. Run alternates between draining
 * the installer's requests and waiting for SDL events, while Ask runs a loop of its own until
 * m_answer is set. Whether m_question is null decides which of the two views Draw paints. Create
 * must succeed before anything else is called, as it sizes the buffer and opens the window.
 */
#include "installer/QXWindowUI.h"

#include "installer/QXFont.h"
#include "installer/QXOutput.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>

namespace
{
constexpr int kWidth = 480;
constexpr int kHeight = 200;
constexpr int kMargin = 20;
constexpr int kTextWidth = kWidth - 2 * kMargin;
constexpr int kBarTop = 96;
constexpr int kBarHeight = 14;
constexpr int kButtonHeight = 28;
// 200 - 20 - 28 = 152, the top of the button row in both views.
constexpr int kButtonTop = kHeight - kMargin - kButtonHeight;
constexpr int kStopWidth = 96;
constexpr int kButtonGap = 10;

// Colours are 0xRRGGBB without alpha; Fill adds the opaque alpha byte.
constexpr uint32_t kBackground = 0xECECEC;
constexpr uint32_t kText = 0x1A1A1A;
constexpr uint32_t kDimText = 0x606060;
constexpr uint32_t kBarTrack = 0xD0D0D0;
constexpr uint32_t kAccent = 0x3D7DD8;
constexpr uint32_t kBorder = 0x8A8A8A;
constexpr uint32_t kButton = 0xFAFAFA;
constexpr uint32_t kButtonDown = 0xC8C8C8;

// Clips the rectangle to the picture before writing, because the iterators are not checked: x = -5
// with w = 20 fills columns 0 to 14.
void Fill(std::vector<uint32_t>& pixels, int x, int y, int w, int h, uint32_t colour)
{
    int x0 = std::max(x, 0);
    int y0 = std::max(y, 0);
    int x1 = std::min(x + w, kWidth);
    int y1 = std::min(y + h, kHeight);
    for (int py = y0; py < y1; ++py)
    {
        std::fill(pixels.begin() + py * kWidth + x0, pixels.begin() + py * kWidth + x1, 0xFF000000u | colour);
    }
}

void Outline(std::vector<uint32_t>& pixels, int x, int y, int w, int h, uint32_t colour)
{
    Fill(pixels, x, y, w, 1, colour);
    Fill(pixels, x, y + h - 1, w, 1, colour);
    Fill(pixels, x, y, 1, h, colour);
    Fill(pixels, x + w - 1, y, 1, h, colour);
}

// SDL's video drivers that show nothing to anyone.
bool IsInvisibleDriver(const char* name)
{
    for (const char* invisible : {"offscreen", "dummy", "evdev"})
    {
        if (SDL_strcasecmp(name, invisible) == 0)
        {
            return true;
        }
    }
    return false;
}

// The y value is the text's base line, not its top, so callers add QXFont::Ascent() to a top
// margin.
void Text(std::vector<uint32_t>& pixels, int x, int baseLine, const std::string& text, uint32_t colour)
{
    QXFont::Draw(pixels.data(), kWidth, kHeight, x, baseLine, text, colour);
}
} // namespace

std::unique_ptr<QXWindowUI> QXWindowUI::Create(std::string& error)
{
    if (SDL_Init(SDL_INIT_VIDEO) != 0)
    {
        error = SDL_GetError();
        return nullptr;
    }
    // The constructor is private, which rules out std::make_unique. From here on every early
    // return destroys ui and so shuts SDL down.
    std::unique_ptr<QXWindowUI> ui(new QXWindowUI());
    // When no display answers, SDL falls back to drivers that draw nowhere;
    // a window there would wait for answers no one can give. They are taken
    // only when asked for by name (SDL_VIDEODRIVER), as the tests do.
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* wanted = SDL_getenv("SDL_VIDEODRIVER");
    // An empty SDL_VIDEODRIVER counts as unset, so it does not let an invisible driver through.
    if ((wanted == nullptr || wanted[0] == '\0') && driver != nullptr && IsInvisibleDriver(driver))
    {
        error = std::string("no display (SDL could only offer its ") + driver + " driver)";
        return nullptr; // the destructor closes SDL again
    }
    // SDL_RegisterEvents gives (Uint32)-1 when no event numbers are left; the check below treats
    // that like a missing window, since the worker could not wake the loop.
    ui->m_wakeEvent = SDL_RegisterEvents(1);
    ui->m_window = SDL_CreateWindow("QXInstaller", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kWidth,
                                    kHeight, SDL_WINDOW_SHOWN);
    if (ui->m_window == nullptr || ui->m_wakeEvent == static_cast<uint32_t>(-1))
    {
        error = SDL_GetError();
        return nullptr; // the destructor closes SDL again
    }
    // The buffer needs its full 480 * 200 = 96000 pixels before the first Draw, because Fill
    // indexes into it without looking at its size.
    ui->m_pixels.assign(static_cast<size_t>(kWidth) * kHeight, 0);
    ui->Draw();
    ui->Present();
    return ui;
}

QXWindowUI::~QXWindowUI()
{
    // Null when Create gave up before it had a window; SDL still has to be closed then.
    if (m_window != nullptr)
    {
        SDL_DestroyWindow(m_window);
    }
    SDL_Quit();
}

// ---- What the worker shows ------------------------------------------------------

void QXWindowUI::ShowFileName(const std::string& name)
{
    m_fileName = name;
    Draw();
}

void QXWindowUI::ShowFileType(const std::string& kind)
{
    m_fileType = kind;
    Draw();
}

void QXWindowUI::ShowProgress(double percent)
{
    // Clamped so that the bar stays inside its track: 130 becomes 100 and -5 becomes 0.
    m_percent = std::min(std::max(percent, 0.0), 100.0);
    Draw();
}

// Returns the index of the chosen button. It blocks the calling thread in a nested event loop, and
// a question without buttons gets 0 at once without being shown.
int QXWindowUI::Ask(const QXQuestion& question)
{
    if (question.buttons.empty())
    {
        return 0;
    }
    // The question is borrowed, not copied: the caller's object must live until Ask returns, and
    // the pointer is cleared before that.
    m_question = &question;
    m_pressedButton = -1;
    m_answer = -1;
    SDL_RaiseWindow(m_window);
    Draw();
    Present();
    // The worker waits for this answer, so nothing else needs the event loop
    // while the question is open.
    while (m_answer < 0)
    {
        SDL_Event event;
        if (SDL_WaitEvent(&event) == 0)
        {
            QXOutput::Write(stderr, "QXInstaller: " + question.title + ": " + SDL_GetError() + "\n");
            m_answer = question.safeAnswer;
            break;
        }
        HandleQuestionEvent(event);
        Present();
    }
    int answer = m_answer;
    // Cleared before Draw, so that the picture goes back to the progress view.
    m_question = nullptr;
    Draw();
    Present();
    return answer;
}

// ---- The main thread's loop ---------------------------------------------------------

void QXWindowUI::Run(QXInstaller& installer)
{
    m_installer = &installer;
    // Copied to a local so that the callback holds the number itself and does not touch this
    // object from the worker's thread. SDL_PushEvent may be called from any thread.
    uint32_t wake = m_wakeEvent;
    installer.SetWakeup(
        [wake]
        {
            SDL_Event event;
            SDL_zero(event);
            event.type = wake;
            SDL_PushEvent(&event);
        });
    bool running = true;
    while (running)
    {
        QXRequest request;
        // The request queue, not the wake event, says what is left to do: Ask's loop ignores wake
        // events it takes, so the queue is emptied here before each wait.
        while (running && installer.TakeRequest(request))
        {
            running = Handle(installer, request);
        }
        if (!running)
        {
            break;
        }
        // One update shows the result of all the requests just handled. It also repaints the
        // window after events such as being uncovered.
        Present();
        SDL_Event event;
        if (SDL_WaitEvent(&event) == 0)
        {
            // No event queue: take the worker's requests without the window's
            // events rather than stall.
            running = Handle(installer, installer.WaitRequest());
            continue;
        }
        // Handles the event that ended the wait and then whatever else is queued, so that a burst
        // of mouse events costs one pass of the outer loop.
        do
        {
            HandleEvent(event);
        } while (SDL_PollEvent(&event) != 0);
    }
    // After this the worker no longer pushes events for this loop, and Stop no longer reaches the
    // installer.
    installer.SetWakeup(nullptr);
    m_installer = nullptr;
}

// Reached from both event loops. Escape and closing the window do not look at m_stopping, so
// StopInstalling can be called more than once in a run.
void QXWindowUI::Stop()
{
    // The set being copied is finished, so that nothing is left half-written;
    // the run stops before the next file.
    if (m_installer != nullptr)
    {
        m_installer->StopInstalling();
    }
    m_stopping = true;
    Draw();
}

void QXWindowUI::HandleEvent(const SDL_Event& event)
{
    // Must match the box in DrawProgress, or clicks miss the drawn button. It covers x 364 to 459
    // and y 152 to 179.
    const Box stop = {kWidth - kMargin - kStopWidth, kButtonTop, kStopWidth, kButtonHeight};
    switch (event.type)
    {
    case SDL_QUIT:
        Stop();
        break;
    case SDL_KEYDOWN:
        if (event.key.keysym.sym == SDLK_ESCAPE)
        {
            Stop();
        }
        break;
    case SDL_MOUSEBUTTONDOWN:
        if (event.button.button == SDL_BUTTON_LEFT && !m_stopping &&
            stop.Contains(event.button.x, event.button.y))
        {
            m_stopPressed = true;
            Draw();
        }
        break;
    case SDL_MOUSEBUTTONUP:
        // Stop acts on release, and only if the press began on the button too; dragging off before
        // letting go cancels it.
        if (event.button.button == SDL_BUTTON_LEFT && m_stopPressed)
        {
            m_stopPressed = false;
            if (stop.Contains(event.button.x, event.button.y))
            {
                Stop();
            }
            Draw();
        }
        break;
    default:
        break;
    }
}

void QXWindowUI::HandleQuestionEvent(const SDL_Event& event)
{
    // Computed by the same function DrawQuestion uses, so the clickable areas are the drawn ones.
    const std::vector<Box> buttons = QuestionButtons();
    switch (event.type)
    {
    case SDL_QUIT:
        // Closing the window answers with what changes nothing and stops.
        Stop();
        m_answer = m_question->safeAnswer;
        break;
    case SDL_KEYDOWN:
        if (event.key.keysym.sym == SDLK_RETURN || event.key.keysym.sym == SDLK_KP_ENTER)
        {
            m_answer = 0;
        }
        else if (event.key.keysym.sym == SDLK_ESCAPE)
        {
            // Unlike closing the window, Escape answers this question without calling Stop.
            m_answer = m_question->safeAnswer;
        }
        break;
    case SDL_MOUSEBUTTONDOWN:
        if (event.button.button == SDL_BUTTON_LEFT)
        {
            for (size_t i = 0; i < buttons.size(); ++i)
            {
                if (buttons[i].Contains(event.button.x, event.button.y))
                {
                    m_pressedButton = static_cast<int>(i);
                }
            }
            Draw();
        }
        break;
    case SDL_MOUSEBUTTONUP:
        if (event.button.button == SDL_BUTTON_LEFT && m_pressedButton >= 0)
        {
            // The release must fall on the button that was pressed; elsewhere the press is dropped
            // and the question stays open.
            if (buttons[static_cast<size_t>(m_pressedButton)].Contains(event.button.x, event.button.y))
            {
                m_answer = m_pressedButton;
            }
            m_pressedButton = -1;
            Draw();
        }
        break;
    default:
        break;
    }
}

std::vector<QXWindowUI::Box> QXWindowUI::QuestionButtons() const
{
    // From the right: the default button, the alternate, then the other
    // button at the far left.
    std::vector<Box> boxes;
    if (m_question == nullptr)
    {
        return boxes;
    }
    int right = kWidth - kMargin;
    for (size_t i = 0; i < m_question->buttons.size(); ++i)
    {
        // With labels 40 and 100 pixels wide the widths are 80 and 128: the first box starts at
        // 460 - 80 = 380, the second at 370 - 128 = 242. A third sits at x = 20 whatever the
        // others take, so the row has room for three at most.
        int width = std::max(80, QXFont::Measure(m_question->buttons[i]) + 28);
        int x = right - width;
        if (i == 2)
        {
            x = kMargin;
        }
        boxes.push_back(Box{x, kButtonTop, width, kButtonHeight});
        right = x - kButtonGap;
    }
    return boxes;
}

// ---- Drawing ---------------------------------------------------------------------

void QXWindowUI::Draw()
{
    Fill(m_pixels, 0, 0, kWidth, kHeight, kBackground);
    if (m_question != nullptr)
    {
        DrawQuestion();
    }
    else
    {
        DrawProgress();
    }
}

void QXWindowUI::DrawProgress()
{
    int baseLine = kMargin + QXFont::Ascent();
    Text(m_pixels, kMargin, baseLine,
         QXFont::Fit(m_fileName.empty() ? std::string("Installing level sets") : m_fileName, kTextWidth),
         kText);
    Text(m_pixels, kMargin, baseLine + QXFont::LineHeight() + 8, QXFont::Fit(m_fileType, kTextWidth),
         kDimText);

    Fill(m_pixels, kMargin, kBarTop, kTextWidth, kBarHeight, kBarTrack);
    // 25 percent fills 440 * 25 / 100 = 110 pixels. The outline comes afterwards because it shares
    // the bar's edge pixels.
    Fill(m_pixels, kMargin, kBarTop, static_cast<int>(kTextWidth * m_percent / 100.0), kBarHeight, kAccent);
    Outline(m_pixels, kMargin, kBarTop, kTextWidth, kBarHeight, kBorder);

    const Box stop = {kWidth - kMargin - kStopWidth, kButtonTop, kStopWidth, kButtonHeight};
    DrawButton(stop, m_stopping ? "Stopping\u2026" : "Stop", m_stopPressed, false, m_stopping);
}

void QXWindowUI::DrawQuestion()
{
    int baseLine = kMargin + QXFont::Ascent();
    // The title twice, a pixel apart, stands in for a bold face.
    std::string title = QXFont::Fit(m_question->title, kTextWidth);
    Text(m_pixels, kMargin, baseLine, title, kText);
    Text(m_pixels, kMargin + 1, baseLine, title, kText);

    std::vector<std::string> lines = QXFont::Wrap(m_question->message, kTextWidth);
    int y = baseLine + QXFont::LineHeight() + 10;
    // 152 - 10 = 142, the lowest base line that keeps the message clear of the buttons.
    const int lastBaseLine = kButtonTop - 10;
    for (size_t i = 0; i < lines.size() && y <= lastBaseLine; ++i, y += QXFont::LineHeight())
    {
        // True for the last line that fits when more follow. With a line height of 18 and an
        // ascent of 14, base lines run 62, 80, 98, 116, 134; a sixth would be at 152, so the fifth
        // gets the ellipsis.
        bool more = i + 1 < lines.size() && y + QXFont::LineHeight() > lastBaseLine;
        // Fitted again because a wrapped line may already be full width before the ellipsis is
        // added.
        Text(m_pixels, kMargin, y, more ? QXFont::Fit(lines[i] + "\u2026", kTextWidth) : lines[i], kText);
    }

    const std::vector<Box> boxes = QuestionButtons();
    for (size_t i = 0; i < boxes.size(); ++i)
    {
        DrawButton(boxes[i], m_question->buttons[i], m_pressedButton == static_cast<int>(i), i == 0, false);
    }
}

void QXWindowUI::DrawButton(const Box& box, const std::string& label, bool pressed, bool isDefault, bool dim)
{
    Fill(m_pixels, box.x, box.y, box.w, box.h, pressed ? kButtonDown : kButton);
    Outline(m_pixels, box.x, box.y, box.w, box.h, isDefault ? kAccent : kBorder);
    if (isDefault)
    {
        // A second frame one pixel inside the first gives the default button a border two pixels
        // thick.
        Outline(m_pixels, box.x + 1, box.y + 1, box.w - 2, box.h - 2, kAccent);
    }
    Text(m_pixels, box.x + (box.w - QXFont::Measure(label)) / 2, box.y + (box.h + QXFont::Ascent()) / 2 - 2,
         label, dim ? kDimText : kText);
}

void QXWindowUI::Present()
{
    // Fetched anew each time, since SDL invalidates the window surface when the window changes
    // size. If there is none, the picture stays in m_pixels for the next Present.
    SDL_Surface* target = SDL_GetWindowSurface(m_window);
    if (target == nullptr)
    {
        return;
    }
    // Wraps m_pixels without copying, with 480 * 4 = 1920 bytes a row; freeing the surface leaves
    // the pixels alone. The blit converts them to the window's own format.
    SDL_Surface* picture = SDL_CreateRGBSurfaceWithFormatFrom(m_pixels.data(), kWidth, kHeight, 32,
                                                              kWidth * 4, SDL_PIXELFORMAT_ARGB8888);
    if (picture != nullptr)
    {
        SDL_BlitSurface(picture, nullptr, target, nullptr);
        SDL_FreeSurface(picture);
    }
    SDL_UpdateWindowSurface(m_window);
}
