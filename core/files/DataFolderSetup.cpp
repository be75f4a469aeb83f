// CFile::SetDataPath: fixes the data folder and mounts the data set, its
// patches and the zip files below it. It sits in a file of its own, above
// both the file front end and the archive tree: CFile.cpp reaches the tree
// only through the archive mounts (ArchiveHooks.h), and the tree's own file
// holds no CFile code.
#include "core/files/CFile.h"
#include "core/files/CFileEnumInputs.h"
#include "core/files/CZipArchiveTree.h"
#include "core/files/FileUtilities.h"
#include "os/FatalReport.h"
#include "os/FileWorkFolder.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <unistd.h>
#include <vector>

namespace
{
int CompareNamesNoCase(void const* a, void const* b)
{
    return strcasecmp(static_cast<char const*>(a), static_cast<char const*>(b));
}

unsigned const kPatchNameSlot = 80; // patch names of at most 79 characters

// A listing of the data folder that the system failed would mount fewer
// archives than are there, and the data would be older or less than the
// install holds: the data cannot be had.
void EndIfTheListingFailed(CFileEnumInputs const& inputs, char const* what)
{
    if (inputs.GetSystemError() == 0)
        return;
    char text[256];
    snprintf(text, sizeof text, "The data folder could not be listed for its %s: %s", what,
             strerror(inputs.GetSystemError()));
    FatalSystemMessage("Fatal Error", text);
}
} // namespace

void CFile::SetDataPath(char const* path, CUseDatFileOption datOption,
                        CEnumerateAndUseZipFilesOption zipOption)
{
    if (UsingZipFile) // the data folder is set up once (after a tree reset, again)
        FatalExitWithoutMessage();
    CZipArchiveTree* tree = CZipArchiveTree::GetpZipArchiveTree();
    if (!path)
        path = "";

    if (datOption == 0 || datOption == 2)
    {
        char folder[FILE_PATH_MAX];
        if (!os::EnterFileWorkFolder() || !getcwd(folder, sizeof folder - 1))
            folder[0] = 0;
        size_t length = strlen(folder);
        if (length && folder[length - 1] != '/')
            strcpy(folder + length, "/");
        strcpy(pDataDir, folder);

        std::vector<char> patches;
        unsigned patchCount = 0;
        if (datOption == 0)
        {
            CFileEnumInputs inputs;
            inputs.SetFileLookInAndExtension("./", "QZD");
            inputs.SetRecurseOptions(CFileEnumInputs::RECURSE_NONE);
            unsigned rough = CFile::RoughCountFiles(&inputs, 0);
            EndIfTheListingFailed(inputs, "patches");
            patches.assign((size_t)rough * kPatchNameSlot + 1, 0);
            patchCount = CFile::EnumerateFiles(&inputs, patches.data(), nullptr, kPatchNameSlot, rough, 0);
            EndIfTheListingFailed(inputs, "patches");
            qsort(patches.data(), patchCount, kPatchNameSlot, CompareNamesNoCase);
        }

        UsingZipFile = false;
        std::string set = std::string(pDataDir) + path;
        bool mounted =
            tree->AddArchiveToTree((set + ".ZIP").c_str(), 1, 0, "/", false, FILEMODE_NAME_UNCHANGED) ||
            tree->AddArchiveToTree((set + ".DAT").c_str(), 1, 0, "/", false, FILEMODE_NAME_UNCHANGED);
        UsingZipFile = mounted;
        // Later patches are newer trees and win over earlier ones.
        for (unsigned i = 0; i < patchCount; ++i)
            if (tree->AddArchiveToTree(&patches[(size_t)i * kPatchNameSlot], 1, 0, "/", false,
                                       FILEMODE_NAME_UNCHANGED))
                UsingZipFile = true;
    }

    if (strlen(path) >= sizeof pDataDir)
        FatalSystemMessage("Illegal file name", "The data folder name is too long");
    strcpy(pDataDir, path);

    if (zipOption == 0)
    {
        CFileEnumInputs inputs;
        inputs.SetFileLookInAndExtension("", "zip");
        CFileNameArray list;
        if (!list.BuildList(&inputs, 0))
            EndIfTheListingFailed(inputs, "zip files");
        bool first = true;
        for (unsigned i = 0; i < list.GetNumItems(); ++i)
        {
            std::string name = list.GetString(i);
            std::string mount = name.substr(0, name.size() >= 4 ? name.size() - 4 : 0) + "/";
            if (!tree->AddArchiveToTree(name.c_str(), first ? 1 : 0, 1, mount.c_str(), true, 0))
            {
                char text[2 * FILE_PATH_MAX + 64];
                snprintf(text, sizeof text, "Unable to open zip file %s %s . May be damaged file.",
                         mount.c_str(), name.c_str());
                FatalSystemMessage("Bad Zip file", text);
            }
            first = false;
            UsingZipFile = true;
        }
    }
}
