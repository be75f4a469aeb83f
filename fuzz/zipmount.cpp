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
#include "fuzz/FuzzTempFolder.h"
#include "tests/support/FuzzUpdateSetMutations.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace
{
// The folder of the archive file, in $TMPDIR, removed when the process ends.
FuzzTempFolder s_Folder("zipmount");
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

namespace
{
// A member renamed to a name of "." parts and separators only, or to no
// bytes at all: every one names nothing below the folder, and the reader
// must serve none of them. Returns the new size; 0 when the bytes are no
// archive with a member or there is no room.
size_t RenameAMemberToNoName(uint8_t* data, size_t size, size_t maxSize, std::minstd_rand& random)
{
    std::vector<CFuzzZipMember> members;
    uint32_t signature = 0;
    if (!ReadFuzzZip(data, size, members, signature) || members.empty())
        return 0;
    std::string name;
    if (random() % 8 != 0)
    {
        name = ".";
        for (unsigned parts = random() % 4; parts > 0; --parts)
            name += random() % 2 ? "/." : "/";
    }
    members[random() % members.size()].name = name;
    std::vector<uint8_t> const out = WriteFuzzZip(members, signature);
    if (out.size() > maxSize)
        return 0;
    std::copy(out.begin(), out.end(), data);
    return out.size();
}
} // namespace

// Bytes mutated as they stand; one time in sixteen a member renamed to the
// longest name the reader serves or a byte either side of it
// (tests/support/FuzzUpdateSetMutations.h), and one time in sixteen to a
// name that names nothing, which byte mutations reach only by rare chance.
extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int seed)
{
    std::minstd_rand random(seed);
    unsigned const how = random() % 16;
    size_t mutated = 0;
    if (how == 0)
        mutated = MutateUpdatePackageLikeItsChecks(data, size, maxSize, EUpdateSetMutation::NameAtTheLimit,
                                                   random, &LLVMFuzzerMutate);
    else if (how == 1)
        mutated = RenameAMemberToNoName(data, size, maxSize, random);
    return mutated ? mutated : LLVMFuzzerMutate(data, size, maxSize);
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    static bool const hooked = (SetFatalReportHookForTesting(&ThrowInsteadOfExiting), true);
    (void)hooked;
    std::string const path = s_Folder.Path() + "/a.zip";
    FILE* file = fopen(path.c_str(), "wb");
    if (!file)
        abort();
    fwrite(data, 1, size, file);
    fclose(file);

    CZipArchiveTree* tree = CZipArchiveTree::GetpZipArchiveTree();
    if (!tree->Reset())
        abort();
    strcpy(pDataDir, s_Folder.Path().c_str());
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
