/*
 * Turns alerts into notices drawn over the launcher's own window, and holds that window open while
 * notices still wait at the end. Alert hands the text to the PorterunView singleton and returns
 * without waiting, so its answer is never a real choice. PRShowNoticesBeforeExit then runs a small
 * event loop on g_UI, which ends when the last notice is put away or the launcher is told to stop.
 */
#include "Porterun/PRWindowAlerts.h"

#include "Porterun/PRUtil.h"
#include "Porterun/PorterunEvent.h"
#include "Porterun/PorterunView.h"

#include <cstdio>

int PRWindowAlerts::Alert(ui::AlertKind, const std::string& title, const std::string& message,
                          const std::vector<std::string>& buttons, int defaultButton)
{
    // No buttons count as one. With two buttons a default of 1 is returned as given, while 2 or -1
    // falls back to 0.
    int const count = buttons.empty() ? 1 : int(buttons.size());
    int const answer = (defaultButton >= 0 && defaultButton < count) ? defaultButton : 0;
    PorterunView* view = PorterunView::GetInstanceIfExists();
    if (view && g_UI)
    {
        // A notice in a hidden window reaches no one: before the library has
        // started the window is not shown yet, and it shows now, plain.
        view->ShowNotice(title, message);
        if (!g_UI->IsVisible())
        {
            g_UI->Show();
            g_UI->Raise();
        }
    }
    else
    {
        std::fprintf(stderr, "%s: %s\n", title.c_str(), message.c_str());
        std::fflush(stderr);
    }
    return answer;
}

namespace
{

// The event loop of the notices that precede the end: nothing but them.
class NoticesBeforeExit : public ui::EventSink
{
public:
    void Idle() override
    {
        // The signal handler only sets this flag, so the loop has to look at it itself.
        if (g_TerminationRequested)
            g_UI->QuitLoop();
    }

    void HandleEvent(ui::Event const& event) override
    {
        PorterunView* view = PorterunView::GetInstanceIfExists();
        if (!view || !view->HasNotice())
        {
            g_UI->QuitLoop();
            return;
        }
        switch (event.type)
        {
        case ui::EventType::Draw:
            view->Draw();
            return;
        case ui::EventType::MouseDown:
        case ui::EventType::KeyDown:
            view->DismissNotice();
            if (!view->HasNotice())
                g_UI->QuitLoop();
            return;
        case ui::EventType::WindowClose:
            g_UI->QuitLoop();
            return;
        case ui::EventType::Command:
            if (event.command == ui::kCommandQuit)
                g_UI->QuitLoop();
            return;
        default:
            return;
        }
    }
};

} // namespace

void PRAlertBeforeExit(ui::AlertKind kind, std::string const& title, std::string const& message)
{
    PRAlert(kind, title, message);
    PRShowNoticesBeforeExit();
}

void PRShowNoticesBeforeExit()
{
    PorterunView* view = PorterunView::GetInstanceIfExists();
    // With no notice waiting, the loop would have nothing to put away and would hold up the end.
    if (!g_UI || !view || !view->HasNotice())
        return;
    NoticesBeforeExit loop;
    g_UI->Invalidate();
    g_UI->Run(loop);
}
