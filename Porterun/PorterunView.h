// The launcher's view singleton: its window, the start screen (background,
// branding, title and version texts, image buttons), the menu-session view,
// the configuration, game task, preferences and play state.
#pragma once

#include "Porterun/PRData.h"
#include "Porterun/PRImage.h"
#include "Porterun/PRPref.h"
#include "Porterun/PRTask.h"
#include "Porterun/PorterunButton.h"

#include <deque>
#include <memory>
#include <string>
#include <vector>

const int kPRWindowWidth = 720;
const int kPRWindowHeight = 540;

class PorterunView
{
public:
    static PorterunView* GetInstance();
    // The singleton when it exists; never creates it (timers use this).
    static PorterunView* GetInstanceIfExists();
    static void DestroyInstance();

    // Created on first use; null while the configuration cannot be read.
    PRData* GetConfigurationData();
    PRTask* GetGameTask();
    PRPref* GetGamePref();

    // Creates the session view then the main view; the first non-zero status.
    int CreateViews();
    int CreateNimbrelView();
    int CreateMainView();

    // Draws the visible view into the window.
    void Draw();
    void DrawMainView();
    void DrawNimbrelView();
    const PRCanvas& GetCanvas() const { return m_Canvas; }

    // An alert no message box could show, drawn over the view until the
    // player puts it away; later ones wait their turn.
    void ShowNotice(const std::string& title, const std::string& message);
    bool HasNotice() const { return !m_Notices.empty(); }
    size_t NoticeCount() const { return m_Notices.size(); }
    void DismissNotice();

    void MainButtonsMouseDown(int x, int y);
    void MainButtonsMouseMove(int x, int y);
    void MainButtonsMouseUp(int x, int y);
    const std::vector<std::unique_ptr<PorterunButton>>& GetButtons() const { return m_Buttons; }

    // Button actions.
    void DoPlayGame();
    void DoOtherGames();

    void UpdateForPlayGameTimer();
    int SetWrapperVisibility(bool show);
    void SetInNimbrelSolutionAndChangeViews(bool inSession);
    static void TimerAction_Nimbrel();
    static void TimerAction_PlayGame();

    // Texts with "[GAME_TITLE]", "[BUILD]" and "[REVISION]" filled in (the
    // first of each only), after the suffix is appended.
    std::string DoStringReplacements(const std::string& text, const char* suffix);

    uint8_t* GetNimbrelBuffer();
    static int GetNimbrelBufferSize() { return kPRWindowWidth * kPRWindowHeight * 4; }

    bool m_ShutdownInitiated = false; // the one-time shutdown has begun
    bool m_InSession = false;         // a menu session owns the window
    bool m_SessionPressUndrawn = false; // a press went to the session after its last frame
    bool m_NoticeReleasePending = false; // the press that put a notice away; its release goes nowhere
    int m_SeparatorY = 0;             // the line under the title
    int m_PlayState = 0;              // 0 idle, 1 launching, 2 running
    uint64_t m_LaunchTime = 0;        // microseconds on the loop clock
    int m_LaunchResult = 0;           // status of StartOpenTask

private:
    PorterunView();
    ~PorterunView();
    void MarkNeedsDisplay();
    void LoadBackground();
    void DrawTextViews();

    std::unique_ptr<PRData> m_Config;
    std::unique_ptr<PRTask> m_Task;
    std::unique_ptr<PRPref> m_Pref;
    std::vector<uint8_t> m_BackgroundJpeg; // Background.jpg, decoded onto the canvas at each draw
    std::unique_ptr<PRImage> m_ButtonNormal, m_ButtonHover, m_ButtonPressed;
    std::vector<std::unique_ptr<PorterunButton>> m_Buttons;
    std::vector<uint8_t> m_SessionBuffer; // 720 x 540 x 4, the library's frames (made for the first)
    PRCanvas m_Canvas;                    // the start screen, in the window's buffer when it lends one
    std::string m_Title;                  // application name
    bool m_MainViewCreated = false;
    std::deque<std::pair<std::string, std::string>> m_Notices; // title and message, the shown one first
    PRCanvas m_NoticeCanvas; // a session frame with the notice over it
    int m_TimerNimbrel = 0, m_TimerPlay = 0;
};

// The text, then the suffix (when not null); then the first "[GAME_TITLE]"
// becomes the application name, the first "[BUILD]" the build number 18 and
// the first "[REVISION]" the revision.
std::string PRDoStringReplacements(const std::string& text, const char* suffix, const std::string& appName,
                                   const std::string& revision);
// Replaces the first occurrence of token; a copy when it is absent.
std::string ReplaceString(const std::string& text, const std::string& token, const std::string& value);
