#include "installer/QXWindowUI.h"

#include "installer/QXFont.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>

namespace
{
constexpr int kWidth = 480;
constexpr int kHeight = 150;
constexpr int kMargin = 20;
constexpr int kBarTop = 78;
constexpr int kBarHeight = 14;
constexpr int kButtonWidth = 96;
constexpr int kButtonHeight = 28;
constexpr int kButtonTop = kHeight - kMargin - kButtonHeight + 6;
constexpr int kButtonLeft = kWidth - kMargin - kButtonWidth;

constexpr uint32_t kBackground = 0xECECEC;
constexpr uint32_t kText = 0x1A1A1A;
constexpr uint32_t kDimText = 0x606060;
constexpr uint32_t kBarTrack = 0xD0D0D0;
constexpr uint32_t kBarFill = 0x3D7DD8;
constexpr uint32_t kBorder = 0x8A8A8A;
constexpr uint32_t kButton = 0xFAFAFA;
constexpr uint32_t kButtonDown = 0xC8C8C8;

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

void Frame(std::vector<uint32_t>& pixels, int x, int y, int w, int h, uint32_t colour)
{
    Fill(pixels, x, y, w, 1, colour);
    Fill(pixels, x, y + h - 1, w, 1, colour);
    Fill(pixels, x, y, 1, h, colour);
    Fill(pixels, x + w - 1, y, 1, h, colour);
}
} // namespace

std::unique_ptr<QXWindowUI> QXWindowUI::Create(std::string& error)
{
    if (SDL_Init(SDL_INIT_VIDEO) != 0)
    {
        error = SDL_GetError();
        return nullptr;
    }
    std::unique_ptr<QXWindowUI> ui(new QXWindowUI());
    ui->m_wakeEvent = SDL_RegisterEvents(1);
    ui->m_window = SDL_CreateWindow("QXInstaller", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kWidth,
                                    kHeight, SDL_WINDOW_SHOWN);
    if (ui->m_window == nullptr || ui->m_wakeEvent == static_cast<uint32_t>(-1))
    {
        error = SDL_GetError();
        return nullptr; // the destructor closes SDL again
    }
    ui->m_pixels.assign(static_cast<size_t>(kWidth) * kHeight, 0);
    ui->Draw();
    ui->Present();
    return ui;
}

QXWindowUI::~QXWindowUI()
{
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
    m_percent = std::min(std::max(percent, 0.0), 100.0);
    Draw();
}

int QXWindowUI::Ask(const QXQuestion& question)
{
    Present();
    // Buttons from left to right as the old sheets had them: the other
    // button, the alternate, and the default at the right.
    std::vector<SDL_MessageBoxButtonData> buttons;
    for (int i = static_cast<int>(question.buttons.size()) - 1; i >= 0; --i)
    {
        SDL_MessageBoxButtonData button{};
        button.buttonid = i;
        button.text = question.buttons[static_cast<size_t>(i)].c_str();
        if (i == 0)
        {
            button.flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
        }
        if (i == question.safeAnswer)
        {
            button.flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
        }
        buttons.push_back(button);
    }
    SDL_MessageBoxData box{};
    box.flags = (question.buttons.size() == 1 ? SDL_MESSAGEBOX_INFORMATION : SDL_MESSAGEBOX_WARNING) |
                SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
    box.window = m_window;
    box.title = question.title.c_str();
    box.message = question.message.c_str();
    box.numbuttons = static_cast<int>(buttons.size());
    box.buttons = buttons.data();
    int chosen = -1;
    if (SDL_ShowMessageBox(&box, &chosen) != 0)
    {
        std::fprintf(stderr, "QXInstaller: %s: %s\n", question.title.c_str(), SDL_GetError());
        chosen = -1;
    }
    // A box closed without a button changes nothing installed.
    if (chosen < 0 || chosen >= static_cast<int>(question.buttons.size()))
    {
        chosen = question.safeAnswer;
    }
    Present();
    return chosen;
}

// ---- The main thread's loop ---------------------------------------------------------

void QXWindowUI::Run(QXInstaller& installer)
{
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
        while (running && installer.TakeRequest(request))
        {
            running = Handle(installer, request);
        }
        if (!running)
        {
            break;
        }
        Present();
        SDL_Event event;
        if (SDL_WaitEvent(&event) == 0)
        {
            // No event queue: take the worker's requests without the window's
            // events rather than stall.
            running = Handle(installer, installer.WaitRequest());
            continue;
        }
        do
        {
            HandleEvent(installer, event);
        } while (SDL_PollEvent(&event) != 0);
    }
    installer.SetWakeup(nullptr);
}

void QXWindowUI::HandleEvent(QXInstaller& installer, const SDL_Event& event)
{
    switch (event.type)
    {
    case SDL_QUIT:
        // Closing the window stops before the next file; the set being
        // copied is finished so that nothing is left half-written.
        installer.StopInstalling();
        m_stopping = true;
        Draw();
        break;
    case SDL_KEYDOWN:
        if (event.key.keysym.sym == SDLK_ESCAPE)
        {
            installer.StopInstalling();
            m_stopping = true;
            Draw();
        }
        break;
    case SDL_MOUSEBUTTONDOWN:
        if (event.button.button == SDL_BUTTON_LEFT && InStopButton(event.button.x, event.button.y) &&
            !m_stopping)
        {
            m_stopPressed = true;
            Draw();
        }
        break;
    case SDL_MOUSEBUTTONUP:
        if (event.button.button == SDL_BUTTON_LEFT && m_stopPressed)
        {
            m_stopPressed = false;
            if (InStopButton(event.button.x, event.button.y))
            {
                installer.StopInstalling();
                m_stopping = true;
            }
            Draw();
        }
        break;
    default:
        break;
    }
}

bool QXWindowUI::InStopButton(int x, int y) const
{
    return x >= kButtonLeft && x < kButtonLeft + kButtonWidth && y >= kButtonTop &&
           y < kButtonTop + kButtonHeight;
}

// ---- Drawing ---------------------------------------------------------------------

void QXWindowUI::Draw()
{
    uint32_t* pixels = m_pixels.data();
    Fill(m_pixels, 0, 0, kWidth, kHeight, kBackground);
    int textWidth = kWidth - 2 * kMargin;
    int baseLine = kMargin + QXFont::Ascent();
    QXFont::Draw(
        pixels, kWidth, kHeight, kMargin, baseLine,
        QXFont::Fit(m_fileName.empty() ? std::string("Installing level sets") : m_fileName, textWidth),
        kText);
    QXFont::Draw(pixels, kWidth, kHeight, kMargin, baseLine + QXFont::LineHeight() + 6,
                 QXFont::Fit(m_fileType, textWidth), kDimText);

    Fill(m_pixels, kMargin, kBarTop, textWidth, kBarHeight, kBarTrack);
    Fill(m_pixels, kMargin, kBarTop, static_cast<int>(textWidth * m_percent / 100.0), kBarHeight, kBarFill);
    Frame(m_pixels, kMargin, kBarTop, textWidth, kBarHeight, kBorder);

    Fill(m_pixels, kButtonLeft, kButtonTop, kButtonWidth, kButtonHeight,
         m_stopPressed ? kButtonDown : kButton);
    Frame(m_pixels, kButtonLeft, kButtonTop, kButtonWidth, kButtonHeight, kBorder);
    const std::string label = m_stopping ? "Stopping\u2026" : "Stop";
    QXFont::Draw(pixels, kWidth, kHeight, kButtonLeft + (kButtonWidth - QXFont::Measure(label)) / 2,
                 kButtonTop + (kButtonHeight + QXFont::Ascent()) / 2 - 2, label,
                 m_stopping ? kDimText : kText);
}

void QXWindowUI::Present()
{
    SDL_Surface* target = SDL_GetWindowSurface(m_window);
    if (target == nullptr)
    {
        return;
    }
    SDL_Surface* picture = SDL_CreateRGBSurfaceWithFormatFrom(m_pixels.data(), kWidth, kHeight, 32,
                                                              kWidth * 4, SDL_PIXELFORMAT_ARGB8888);
    if (picture != nullptr)
    {
        SDL_BlitSurface(picture, nullptr, target, nullptr);
        SDL_FreeSurface(picture);
    }
    SDL_UpdateWindowSurface(m_window);
}
