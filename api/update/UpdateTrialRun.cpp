#include "api/update/UpdateTrialRun.h"

#include "api/CLumaroManager.h"
#include "api/CNameValuePairManager.h"
#include "api/CUpdateManager.h"
#include "api/DataSetLists.h"
#include "core/files/CZipArchiveTree.h"
#include "core/objects/CFileListList.h"
#include "core/objects/CObjectFileArray.h"
#include "graphics/fonts/CFreeTypeFontFace.h"
#include "os/FatalReport.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace
{
int g_ReportTo = -1; // where the report goes: the trial's parent reads it

void WriteToParent(std::string const& line)
{
    char const* at = line.data();
    size_t left = line.size();
    while (left > 0)
    {
        ssize_t const wrote = write(g_ReportTo, at, left);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            _exit(3);
        at += wrote;
        left -= size_t(wrote);
    }
}

// A line of the report: its kind, then text without line breaks.
void Report(char kind, std::string text)
{
    for (char& c : text)
        if (c == '\n' || c == '\r')
            c = ' ';
    WriteToParent(std::string(1, kind) + " " + text + "\n");
}

[[noreturn]] void ReportFatalAndEnd(char const* title, char const* text)
{
    std::string what = title && *title ? std::string(title) + ": " : std::string();
    Report('F', what + (text ? text : ""));
    _exit(2);
}

} // namespace

[[noreturn]] void RunUpdateTrial(int reportTo)
{
    g_ReportTo = reportTo;
    ExchangeFatalReportHook(&ReportFatalAndEnd);
    // The library's own console lines are no part of the host's output.
    int const quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (quiet >= 0)
        dup2(quiet, STDOUT_FILENO);
    // What this process had loaded and mounted is the old install's. The
    // session's windows still point at the loaded objects, but nothing in
    // this process draws them again.
    CNameValuePairManager::Instance()->Forget();
    CUpdateManager::Instance()->Forget();
    UnloadDataSetLists();
    if (!CZipArchiveTree::GetpZipArchiveTree()->Reset())
    {
        Report('F', "the data sets in use cannot be set aside");
        _exit(2);
    }
    // The order of an initialisation, then of a session's first entry.
    MountLibraryDataSets();
    BuildDataSetLists();
    MountApplicationDataSet();
    MountChannelDataSet();
    CFreeTypeFontFace::ListTrueTypeFontsAgain();
    BuildSessionObjectLists();
    CFileListList& lists = CFileListList::Instance();
    for (unsigned l = 0; l < lists.GetNumItems(); ++l)
    {
        CObjectFileArray* list = lists.GetList(l);
        if (!list)
            continue;
        std::string const listName = lists.GetString(l) ? lists.GetString(l) : "";
        for (unsigned i = 0; i < list->GetNumItems(); ++i)
        {
            char const* item = list->GetString(i);
            Report('R', listName + "\t" + (item ? item : ""));
            list->LoadItem(i);
        }
    }
    Report('K', "");
    _exit(0);
}
