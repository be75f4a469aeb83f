#include "windows/skins/CThemeSpecifier.h"

#include "windows/skins/CSkinThemeList.h"

namespace
{
// A theme file that does not load leaves the specifier on the default theme.
void TakeTheme(CRAzadav* window, CSkinTheme* theme)
{
    if (theme)
        window->SetSkinTheme(theme);
}
} // namespace

CThemeSpecifier::CThemeSpecifier(char const* name) : CRAzadav(nullptr, static_cast<char const*>(nullptr))
{
    CSkinThemeList& list = CSkinThemeList::Instance();
    // A theme asked for by name is one its windows need: one that does not
    // load ends the process with the list's report.
    SetSkinTheme(list.GetRequiredObject(name));
}

CThemeSpecifier::CThemeSpecifier(unsigned int index) : CRAzadav(nullptr, static_cast<char const*>(nullptr))
{
    CSkinThemeList& list = CSkinThemeList::Instance();
    unsigned const count = list.GetNumItems();
    if (count == 0)
        return;
    TakeTheme(this, list.GetObject(index < count ? index : 0));
}

CThemeSpecifier::~CThemeSpecifier() {}
