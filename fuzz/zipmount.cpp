// An arbitrary byte string mounted as an archive into the archive tree, then
// every member listed and read, by name lookup and as a line-by-line text.
// Every name listed is one the archive reader may serve: not empty, and no
// longer than its longest (kMaxZipMemberName). Archives with compressed
// members or a damaged directory end the process with the fatal report by
// design; its test hook turns that into an outcome here, and the tree must
// then hold everything it made (leaks are reported).
#include "core/files/CFile.h"
#include "core/files/CFileEnumInputs.h"
#include "core/files/CZipArchive.h"
#include "core/files/CZipArchiveTree.h"
#include "core/text/CJString.h"
#include "fuzz/FuzzFatalHook.h"
#include "tests/support/FuzzUpdateSetMutations.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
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

} // namespace

namespace
{
void MountListAndRead(char const* path)
{
    CZipArchiveTree* tree = CZipArchiveTree::GetpZipArchiveTree();
    if (!tree->AddArchiveToTree(path, 1, 0, "m/", false, FILEMODE_NAME_UNCHANGED))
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
        // Served below the mount point "m/".
        size_t const served = strlen(list.GetString(i)) - 2;
        if (served == 0 || served > kMaxZipMemberName)
            abort();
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

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

// Bytes mutated as they stand, and one time in sixteen a member renamed to
// the longest name the reader serves or a byte either side of it
// (tests/support/FuzzUpdateSetMutations.h), which byte mutations reach only
// by rare chance.
extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int seed)
{
    std::minstd_rand random(seed);
    if (random() % 16 == 0)
        if (size_t const mutated = MutateUpdatePackageLikeItsChecks(
                data, size, maxSize, EUpdateSetMutation::NameAtTheLimit, random, &LLVMFuzzerMutate))
            return mutated;
    return LLVMFuzzerMutate(data, size, maxSize);
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    static bool const hooked = (SetFatalReportHookForTesting(&ThrowInsteadOfExiting), true);
    (void)hooked;
    std::string path = Folder() + "/a.zip";
    FILE* file = fopen(path.c_str(), "wb");
    if (!file)
        abort();
    fwrite(data, 1, size, file);
    fclose(file);

    CZipArchiveTree* tree = CZipArchiveTree::GetpZipArchiveTree();
    if (!tree->Reset())
        abort();
    strcpy(pDataDir, Folder().c_str());
    try
    {
        MountListAndRead(path.c_str());
    }
    catch (FatalReported const&)
    {
    }
    // Every member opened above is closed again, so the tree must let go.
    if (!tree->Reset())
        abort();
    UsingZipFile = false;
    return 0;
}
