// CFile::SetDataPath: fixes the data folder and mounts the data set, its
// patches and the zip files below it. It sits in a file of its own, above
// both the file front end and the archive tree: CFile.cpp reaches the tree
// only through the archive mounts (ArchiveHooks.h), and the tree's own file
// holds no CFile code.
#include "core/files/ArchiverForFile.h"
#include "core/files/CArchiver.h"
#include "core/files/CFile.h"
#include "core/files/CFileEnumInputs.h"
#include "core/files/CZipArchiveTree.h"
#include "core/files/FailedSystemCall.h"
#include "core/files/FileUtilities.h"
#include "os/FileWorkFolder.h"
#include "os/Platform.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
unsigned const kPatchNameSlot = 80; // patch names of at most 79 characters

// The folder's name from the root, for a report: the current folder joined
// with a relative name.
std::string FullFolderName(char const* name)
{
    if (name[0] == '/')
        return name;
    char folder[FILE_PATH_MAX];
    if (!os::EnterFileWorkFolder() || !getcwd(folder, sizeof folder))
        return name;
    std::string full(folder);
    if (name[0] && name[0] != '.')
    {
        if (full.back() != '/')
            full += '/';
        full += name;
    }
    return full;
}

bool Refuse(std::string* why, std::string const& text)
{
    if (why)
        *why = text;
    return false;
}

// A listing of the data folder that the system failed would mount fewer
// archives than are there, and the data would be older or less than the
// install holds: the data cannot be had, and the caller is told why.
bool ListingRefused(std::string* why, char const* folder, int error)
{
    return Refuse(why,
                  "The data folder " + FullFolderName(folder) + " could not be listed: " + strerror(error));
}
} // namespace

bool CFile::SetDataPath(char const* path, CUseDatFileOption datOption,
                        CEnumerateAndUseZipFilesOption zipOption, std::string* why)
{
    if (UsingZipFile) // the data folder is set up once (after a tree reset, again)
        return Refuse(why, "The data sets are mounted already.");
    CZipArchiveTree* tree = CZipArchiveTree::GetpZipArchiveTree();
    if (!path)
        path = "";
    if (strlen(path) >= sizeof pDataDir)
        return Refuse(why, "The data folder name is too long.");

    if (datOption == 0 || datOption == 2)
    {
        char folder[FILE_PATH_MAX];
        if (!os::EnterFileWorkFolder())
            folder[0] = 0;
        else if (!getcwd(folder, sizeof folder - 1))
        {
            // Without the folder's name the sets would be mounted by names
            // that lead elsewhere once the working folder changes. The
            // folder entered is the program's.
            int const error = errno;
            NoteFailedSystemCall("the look at the working folder's name", error);
            std::string program = GetProgramFileName();
            program.erase(program.find_last_of('/') == std::string::npos ? 0 : program.find_last_of('/'));
            return Refuse(why, "The name of the program folder " +
                                   (program.empty() ? std::string() : program + " ") +
                                   "could not be looked at: " + strerror(error));
        }
        size_t length = strlen(folder);
        if (length && folder[length - 1] != '/')
            strcpy(folder + length, "/");
        strcpy(pDataDir, folder);

        CFileNameArray patches;
        if (datOption == 0)
        {
            CFileEnumInputs inputs;
            inputs.SetFileLookInAndExtension("./", "QZD");
            inputs.SetRecurseOptions(CFileEnumInputs::RECURSE_NONE);
            patches.BuildList(&inputs, 0);
            if (inputs.GetSystemError() != 0)
                return ListingRefused(why, ".", inputs.GetSystemError());
            for (unsigned i = 0; i < patches.GetCount(); ++i)
            {
                // Listed as "./<name>": the name is what is counted and said.
                char const* name = patches.GetString(i);
                if (strncmp(name, "./", 2) == 0)
                    name += 2;
                if (strlen(name) >= kPatchNameSlot)
                    return Refuse(why, std::string("\"") + name +
                                           "\" is an illegal file name because it is more than " +
                                           std::to_string(kPatchNameSlot - 1) + " characters long");
            }
        }
        std::vector<std::string> patchNames;
        for (unsigned i = 0; i < patches.GetCount(); ++i)
            patchNames.push_back(patches.GetString(i));
        std::sort(patchNames.begin(), patchNames.end(),
                  [](std::string const& a, std::string const& b)
                  { return strcasecmp(a.c_str(), b.c_str()) < 0; });

        UsingZipFile = false;
        std::string set = std::string(pDataDir) + path;
        // A set or patch that does not mount where the system failed a look,
        // open or read of it is no missing or damaged one, whatever the
        // reader made of the bytes it got: the data would be less, older or
        // other than the install holds, and the caller hears the system's
        // error. Mounts the archive as a new tree; false, with the reason
        // given, when the system failed a call of its mount. A name that
        // seldom stands there (a "Lumaro.ZIP"), and does not by its exact
        // name, is not there: the system's failure to search for it in
        // another letter case is no failure to read a set.
        bool refused = false;
        auto const mount = [&](std::string const& name, std::string const& shown, bool seldomThere)
        {
            int error = 0;
            if (tree->MountAsNewTree(name.c_str(), &error))
                return true;
            struct stat info;
            if (error != 0 && seldomThere && lstat(name.c_str(), &info) != 0 &&
                IsNothingByThatName(errno, name.c_str()))
                error = 0;
            if (error == 0)
                return false;
            // Named as it stands in its folder, whatever the letter case.
            std::vector<char> named(shown.begin(), shown.end());
            named.push_back('\0');
            searchForCase(named.data());
            refused = true;
            return Refuse(why, std::string("The data set ") + named.data() +
                                   " could not be read: " + strerror(error));
        };
        bool const mounted =
            mount(set + ".ZIP", set + ".ZIP", true) || (!refused && mount(set + ".DAT", set + ".DAT", false));
        if (refused)
            return false;
        UsingZipFile = mounted;
        // Later patches are newer trees and win over earlier ones.
        for (std::string const& patch : patchNames)
        {
            if (mount(patch,
                      std::string(pDataDir) + (patch.compare(0, 2, "./") == 0 ? patch.substr(2) : patch),
                      false))
                UsingZipFile = true;
            if (refused)
                return false;
        }
    }

    strcpy(pDataDir, path);

    if (zipOption == 0)
    {
        CFileEnumInputs inputs;
        inputs.SetFileLookInAndExtension("", "zip");
        CFileNameArray list;
        list.BuildList(&inputs, 0);
        if (inputs.GetSystemError() != 0)
            return ListingRefused(why, path, inputs.GetSystemError());
        bool first = true;
        for (unsigned i = 0; i < list.GetNumItems(); ++i)
        {
            std::string name = list.GetString(i);
            std::string mount = name.substr(0, name.size() >= 4 ? name.size() - 4 : 0) + "/";
            // Mounted to be read when first used; its directory is read
            // once now, so that one that does not open is known at once
            // wherever it stands, not only where the data is looked for.
            // A call of the probe that the system failed is its failure,
            // whatever the reader made of the bytes it got.
            unsigned long const failedBefore = FailedSystemCallsOfThisThread();
            std::unique_ptr<CArchiver> const probe(NewArchiverForFile(name.c_str()));
            bool const opens = probe->OpenArchive(name.c_str(), 0, mount.c_str(), false, 0);
            CFailedSystemCall failed;
            int const error = opens ? 0
                              : FailedSystemCallsOfThisThread(&failed) != failedBefore
                                  ? failed.error
                                  : probe->GetSystemError();
            if (error != 0)
                return Refuse(why, "The zip file " + name + " could not be read: " + strerror(error));
            if (!opens || !tree->AddArchiveToTree(name.c_str(), first ? 1 : 0, 1, mount.c_str(), true, 0))
                return Refuse(why,
                              "Unable to open zip file " + mount + " " + name + " . May be damaged file.");
            first = false;
            UsingZipFile = true;
        }
    }
    return true;
}
