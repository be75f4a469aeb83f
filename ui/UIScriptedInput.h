// The scripted side of both backends: answers to alerts from the script,
// the routing of scripted keys through the menu bar, and the Draw event a
// backend owes its sink.
#pragma once

#include "ui/UIAlert.h"
#include "ui/UIEvent.h"
#include "ui/UIMenu.h"
#include "ui/UIScript.h"

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

namespace ui
{

// Answers to the alerts of a scripted run. An "answer" step queues a button;
// an alert takes the oldest queued answer, or else the script's next step
// when that is an answer.
// The scripted answer of an alert that no message box could show.
const int kAlertNotShown = -1;

class ScriptedAnswers
{
public:
    void Queue(int button) { m_Queued.push_back(button); }
    // Writes "ALERT (<kind>) at <t> s: <title> -- <message>" and, after
    // choosing, "ALERT answered: <button>" to standard error. An answer past
    // the alert's buttons gives the default button. The answer "none" writes
    // "ALERT not shown" and returns kAlertNotShown: the backend then acts as
    // when its message box fails.
    int Answer(AlertKind kind, const std::string& title, const std::string& message, double seconds,
               const std::vector<ScriptStep>& steps, size_t& next, int buttonCount, int defaultButton);

private:
    std::deque<int> m_Queued;
};

// A scripted key equivalent of a menu item becomes the item's command; its
// release goes nowhere. False when the event is to be dropped.
bool RouteScriptedInput(const MenuBar& menuBar, Event& event);

// Hands the sink the Draw event it is owed, if any.
void DeliverOwedDraw(bool& owed, EventSink& sink);

} // namespace ui
