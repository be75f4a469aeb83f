// The clipboard service: the desktop's clipboard as UTF-8 text.
#pragma once

#include <string>

namespace ui
{

class ClipboardService
{
public:
    virtual ~ClipboardService() = default;
    // False when the desktop refused the text.
    virtual bool SetClipboardText(const std::string& utf8) = 0;
    // False when the clipboard holds no text.
    virtual bool GetClipboardText(std::string& utf8) = 0;
    virtual void ClearClipboard() = 0;
};

} // namespace ui
