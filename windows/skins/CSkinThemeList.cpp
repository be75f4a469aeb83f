#include "windows/skins/CSkinThemeList.h"

#include "windows/skins/CRAzadavAlphaTheme.h"
#include "windows/skins/CRAzadavClassicTheme.h"

CSkinThemeList& CSkinThemeList::Instance()
{
    static CSkinThemeList list;
    return list;
}

CSkinThemeList::CSkinThemeList()
{
    // Both theme classes are known before any theme file is read.
    (void)CRAzadavClassicTheme::SGetClassInfo();
    (void)CRAzadavAlphaTheme::SGetClassInfo();
}

CSkinThemeList::~CSkinThemeList()
{
    FreeList();
}
