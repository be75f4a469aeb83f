// An arbitrary byte string mounted as an archive into the archive tree, then
// every member listed and read, by name lookup and as a line-by-line text.
// Archives with compressed members end the process by design; the fuzzer
// keeps those inputs away by clearing the method fields it would reject (the
// fatal report's test hook cannot stand in yet: a mount abandoned half-way by
// it leaves the archive objects it was building unowned).
#include "core/files/CFile.h"
#include "core/files/CFileEnumInputs.h"
#include "core/files/CZipArchiveTree.h"
#include "core/text/CJString.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
// The folder of the archive file, removed when the process ends.
struct TemporaryFolder
{
    std::string path;
    ~TemporaryFolder()
    {
        if (!path.empty())
        {
            unlink((path + "/a.zip").c_str());
            rmdir(path.c_str());
        }
    }
};

std::string& Folder()
{
    static TemporaryFolder folder;
    if (folder.path.empty())
    {
        char templ[] = "/tmp/fuzz_zipmount.XXXXXX";
        if (!mkdtemp(templ))
            abort();
        folder.path = templ;
    }
    return folder.path;
}

// Central records with a compression method other than 0 end the process (a
// fatal report, not a fault): neutralise them so the fuzzer explores further.
void ClearMethods(std::vector<unsigned char>& bytes)
{
    for (size_t i = 0; i + 12 <= bytes.size(); ++i)
        if (bytes[i] == 'P' && bytes[i + 1] == 'K' && bytes[i + 2] == 1 && bytes[i + 3] == 2)
            bytes[i + 10] = bytes[i + 11] = 0;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    std::vector<unsigned char> bytes(data, data + size);
    ClearMethods(bytes);
    std::string path = Folder() + "/a.zip";
    FILE* file = fopen(path.c_str(), "wb");
    if (!file)
        abort();
    fwrite(bytes.data(), 1, bytes.size(), file);
    fclose(file);

    CZipArchiveTree* tree = CZipArchiveTree::GetpZipArchiveTree();
    if (!tree->Reset())
        abort();
    strcpy(pDataDir, Folder().c_str());
    if (!tree->AddArchiveToTree(path.c_str(), 1, 0, "m/", false, FILEMODE_NAME_UNCHANGED))
        return 0;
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
    if (!tree->Reset())
        abort();
    UsingZipFile = false;
    return 0;
}
