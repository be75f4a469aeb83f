// The process-wide list of TrueType font files listed over another data
// folder for one scope, and put back as it was at the end:
//
//   ScopedFontFileList fonts(folder.Path());   // the fonts below folder/Resources
//
// The working folder is the data folder for the scope too (fonts open their
// files by paths relative to it), and the earlier one comes back with the
// list. Faces open the files of the list by those paths, so a font made in
// the scope must not outlive it.
#pragma once

#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "graphics/fonts/CFreeTypeFontFace.h"

class ScopedFontFileList
{
public:
    explicit ScopedFontFileList(std::string const& folder)
    {
        CFileNameArray& files = CFreeTypeFontFace::GetTrueTypeFontList().GetFiles();
        for (unsigned i = 0; i < files.GetCount(); ++i)
            m_Saved.push_back(
                {files.GetString(i), CFileInfo{files.GetFileSize(i), files.GetLastWriteFileTime(i)}});
        char previous[4096];
        if (getcwd(previous, sizeof previous) == nullptr || chdir(folder.c_str()) != 0)
            return;
        m_Previous = previous;
        CFreeTypeFontFace::ListTrueTypeFontsAgain();
    }
    ~ScopedFontFileList()
    {
        if (!m_Previous.empty() && chdir(m_Previous.c_str()) != 0)
            m_Previous.clear();
        CFileNameArray& files = CFreeTypeFontFace::GetTrueTypeFontList().GetFiles();
        files.DeleteAll();
        for (auto& saved : m_Saved)
            files.EnumerateFilesCallbackProcessFileCallBack(saved.first.c_str(), &saved.second);
    }
    ScopedFontFileList(ScopedFontFileList const&) = delete;
    ScopedFontFileList& operator=(ScopedFontFileList const&) = delete;

    // False when the folder could not be entered (nothing was changed).
    bool Entered() const { return !m_Previous.empty(); }

private:
    std::vector<std::pair<std::string, CFileInfo>> m_Saved;
    std::string m_Previous;
};
