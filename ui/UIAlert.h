// The alert service: modal messages with buttons.
#pragma once

#include <string>
#include <vector>

namespace ui
{

enum class AlertKind
{
    Plain,
    Caution,
    Stop,
};

class AlertService
{
public:
    virtual ~AlertService() = default;

    // Shows the alert and returns the index of the button chosen (the default
    // button when the alert cannot be shown). No buttons means a single "OK".
    virtual int Alert(AlertKind kind, const std::string& title, const std::string& message,
                      const std::vector<std::string>& buttons = {}, int defaultButton = 0) = 0;
};

const char* AlertKindName(AlertKind kind);

} // namespace ui
