#include "Porterun/PRWindowAlerts.h"

#include "Porterun/PRText.h"
#include "Porterun/PRUtil.h"
#include "Porterun/PorterunView.h"

#include <algorithm>
#include <cstdio>

int PRWindowAlerts::Alert(ui::AlertKind, const std::string& title, const std::string& message,
                          const std::vector<std::string>& buttons, int defaultButton)
{
    int const count = buttons.empty() ? 1 : int(buttons.size());
    int const answer = (defaultButton >= 0 && defaultButton < count) ? defaultButton : 0;
    PorterunView* view = PorterunView::GetInstanceIfExists();
    if (view && g_UI && g_UI->IsVisible())
        view->ShowNotice(title, message);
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
    PorterunView* view = PorterunView::GetInstanceIfExists();
    size_t const before = view ? view->NoticeCount() : 0;
    PRAlert(kind, title, message);
    view = PorterunView::GetInstanceIfExists();
    if (!g_UI || !view || view->NoticeCount() <= before)
        return;
    std::fprintf(stderr, "%s: %s\n", PRCutTo255(title).c_str(), PRCutTo255(message).c_str());
    std::fflush(stderr);
    NoticesBeforeExit loop;
    g_UI->Invalidate();
    g_UI->Run(loop);
}

void PRDrawNotice(PRCanvas& canvas, const std::string& title, const std::string& message)
{
    PRFont* font = PRFont::Helvetica();
    if (!font || canvas.width < 100 || canvas.height < 60)
        return;
    const int kMargin = 40, kPadding = 20, kGap = 10;
    const int boxWidth = std::min(560, canvas.width - 2 * kMargin);
    const int textWidth = boxWidth - 2 * kPadding;
    const char* const hint = "Click or press a key to continue.";

    font->SetSize(16);
    std::vector<std::string> titleLines = font->Wrap(title, textWidth);
    const int titleHeight = font->LineHeight();
    font->SetSize(13);
    std::vector<std::string> lines = font->Wrap(message, textWidth);
    const int lineHeight = font->LineHeight();
    // A message too long for the window keeps as many lines as fit.
    const int fixed = 2 * kPadding + int(titleLines.size()) * titleHeight + 2 * kGap + lineHeight;
    const int room = std::max(0, (canvas.height - 2 * kGap - fixed) / lineHeight);
    if (int(lines.size()) > room)
        lines.resize(size_t(room));
    const int boxHeight = fixed + int(lines.size()) * lineHeight;
    const int x = (canvas.width - boxWidth) / 2, y = std::max(kGap, (canvas.height - boxHeight) / 2);

    canvas.FillRect(x - 1, y - 1, boxWidth + 2, boxHeight + 2, 0x6A6A6A);
    canvas.FillRect(x, y, boxWidth, boxHeight, 0xF4F4F4);
    int top = y + kPadding;
    font->SetSize(16);
    for (const std::string& line : titleLines)
    {
        font->Draw(canvas, x + kPadding, top + font->Ascent(), line, 0x1C2430);
        top += titleHeight;
    }
    top += kGap;
    font->SetSize(13);
    for (const std::string& line : lines)
    {
        font->Draw(canvas, x + kPadding, top + font->Ascent(), line, 0x1A1A1A);
        top += lineHeight;
    }
    top += kGap;
    font->Draw(canvas, x + kPadding, top + font->Ascent(), hint, 0x5A6472);
}
