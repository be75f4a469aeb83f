/*
 * Works on state the backend passes by reference, so an alert raised inside a script step moves
 * the same script position as the loop.
 */
#include "ui/UIScriptedInput.h"

#include <cstdio>

namespace ui
{

int ScriptedAnswers::Answer(AlertKind kind, const std::string& title, const std::string& message,
                            double seconds, const std::vector<ScriptStep>& steps, size_t& next, int buttonCount,
                            int defaultButton)
{
    std::fprintf(stderr, "ALERT (%s) at %.3f s: %s -- %s\n", AlertKindName(kind), seconds, title.c_str(),
                 message.c_str());
    int answer = (defaultButton >= 0 && defaultButton < buttonCount) ? defaultButton : 0;
    // Looks ahead only when nothing is queued, keeping answers in script order; advancing next
    // stops the loop from queuing this step again.
    if (m_Queued.empty() && next < steps.size() && steps[next].kind == ScriptStep::Kind::Answer)
        m_Queued.push_back(steps[next++].number);
    if (!m_Queued.empty())
    {
        int const queued = m_Queued.front();
        m_Queued.pop_front();
        if (queued == kAlertNotShown)
        {
            std::fprintf(stderr, "ALERT not shown\n");
            std::fflush(stderr);
            return kAlertNotShown;
        }
        // With two buttons, a queued 2 is out of range and leaves the default.
        if (queued < buttonCount)
            answer = queued;
    }
    std::fprintf(stderr, "ALERT answered: %d\n", answer);
    std::fflush(stderr);
    return answer;
}

bool RouteScriptedInput(const MenuBar& menuBar, Event& event)
{
    if (menuBar.TranslateKey(event))
        return true;
    return !(event.type == EventType::KeyUp && menuBar.CommandForKey(event.character, event.modifiers));
}

void DeliverOwedDraw(bool& owed, EventSink& sink)
{
    if (!owed)
        return;
    // Cleared before the call, so an Invalidate made while drawing still earns another Draw.
    owed = false;
    Event draw;
    draw.type = EventType::Draw;
    sink.HandleEvent(draw);
}

} // namespace ui
