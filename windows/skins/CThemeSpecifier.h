// A parentless window that is never shown nor added to a tree: it only
// hands a theme of the theme list down to the windows built under it. The
// windows keep the theme, so the specifier may be deleted once they exist.
#pragma once

#include "windows/CRAzadav.h"

class CThemeSpecifier : public CRAzadav
{
public:
    // The theme of that name; a name the list lacks ends the process with
    // the list's not-found report.
    explicit CThemeSpecifier(char const* name);
    // The theme at that index; past the end, the first one; none (the
    // default theme) when the list is empty.
    explicit CThemeSpecifier(unsigned int index);
    ~CThemeSpecifier() override;
};
