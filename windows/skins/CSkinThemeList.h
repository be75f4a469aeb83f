// The theme list: the "RAzadavSkin" files of one folder ("Skin Themes"),
// each named after its theme and loaded on first use into whatever theme
// class the file names.
#pragma once

#include "core/objects/CObjectFileArray.h"
#include "windows/skins/CSkinTheme.h"

template <> struct CObjectListItemTraits<CSkinTheme>
{
    static char const* SourceDataFileMask() { return "RAzadavSkin"; }
    static char const* NativeDataFileMask() { return "property"; }
    static bool ItemsAreFolders() { return false; }
    static char const* SaveExtension() { return SourceDataFileMask(); }
};

class CSkinThemeList : public CObjectArrayTemplate<CSkinTheme, CSkinTheme>
{
public:
    // The one list, made on first call; it lives until the process ends.
    static CSkinThemeList& Instance();

    ~CSkinThemeList() override;

private:
    CSkinThemeList();
};
