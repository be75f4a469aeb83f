// qzip: builds, lists and checks the engine's data archives (zip archives
// with stored members).
//
//   qzip create <archive> <folder> [--qz]   every file below the folder, names relative to it
//   qzip list <archive>                     size, date and name of every member
//   qzip check <archive>                    reads every member and verifies its CRC-32
//
// Exit status: 0 on success; 1 when the archive cannot be read or is
// refused, its end is cut short, a member is damaged or skipped (its name
// leads out of the archive's folder, is too long or holds a NUL); 2 for a
// usage error.
//
// Archives are written with the engine's own writer; --qz ends them with the
// engine's "QZ\5\6" end record (standard tools still read them).
#include "core/files/ArchiveProblem.h"
#include "core/files/CFile.h"
#include "core/files/CRC32.h"
#include "core/files/CZipArchive.h"
#include "core/files/CZipWriter.h"
#include "core/files/FileUtilities.h"
#include "os/Platform.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <cerrno>
#include <vector>

namespace
{
int Usage()
{
    fprintf(stderr, "usage: qzip create <archive> <folder> [--qz]\n"
                    "       qzip list <archive>\n"
                    "       qzip check <archive>\n");
    return 2;
}

// Regular files below folder, as names relative to it, sorted. False, with
// the reason on standard error, when a folder cannot be read: an archive
// that silently lacks part of its data set is worse than none.
bool CollectFiles(std::string const& folder, std::string const& relative, std::vector<std::string>& names,
                  unsigned depth)
{
    std::string path = relative.empty() ? folder : folder + "/" + relative;
    if (depth > 64)
    {
        fprintf(stderr, "qzip: folders nested too deep at %s\n", path.c_str());
        return false;
    }
    DIR* dir = opendir(path.c_str());
    if (!dir)
    {
        fprintf(stderr, "qzip: cannot read the folder %s: %s\n", path.c_str(), strerror(errno));
        return false;
    }
    std::vector<std::string> entries;
    while (dirent* entry = readdir(dir))
        if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
            entries.push_back(entry->d_name);
    closedir(dir);
    std::sort(entries.begin(), entries.end());
    for (std::string const& name : entries)
    {
        std::string child = relative.empty() ? name : relative + "/" + name;
        struct stat info;
        if (lstat((folder + "/" + child).c_str(), &info) != 0)
            continue;
        if (S_ISDIR(info.st_mode))
        {
            if (!CollectFiles(folder, child, names, depth + 1))
                return false;
        }
        else if (S_ISREG(info.st_mode))
            names.push_back(child);
    }
    return true;
}

// ": " and the error's text, for a message, when a system call failed.
std::string Why(int error)
{
    return error ? std::string(": ") + strerror(error) : std::string();
}

int Create(char const* archive, char const* folder, bool engineEnd)
{
    std::vector<std::string> names;
    if (!CollectFiles(folder, "", names, 0))
        return 1;
    CZipWriter writer;
    if (!writer.Begin(archive, FILEMODE_NAME_UNCHANGED))
    {
        fprintf(stderr, "qzip: cannot create %s%s\n", archive, Why(writer.GetSystemError()).c_str());
        return 1;
    }
    for (std::string const& name : names)
    {
        std::string path = std::string(folder) + "/" + name;
        CFile file;
        if (!file.Open(path.c_str(), FILEMODE_READ | FILEMODE_NAME_UNCHANGED))
        {
            fprintf(stderr, "qzip: cannot read %s%s\n", path.c_str(), Why(file.GetSystemError()).c_str());
            writer.Abandon();
            return 1;
        }
        std::vector<unsigned char> data(file.GetLength());
        if (!data.empty() && file.Read(data.data(), (unsigned)data.size()) != data.size())
        {
            fprintf(stderr, "qzip: cannot read %s%s\n", path.c_str(), Why(file.GetSystemError()).c_str());
            writer.Abandon();
            return 1;
        }
        struct stat info;
        unsigned short date = 0, time = 0;
        if (stat(path.c_str(), &info) == 0)
            GetDosDateTimeFromFileTime(FileTimeFromUnixTime((int64_t)info.st_mtime), &date, &time);
        if (!writer.AddMember(name.c_str(), data.data(), (uint32_t)data.size(), date, time))
        {
            // A write the system failed is no fault of the name.
            if (writer.GetSystemError())
                fprintf(stderr, "qzip: cannot write %s%s\n", archive, Why(writer.GetSystemError()).c_str());
            else
                fprintf(stderr, "qzip: cannot add %s (unsafe or duplicate name, or the archive is full)\n",
                        name.c_str());
            writer.Abandon();
            return 1;
        }
    }
    if (!writer.Finish(engineEnd ? ZIP_END_SIGNATURE_QZ : ZIP_END_SIGNATURE))
    {
        fprintf(stderr, "qzip: cannot write %s%s\n", archive, Why(writer.GetSystemError()).c_str());
        return 1;
    }
    printf("%zu members written to %s\n", names.size(), archive);
    return 0;
}

bool Mount(CZipArchive& archive, char const* path)
{
    // A compressed member is the archive's fault, not the tool's end.
    archive.SetRefuseCompressedMembers(true);
    if (archive.OpenArchive(path, 0, "", false, FILEMODE_NAME_UNCHANGED))
        return true;
    fprintf(stderr, "qzip: %s %s\n", path, DescribeUnreadableArchive(path, archive.GetRefusal()).c_str());
    return false;
}

// Members the archive does not serve: skipped names, and names that another
// member's name equals in other letter case. Returns the skipped count.
unsigned ReportUnserved(CZipArchive const& archive)
{
    for (unsigned i = 0; i < archive.GetEntryCount(); ++i)
    {
        unsigned const served = archive.GetServedEntry(i);
        if (served == i)
            continue;
        std::string const& name = archive.GetEntry(i).name;
        std::string const& first = archive.GetEntry(served).name;
        if (name == first)
            fprintf(stderr, "qzip: warning: %s is stored more than once; the engine reads the first\n",
                    name.c_str());
        else
            fprintf(stderr, "qzip: warning: %s and %s differ only in letter case; the engine reads %s\n",
                    name.c_str(), first.c_str(), first.c_str());
    }
    for (CZipArchive::CSkippedMember const& member : archive.GetSkippedMembers())
        fprintf(stderr, "qzip: warning: skipped the member \"%s\": %s\n",
                PrintableZipMemberName(member.storedName).c_str(), member.reason);
    unsigned const skipped = archive.GetSkippedMemberCount();
    if (skipped)
        printf("%u member%s skipped\n", skipped, skipped == 1 ? "" : "s");
    return skipped;
}

// Damage at the archive's end that reading went past. True when there is.
bool ReportEndDamage(CZipArchive const& archive, char const* path)
{
    if (archive.GetEndDamage().empty())
        return false;
    fprintf(stderr, "qzip: warning: %s is damaged: %s\n", path, archive.GetEndDamage().c_str());
    return true;
}

int List(char const* path)
{
    CZipArchive archive;
    if (!Mount(archive, path))
        return 1;
    for (unsigned i = 0; i < archive.GetEntryCount(); ++i)
    {
        CFileEntry const& entry = archive.GetEntry(i);
        unsigned date = entry.DosDate(), time = entry.DosTime();
        printf("%10u  %04u-%02u-%02u %02u:%02u  %s\n", entry.UncompressedSize(), 1980 + (date >> 9),
               (date >> 5) & 15, date & 31, time >> 11, (time >> 5) & 63, entry.name.c_str());
    }
    bool const cut = ReportEndDamage(archive, path);
    return ReportUnserved(archive) || cut ? 1 : 0;
}

int Check(char const* path)
{
    CZipArchive archive;
    if (!Mount(archive, path))
        return 1;
    unsigned bad = 0;
    for (unsigned i = 0; i < archive.GetEntryCount(); ++i)
    {
        // Each member by its own record: a lookup by name would serve the
        // first of two names that differ only in letter case.
        CFileEntry const& entry = archive.GetEntry(i);
        CFile member;
        if (!member.Open(archive.OpenEntryWithinArchive(i, FILEMODE_READ), FILEMODE_READ))
        {
            printf("unreadable: %s\n", entry.name.c_str());
            ++bad;
            continue;
        }
        if (member.GetSource()->CalculateCRC32() != entry.Crc())
        {
            printf("bad CRC: %s\n", entry.name.c_str());
            ++bad;
        }
    }
    unsigned const skipped = ReportUnserved(archive);
    bool const cut = ReportEndDamage(archive, path);
    // Damage is about the bytes; skipped members make the check fail without it.
    if (bad || cut)
        printf("%s: %u members, damaged\n", path, archive.GetEntryCount());
    else if (skipped)
        printf("%s: %u members, %u skipped\n", path, archive.GetEntryCount(), skipped);
    else
        printf("%s: %u members, ok\n", path, archive.GetEntryCount());
    return bad || skipped || cut ? 1 : 0;
}
} // namespace

int main(int argc, char** argv)
{
    TakeFileSizeLimitsAndBrokenPipesAsFailedWrites();
    CheckStandardOutputsAsTheProgramEnds();
    if (argc < 3)
        return Usage();
    std::string command = argv[1];
    if (command == "create" && (argc == 4 || (argc == 5 && strcmp(argv[4], "--qz") == 0)))
        return Create(argv[2], argv[3], argc == 5);
    if (command == "list" && argc == 3)
        return List(argv[2]);
    if (command == "check" && argc == 3)
        return Check(argv[2]);
    return Usage();
}
