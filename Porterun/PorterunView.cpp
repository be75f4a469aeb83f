#include "Porterun/PorterunView.h"

#include "Porterun/PRText.h"
#include "Porterun/PRUtil.h"
#include "Porterun/PRNotice.h"
#include "Porterun/lib/QV_APIFunctions.h"
#include "os/FileNames.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace
{

PorterunView* s_Instance = nullptr;

// The revision line's build number.
const int kBuildNumber = 18;

// Title and version text views.
const int kTitleX = 460, kTitleY = 30, kTitleW = 230, kTitleH = 130;
const int kVersionW = 200, kVersionH = 30;
// The title and revision texts are drawn at 1.3 times their point size.
const double kTextScale = 1.3;

} // namespace

// Buttons ----------------------------------------------------------------------

PorterunButton::PorterunButton(int x, int y, int offset, const char* text, Action act, int normalWidth,
                               int normalHeight)
    : label(text), action(act), pressed(false), hover(false)
{
    int margin = (122 - normalWidth) / 2;
    left = int16_t(x + margin);
    top = int16_t(y);
    right = int16_t(x + margin + normalWidth);
    bottom = int16_t(y + normalHeight);
    labelOffset = offset - margin;
}

void PorterunButton::Draw(PRCanvas& canvas, const PRImage* normal, const PRImage* hoverImage,
                          const PRImage* pressedImage, PRFont* font)
{
    const PRImage* image = (hover && pressed) ? pressedImage : hover ? hoverImage : normal;
    if (image)
        canvas.DrawImage(*image, left, top);
    if (font && label)
    {
        // The label offsets were laid out for Helvetica, whose letters are
        // about nine tenths as wide as the stand-in face's: the label is
        // drawn at those widths, and narrower still where it would otherwise
        // reach the picture's right edge.
        const double kHelveticaWidths = 0.9;
        const int kRightMargin = 6;
        int x = left + labelOffset + 20;
        font->SetSize(15);
        font->SetWidthScale(1.0);
        int natural = font->MeasureWidth(label);
        int room = right - kRightMargin - x;
        double scale = kHelveticaWidths;
        if (natural > 0 && room > 0 && natural * scale > room)
            scale = std::max(0.6, double(room) / natural);
        font->SetWidthScale(scale);
        font->Draw(canvas, x, top + (bottom - top) / 2 + 5, label, 0x000000);
        font->SetWidthScale(1.0);
    }
}

bool PorterunButton::MouseMove(int x, int y)
{
    bool was = hover;
    hover = Contains(x, y);
    if (hover == was)
        return false;
    PRSetCursorToType(hover ? kPRCursorPointingHand : kPRCursorArrow);
    return true;
}

bool PorterunButton::MouseUp(int x, int y)
{
    if (!Contains(x, y))
        return false;
    bool run = pressed && action;
    pressed = false;
    hover = false;
    if (run)
        (PorterunView::GetInstance()->*action)();
    return true;
}

// Singleton --------------------------------------------------------------------

PorterunView* PorterunView::GetInstance()
{
    if (!s_Instance)
        s_Instance = new PorterunView();
    return s_Instance;
}

PorterunView* PorterunView::GetInstanceIfExists()
{
    return s_Instance;
}

void PorterunView::DestroyInstance()
{
    PorterunView* view = s_Instance;
    s_Instance = nullptr;
    delete view;
}

// The canvas gets its pixels at the first draw: from the window when it lends
// its buffer, else its own.
PorterunView::PorterunView() = default;

PorterunView::~PorterunView()
{
    if (g_UI)
    {
        if (m_TimerNimbrel)
            g_UI->RemoveTimer(m_TimerNimbrel);
        if (m_TimerPlay)
            g_UI->RemoveTimer(m_TimerPlay);
    }
    m_Task.reset(); // ends the game as CloseAndCleanUp does
}

PRData* PorterunView::GetConfigurationData()
{
    if (!m_Config)
    {
        auto config = std::make_unique<PRData>();
        if (!config->LoadGameInfoDataFromResource())
            return nullptr; // the next call tries anew
        m_Config = std::move(config);
    }
    return m_Config.get();
}

PRTask* PorterunView::GetGameTask()
{
    if (!m_Task)
    {
        PRData* config = GetConfigurationData();
        if (!config)
            return nullptr;
        m_Task = std::make_unique<PRTask>(config->GetAppExecPath().c_str(), config->TrackChildProcesses());
    }
    return m_Task.get();
}

PRPref* PorterunView::GetGamePref()
{
    if (!m_Pref)
    {
        PRData* config = GetConfigurationData();
        if (!config)
            return nullptr;
        m_Pref = std::make_unique<PRPref>("com.NimbrelSolution", config->GetAppID());
    }
    return m_Pref.get();
}

// Views ------------------------------------------------------------------------

int PorterunView::CreateViews()
{
    int status = CreateNimbrelView();
    if (status == 0)
        status = CreateMainView();
    return status;
}

uint8_t* PorterunView::GetNimbrelBuffer()
{
    if (m_SessionBuffer.empty())
        m_SessionBuffer.assign(size_t(GetNimbrelBufferSize()), 0);
    return m_SessionBuffer.data();
}

int PorterunView::CreateNimbrelView()
{
    // The session's buffer is made when the session draws its first frame:
    // the start screen never needs it.
    // The library leaves the system cursor visible instead of drawing its own.
    QV_EnableWindowsMouseCursor(true);
    if (g_UI)
    {
        m_TimerNimbrel = g_UI->AddTimer(0.083, &PorterunView::TimerAction_Nimbrel);
        m_TimerPlay = g_UI->AddTimer(0.5, &PorterunView::TimerAction_PlayGame);
    }
    return 0;
}

int PorterunView::CreateMainView()
{
    ChangeWorkingDirectoryToBundleStart();
    std::string resources = PRGetResourcesPath();
    if (PRData* config = GetConfigurationData())
        m_Title = config->GetAppName();
    if (m_BackgroundJpeg.empty())
        LoadBackground();
    m_ButtonNormal = PRLoadJPEGFile((resources + "button_normal.jpg").c_str());
    m_ButtonHover = PRLoadJPEGFile((resources + "button_hover.jpg").c_str());
    m_ButtonPressed = PRLoadJPEGFile((resources + "button_pressed.jpg").c_str());
    int w = m_ButtonNormal ? m_ButtonNormal->width : 0, h = m_ButtonNormal ? m_ButtonNormal->height : 0;
    m_Buttons.push_back(
        std::make_unique<PorterunButton>(577, 465, -4, "Other Games", &PorterunView::DoOtherGames, w, h));
    m_Buttons.push_back(
        std::make_unique<PorterunButton>(452, 465, 5, "Play Game", &PorterunView::DoPlayGame, w, h));
    // The window carries the game's name, as the title text beside the
    // buttons does.
    if (g_UI)
        g_UI->SetTitle(m_Title.c_str());
    // The line under the title follows the title's height.
    int textHeight = 0;
    if (PRFont* font = PRFont::Helvetica())
    {
        font->SetSize(14 * kTextScale);
        textHeight = int(font->Wrap(m_Title, kTitleW).size()) * font->LineHeight();
    }
    m_SeparatorY = textHeight + 38;
    m_MainViewCreated = true;
    MarkNeedsDisplay();
    return 0;
}

void PorterunView::MarkNeedsDisplay()
{
    if (g_UI)
        g_UI->Invalidate();
}

std::string ReplaceString(const std::string& text, const std::string& token, const std::string& value)
{
    size_t at = text.find(token);
    if (at == std::string::npos || token.empty())
        return text;
    return text.substr(0, at) + value + text.substr(at + token.size());
}

std::string PRDoStringReplacements(const std::string& text, const char* suffix, const std::string& appName,
                                   const std::string& revision)
{
    std::string result = text;
    if (suffix)
        result += suffix;
    result = ReplaceString(result, "[GAME_TITLE]", appName);
    result = ReplaceString(result, "[BUILD]", std::to_string(kBuildNumber));
    result = ReplaceString(result, "[REVISION]", revision);
    return result;
}

std::string PorterunView::DoStringReplacements(const std::string& text, const char* suffix)
{
    PRData* config = GetConfigurationData();
    return PRDoStringReplacements(text, suffix, config ? config->GetAppName() : std::string(),
                                  config ? config->GetGameFileRevisionString() : std::string());
}

void PorterunView::LoadBackground()
{
    // Only the file's bytes are kept (tens of KiB): the picture is decoded
    // straight onto the canvas, which holds no copy of it at 1.5 MiB.
    if (!os::ReadOwnFile(PRGetResourcesPath() + "Background.jpg", m_BackgroundJpeg, 64u << 20))
        m_BackgroundJpeg.clear();
}

void PorterunView::DrawMainView()
{
    if (m_BackgroundJpeg.empty())
        LoadBackground();
    // Without its background the start screen shows nothing but its texts;
    // a file that cannot be decoded is read anew at the next draw.
    if (!PRDrawJPEG(m_Canvas, m_BackgroundJpeg.data(), m_BackgroundJpeg.size(), 0, 0))
    {
        m_BackgroundJpeg.clear();
        m_Canvas.Fill(0xFFFFFF);
        return;
    }
    PRData* config = GetConfigurationData();
    const PRImage* branding = config ? config->GetBrandingImage() : nullptr;
    if (branding && config)
        m_Canvas.DrawImage(*branding, config->GetXPositionBranding(), config->GetYPositionBranding());
    PRFont* font = PRFont::Helvetica();
    for (auto& button : m_Buttons)
        button->Draw(m_Canvas, m_ButtonNormal.get(), m_ButtonHover.get(), m_ButtonPressed.get(), font);
    m_Canvas.FillRect(kTitleX, m_SeparatorY, kTitleW, 1, 0x000000);
}

void PorterunView::DrawTextViews()
{
    PRFont* font = PRFont::Helvetica();
    PRData* config = GetConfigurationData();
    if (!font || !config)
        return;
    font->SetSize(14 * kTextScale);
    font->DrawWrapped(m_Canvas, kTitleX, kTitleY, kTitleW, m_Title, config->GetFontColorAppName(),
                      kTitleY + kTitleH);
    font->SetSize(8 * kTextScale);
    // The configured place may be anywhere in the int range.
    int x = config->GetXPositionBuild(), y = config->GetYPositionBuild();
    int clipBottom = int(std::min<int64_t>(int64_t(y) + kVersionH, INT32_MAX));
    font->DrawWrapped(m_Canvas, x, y, kVersionW,
                      DoStringReplacements("Rev. [REVISION] - Build [BUILD]", nullptr),
                      config->GetFontColorBuild(), clipBottom);
}

void PorterunView::DrawNimbrelView()
{
    uint8_t* buffer = GetNimbrelBuffer();
    QV_DrawNextFrameIntoBuffer(buffer, kPRWindowWidth * 4, 4, 1);
    m_SessionPressUndrawn = false;
    (void)QV_GetNumberOfRectsToUpdate(); // the whole picture is presented every frame
    if (!g_UI)
        return;
    if (HasNotice())
    {
        // The library draws only what changed into its buffer: the notice
        // goes over a copy, so that nothing of it stays behind.
        m_NoticeCanvas.Resize(kPRWindowWidth, kPRWindowHeight, 0);
        std::memcpy(m_NoticeCanvas.Pixels(), buffer, size_t(GetNimbrelBufferSize()));
        PRDrawNotice(m_NoticeCanvas, m_Notices.front().first, m_Notices.front().second);
        buffer = reinterpret_cast<uint8_t*>(m_NoticeCanvas.Pixels());
    }
    g_UI->Present(buffer, kPRWindowWidth, kPRWindowHeight, kPRWindowWidth * 4);
}

void PorterunView::ShowNotice(const std::string& title, const std::string& message)
{
    m_Notices.emplace_back(title, message);
    MarkNeedsDisplay();
}

void PorterunView::DismissNotice()
{
    if (m_Notices.empty())
        return;
    m_Notices.pop_front();
    MarkNeedsDisplay();
}

void PorterunView::Draw()
{
    if (m_InSession)
    {
        DrawNimbrelView();
        return;
    }
    // Before the start screen exists a notice is drawn on a plain window.
    if (!m_MainViewCreated && !HasNotice())
        return;
    // The frame is drawn where the window keeps its picture when the window
    // lends it, so that no second full-window buffer is made and filled.
    uint8_t* lent = g_UI ? g_UI->DrawingBuffer(kPRWindowWidth, kPRWindowHeight) : nullptr;
    if (lent)
        m_Canvas.Attach(reinterpret_cast<uint32_t*>(lent), kPRWindowWidth, kPRWindowHeight);
    else if (m_Canvas.width != kPRWindowWidth || m_Canvas.height != kPRWindowHeight || !m_Canvas.Pixels())
        m_Canvas.Resize(kPRWindowWidth, kPRWindowHeight, 0xFFFFFF);
    m_Canvas.Fill(0xFFFFFF);
    if (m_MainViewCreated)
    {
        DrawMainView();
        DrawTextViews();
    }
    if (HasNotice())
        PRDrawNotice(m_Canvas, m_Notices.front().first, m_Notices.front().second);
    if (g_UI)
        g_UI->Present(reinterpret_cast<const uint8_t*>(m_Canvas.Pixels()), m_Canvas.width, m_Canvas.height,
                      m_Canvas.width * 4);
}

// Button routing -----------------------------------------------------------------

void PorterunView::MainButtonsMouseDown(int x, int y)
{
    for (auto& button : m_Buttons)
    {
        bool inside = button->Contains(x, y);
        if (button->pressed != inside)
        {
            button->pressed = inside;
            MarkNeedsDisplay();
            break;
        }
    }
}

void PorterunView::MainButtonsMouseMove(int x, int y)
{
    // Every button follows every move: a pointer that jumps straight from one
    // button onto the other leaves the first and enters the second in one
    // move. The buttons being left go first, so that the cursor ends as the
    // button being entered sets it.
    bool changed = false;
    for (int pass = 0; pass < 2; ++pass)
        for (auto& button : m_Buttons)
            if (button->hover == (pass == 0) && button->MouseMove(x, y))
                changed = true;
    if (changed)
        MarkNeedsDisplay();
}

void PorterunView::MainButtonsMouseUp(int x, int y)
{
    for (size_t i = 0; i < m_Buttons.size(); ++i)
        if (m_Buttons[i]->MouseUp(x, y))
        {
            // The action may have started a shutdown that destroyed the view.
            if (PorterunView* view = GetInstanceIfExists())
                view->MarkNeedsDisplay();
            break;
        }
}

// Menu session -------------------------------------------------------------------

void PorterunView::DoOtherGames()
{
    QV_EnterMenuSession(1, kPRWindowWidth, kPRWindowHeight);
    SetInNimbrelSolutionAndChangeViews(true);
}

void PorterunView::SetInNimbrelSolutionAndChangeViews(bool inSession)
{
    m_InSession = inSession;
    MarkNeedsDisplay();
    PRSetCursorToType(kPRCursorArrow);
}

void PorterunView::TimerAction_Nimbrel()
{
    PorterunView* view = GetInstanceIfExists();
    if (!view || view->m_ShutdownInitiated || !view->m_InSession)
        return;
    view->MarkNeedsDisplay();
    if (QV_IsTheMenuSessionComplete())
        view->SetInNimbrelSolutionAndChangeViews(false);
}

// Play ---------------------------------------------------------------------------

void PorterunView::TimerAction_PlayGame()
{
    PorterunView* view = GetInstanceIfExists();
    if (view)
        view->UpdateForPlayGameTimer();
}

void PorterunView::DoPlayGame()
{
    if (m_PlayState != 0)
        return;
    SetWrapperVisibility(false);
    PRTask* task = GetGameTask();
    m_LaunchResult = task ? task->StartOpenTask() : -1;
    m_LaunchTime = g_UI ? g_UI->NowMicroseconds() : 0;
    m_PlayState = 1;
}

void PorterunView::UpdateForPlayGameTimer()
{
    if (m_ShutdownInitiated)
        return;
    PRTask* task = GetGameTask();
    uint64_t now = g_UI ? g_UI->NowMicroseconds() : 0;
    if (m_PlayState == 1)
    {
        double elapsed = double(uint32_t(uint32_t(now) - uint32_t(m_LaunchTime))) / 1000000.0;
        if (task && task->IsRunning())
        {
            m_PlayState = 2;
            m_LaunchTime = now;
            task->SetFrontProcess();
        }
        else if (elapsed > 5.0)
        {
            std::fprintf(stderr, "Game could not start within set time\n");
            // The start itself may have failed at once: say why.
            if (m_LaunchResult != 0)
                std::fprintf(stderr, "The game could not be started: %s\n",
                             task && !task->GetStartFailure().empty() ? task->GetStartFailure().c_str()
                                                                      : std::strerror(m_LaunchResult));
            std::fflush(stderr);
            if (task)
                task->CloseAndCleanUp();
            SetWrapperVisibility(true);
            if (m_LaunchResult != 0)
            {
                char message[128];
                std::snprintf(message, sizeof message, "The attempt to Launch the game failed with error: %d",
                              m_LaunchResult);
                PRAlert(ui::AlertKind::Stop, "Error Launching Game", message);
            }
            m_PlayState = 0;
        }
    }
    else if (m_PlayState == 2)
    {
        if (!task || !task->IsRunning())
        {
            if (task)
                task->CloseAndCleanUp();
            SetWrapperVisibility(true);
            m_PlayState = 0;
        }
    }
}

int PorterunView::SetWrapperVisibility(bool show)
{
    if (!g_UI)
        return 0;
    if (show)
    {
        if (!g_UI->IsVisible())
        {
            g_UI->Show();
            g_UI->Raise();
            MarkNeedsDisplay();
        }
    }
    else if (g_UI->IsVisible())
    {
        g_UI->Hide();
        if (PRTask* task = GetGameTask())
            task->SetFrontProcess();
    }
    return 0;
}
