// An arbitrary byte string mounted as an archive into the archive tree, then
// every member listed and read, by name lookup and as a line-by-line text.
// Archives with compressed members end the process with the fatal report by
// design: the report's test hook throws instead, so such inputs are a
// reported outcome and the fuzzer goes on.
#include "FuzzTempFolder.h"
#include "core/files/CFile.h"
#include "core/files/CFileEnumInputs.h"
#include "core/files/CZipArchiveTree.h"
#include "core/text/CJString.h"
#include "os/FatalReport.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
std::string const& Folder()
{
    static FuzzTempFolder folder("zipmount");
    return folder.Path();
}

struct FatalReported
{
};

void ThrowInsteadOfExiting(char const*, char const*)
{
    throw FatalReported();
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    SetFatalReportHookForTesting(&ThrowInsteadOfExiting);
    return 0;
}

namespace
{
void MountAndRead(CZipArchiveTree* tree, std::string const& path)
{
    strcpy(pDataDir, Folder().c_str());
    if (!tree->AddArchiveToTree(path.c_str(), 1, 0, "m/", false, FILEMODE_NAME_UNCHANGED))
        return;
    UsingZipFile = true;

    CFileEnumInputs inputs;
    inputs.SetFileLookInAndExtension("m/", "");
    inputs.SetRecurseOptions(CFileEnumInputs::RECURSE_ALL);
    CFileNameArray list;
    list.BuildList(&inputs, FILEMODE_ARCHIVES_ONLY);
    CFileEnumInputs folders;
    folders.SetFolderLookIn("", false);
    folders.SetRecurseOptions(CFileEnumInputs::RECURSE_ALL);
    CFileNameArray folderList;
    folderList.BuildList(&folders, 0);

    char buffer[512];
    for (unsigned i = 0; i < list.GetNumItems(); ++i)
    {
        CFile member;
        if (!member.Open(list.GetString(i), FILEMODE_READ | FILEMODE_ARCHIVES_ONLY))
            continue;
        if (member.GetLength() != list.GetFileSize(i))
            abort();
        size_t total = 0;
        while (unsigned got = member.Read(buffer, sizeof buffer))
            total += got;
        if (total != list.GetFileSize(i))
            abort();
        member.SeekAbsolute(0);
        CJString line;
        for (unsigned lines = 0; member.ReadLine(&line) && lines < 10000; ++lines)
        {
        }
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    std::vector<unsigned char> bytes(data, data + size);
    std::string path = Folder() + "/a.zip";
    FILE* file = fopen(path.c_str(), "wb");
    if (!file)
        abort();
    fwrite(bytes.data(), 1, bytes.size(), file);
    fclose(file);

    CZipArchiveTree* tree = CZipArchiveTree::GetpZipArchiveTree();
    if (!tree->Reset())
        abort();
    try
    {
        MountAndRead(tree, path);
    }
    catch (FatalReported const&)
    {
    }
    if (!tree->Reset())
        abort();
    UsingZipFile = false;
    return 0;
}
