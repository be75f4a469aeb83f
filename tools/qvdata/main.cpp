// qvdata: checks the object files of a data set, a folder or a stored zip
// archive, the way the engine's object lists load them, and reports every
// file that fails with its path and reason. With --rewrite, files of a
// folder that load are rewritten in canonical form (only when their text
// differs). A property name the class does not know is reported as a
// warning with its file and line, a class line that names no class the
// engine makes as a failure with its file, line and name (the engine only
// asks for a reinstall); --rewrite leaves alone (and reports) a file
// that would lose lines, unknown ones or comments, by being rewritten.
//
//   qvdata [--rewrite] [--strict] [--quiet] <folder or archive>...
//
// Object files name pictures, fonts, animations and themes by name; in the
// engine those names resolve against the lists of the mounted data sets. So
// that they resolve here too, every archive given is mounted before anything
// is checked and the lists are built over them, as a menu session builds them.
//
// Exit status: 0 when every object file loads, 1 when one fails (or, with
// --strict, has a warning), a rewrite was refused, an archive's end is cut
// short or an archive member was skipped for a name that leads out of its
// folder, 2 for a usage error or an input that cannot be opened (a
// compressed archive among them).

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/files/ArchiveProblem.h"
#include "core/files/CFile.h"
#include "core/files/CMemFileBuf.h"
#include "core/files/CZipArchive.h"
#include "core/objects/CObject.h"
#include "os/FatalReport.h"
#include "os/FileNames.h"
#include "os/Platform.h"

#ifdef QVDATA_ENGINE_LISTS
#include "core/files/CZipArchiveTree.h"
#include "graphics/fonts/CFontList.h"
#include "graphics/fonts/CFreeTypeFontFace.h"
#include "graphics/images/CFrameList.h"
#include "graphics/sequences/CSequenceList.h"
#include "windows/skins/CSkinThemeList.h"
#endif

namespace
{
// The extensions of the engine's object files. Any other file counts when
// its first line names a registered class; a bare ".txt" alone does not (a
// data folder also holds settings, notes and build files).
char const* const kObjectMasks[] = {".FONT.TXT",    ".guiform.txt", ".nameval.txt", ".managerinfo.txt",
                                    ".version.txt", ".property",    ".RAzadavSkin"};

// The lines the last load passed over (see SetSkippedObjectLineHook).
struct SkippedLine
{
    std::string className;
    std::string line;
    unsigned number;
    bool unknownName;
};
std::vector<SkippedLine> s_Skipped;

void NoteSkippedLine(char const* className, char const* line, unsigned number, bool unknownName)
{
    s_Skipped.push_back({className ? className : "", line ? line : "", number, unknownName});
}

char const kUsage[] = "usage: qvdata [--rewrite] [--strict] [--quiet] <folder or archive>...\n";

struct FatalReported
{
    std::string title;
    std::string text;
};

void ThrowFatal(char const* title, char const* text)
{
    throw FatalReported{title ? title : "", text ? text : ""};
}

bool HasObjectMask(std::string const& name)
{
    // A name that is only the mask names no object.
    for (char const* mask : kObjectMasks)
        if (name.size() > std::strlen(mask) && os::EndsWithNoCase(name, mask))
            return true;
    return false;
}

std::string FirstLine(std::string const& bytes)
{
    size_t start = 0;
    for (;;)
    {
        size_t const end = bytes.find_first_of("\r\n", start);
        std::string const line =
            bytes.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (line.find_first_not_of(" \t") != std::string::npos || end == std::string::npos)
            return line;
        start = end + 1;
    }
}

// Why the class line of an object file (the first line that is not blank,
// read as the engine reads it) names no class the engine can make, and on
// which line; no reason when it names one. The engine itself only says that
// its files are damaged.
struct ClassLineRefusal
{
    unsigned line = 0; // 0: the file has no class line
    std::string reason;
};

ClassLineRefusal CheckClassLine(std::string const& bytes)
{
    ClassLineRefusal refusal;
    // UTF-16 text: a byte-order mark, or zero bytes between the letters of
    // the first line. The engine reads its object files as 8-bit text.
    std::string const first = bytes.substr(0, bytes.find('\n'));
    bool const littleMark = bytes.compare(0, 2, "\xFF\xFE") == 0,
               bigMark = bytes.compare(0, 2, "\xFE\xFF") == 0;
    if (littleMark || bigMark || first.find('\0') != std::string::npos)
    {
        refusal.line = 1;
        refusal.reason = std::string("UTF-16 text") +
                         (littleMark ? " (byte-order mark FF FE)"
                          : bigMark  ? " (byte-order mark FE FF)"
                                     : "") +
                         ", which the engine does not read: save the file as UTF-8 or ASCII";
        return refusal;
    }
    unsigned char* block = new unsigned char[bytes.size() + 1];
    memcpy(block, bytes.data(), bytes.size());
    CFile file;
    if (!file.Open(new CMemFileBuf(block, bytes.size()), FILEMODE_READ))
        return refusal;
    CJString line;
    if (!file.ReadLineSkippingBlankLines(&line))
    {
        refusal.reason = "no class line: the file is empty or blank";
        return refusal;
    }
    std::string const name = line.GetCharPtr();
    CClassInfo const* info = CClassInfoList::GetClassInfoList().Find(name.c_str(), static_cast<unsigned*>(nullptr));
    if (info && !info->IsAbstract())
        return refusal;
    refusal.line = file.GetLineCount();
    char const kMark[] = "\xEF\xBB\xBF";
    if (info)
        refusal.reason = "class \"" + name + "\" cannot be made from a file (it is abstract)";
    else if (name.compare(0, 3, kMark) == 0)
        refusal.reason = "unknown class \"" + name.substr(3) +
                         "\" after a UTF-8 byte-order mark (the bytes EF BB BF, which some editors save at the "
                         "start of a file): the engine reads the mark as part of the class name; save the file "
                         "without it";
    else
        refusal.reason = "unknown class \"" + name + "\" (no class of the engine has that name)";
    return refusal;
}

// Opens a stored archive for checking: a compressed member refuses it here
// instead of ending the tool through the engine's fatal report.
bool OpenStoredArchive(CZipArchive& archive, std::string const& path)
{
    archive.SetRefuseCompressedMembers(true);
    return archive.OpenArchive(path.c_str(), 0, "", false, FILEMODE_NAME_UNCHANGED | FILEMODE_READ);
}

struct Checker
{
    bool rewrite = false;
    bool strict = false;
    bool quiet = false;
    unsigned checked = 0;
    unsigned failed = 0;
    unsigned warnings = 0;
    unsigned rewritten = 0;

    void Fail(std::string const& path, std::string const& reason)
    {
        ++failed;
        printf("FAIL %s: %s\n", path.c_str(), reason.c_str());
    }

    // Loads one file's bytes as the object lists do. diskPath is set for
    // files that --rewrite may touch.
    void Check(std::string const& shownPath, std::string const& bytes, std::string const& diskPath)
    {
        std::string const first = FirstLine(bytes);
        bool const named = CClassInfoList::GetClassInfoList().Find(
                               first.c_str(), static_cast<unsigned*>(nullptr)) != nullptr;
        if (!named && !HasObjectMask(shownPath))
            return; // not an object file
        ++checked;
        ClassLineRefusal const refusal = CheckClassLine(bytes);
        if (!refusal.reason.empty())
        {
            Fail(refusal.line ? shownPath + ":" + std::to_string(refusal.line) : shownPath, refusal.reason);
            return;
        }
        unsigned char* block = new unsigned char[bytes.size() + 1];
        memcpy(block, bytes.data(), bytes.size());
        CMemFileBuf* source = new CMemFileBuf(block, bytes.size());
        CJString const identity(source->GetIdentityName().c_str());
        try
        {
            s_Skipped.clear();
            std::unique_ptr<CObject> object(CObject::NewAndLoad(&identity, 0, false, nullptr));
            if (!object)
            {
                Fail(shownPath, "malformed object file (missing braces, a bad header line or a bad value)");
                return;
            }
            for (SkippedLine const& skipped : s_Skipped)
                if (skipped.unknownName)
                {
                    ++warnings;
                    printf("WARN %s:%u: unknown property \"%s\" of class %s\n", shownPath.c_str(), skipped.number,
                           skipped.line.c_str(), skipped.className.c_str());
                }
            if (!quiet)
                printf("ok   %s (%s)\n", shownPath.c_str(), object->GetClassInfo()->GetName());
            if (rewrite && !diskPath.empty() && !s_Skipped.empty())
            {
                char where[64];
                snprintf(where, sizeof where, "%zu line(s) from line %u", s_Skipped.size(), s_Skipped[0].number);
                Fail(shownPath, std::string("not rewritten: it would lose ") + where +
                                    " (unknown property names or comments)");
            }
            else if (rewrite && !diskPath.empty())
            {
                int error = 0;
                if (!object->WriteAscii(diskPath.c_str(), FILEMODE_NAME_UNCHANGED, &error))
                    Fail(shownPath, std::string("could not be rewritten in canonical form") +
                                        (error ? std::string(": ") + strerror(error) : std::string()));
            }
        }
        catch (FatalReported const& report)
        {
            // The report names the in-memory source; name the file instead.
            std::string text = report.text;
            std::string const source = identity.GetCharPtr();
            for (size_t at = text.find(source); at != std::string::npos;
                 at = text.find(source, at + shownPath.size()))
                text.replace(at, source.size(), shownPath);
            Fail(shownPath, report.title + ": " + text);
        }
    }

    void CheckFolder(std::string const& root)
    {
        std::vector<std::string> files;
        std::error_code error;
        for (auto it = std::filesystem::recursive_directory_iterator(root, error);
             !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
            if (it->is_regular_file(error))
                files.push_back(it->path().string());
        std::sort(files.begin(), files.end());
        for (std::string const& path : files)
        {
            FILE* file = fopen(path.c_str(), "rb");
            if (!file)
            {
                Fail(path, "cannot be opened");
                continue;
            }
            std::string bytes;
            char buffer[65536];
            size_t n;
            while ((n = fread(buffer, 1, sizeof buffer, file)) > 0)
                bytes.append(buffer, n);
            fclose(file);
            Check(path, bytes, path);
        }
    }

    bool CheckArchive(std::string const& path)
    {
        CZipArchive archive;
        if (!OpenStoredArchive(archive, path))
            return false;
        for (unsigned i = 0; i < archive.GetEntryCount(); ++i)
        {
            CFileEntry const& entry = archive.GetEntry(i);
            std::string const name = entry.MemberName();
            if (name.empty() || name.back() == '/')
                continue;
            unsigned const served = archive.GetServedEntry(i);
            if (served != i)
            {
                ++warnings;
                std::string const first = archive.GetEntry(served).MemberName();
                if (first == name)
                    printf("WARN %s:%s: stored more than once; the engine reads the first\n", path.c_str(),
                           name.c_str());
                else
                    printf("WARN %s:%s: %s and %s differ only in letter case; the engine reads %s\n", path.c_str(),
                           name.c_str(), name.c_str(), first.c_str(), first.c_str());
            }
            // Each member by its own record, whatever the lookup by name serves.
            CFile member;
            if (!member.Open(archive.OpenEntryWithinArchive(i, FILEMODE_READ), FILEMODE_READ))
            {
                Fail(path + ":" + name, "member cannot be opened");
                continue;
            }
            std::string bytes(member.GetLength(), '\0');
            if (!bytes.empty() && member.Read(&bytes[0], static_cast<unsigned>(bytes.size())) != bytes.size())
            {
                Fail(path + ":" + name, "member cannot be read");
                continue;
            }
            Check(path + ":" + name, bytes, std::string());
        }
        if (unsigned const skipped = archive.GetSkippedMemberCount())
        {
            std::string reasons;
            for (CZipArchive::CSkippedMember const& member : archive.GetSkippedMembers())
                reasons += std::string(reasons.empty() ? "" : "; ") + member.reason + " (\"" +
                           PrintableZipMemberName(member.storedName) + "\")";
            Fail(path, std::to_string(skipped) + (skipped == 1 ? " member" : " members") + " skipped: " + reasons);
        }
        // The members were found past damage at the archive's end (its end
        // record or comment cut short), which other readers do not get
        // past: the archive fails whatever its members hold.
        if (!archive.GetEndDamage().empty())
            Fail(path, "damaged: " + archive.GetEndDamage());
        return true;
    }
};
// Mounts the archives and builds the engine's lists of named items over them.
void MountAndBuildLists(std::vector<std::string> const& inputs)
{
#ifdef QVDATA_ENGINE_LISTS
    for (std::string const& input : inputs)
    {
        std::error_code error;
        if (!std::filesystem::is_directory(input, error) &&
            CZipArchiveTree::GetpZipArchiveTree()->AddArchiveToTree(input.c_str(), 1, 0, "/", false,
                                                                    FILEMODE_NAME_UNCHANGED))
            UsingZipFile = true;
    }
    CFreeTypeFontFace::BuildTrueTypeFontList();
    DefaultFrameList.BuildObjectList("Frames", "Resources", 0);
    FontList.BuildObjectList("Fonts", "Resources", 0);
    DefaultSequenceList.BuildObjectList("Sequences", "Resources", 0);
    CSkinThemeList::Instance().BuildObjectList("Skin Themes", "Resources/Skin Themes", 0);
#else
    (void)inputs;
#endif
}
} // namespace

int main(int argc, char** argv)
{
    TakeFileSizeLimitsAndBrokenPipesAsFailedWrites();
    CheckStandardOutputsAsTheProgramEnds();
    Checker checker;
    std::vector<std::string> inputs;
    for (int i = 1; i < argc; ++i)
    {
        if (strcmp(argv[i], "--rewrite") == 0)
            checker.rewrite = true;
        else if (strcmp(argv[i], "--quiet") == 0)
            checker.quiet = true;
        else if (strcmp(argv[i], "--strict") == 0)
            checker.strict = true;
        else if (argv[i][0] == '-')
        {
            fprintf(stderr, "qvdata: unknown option %s\n%s", argv[i], kUsage);
            return 2;
        }
        else
            inputs.push_back(argv[i]);
    }
    if (inputs.empty())
    {
        fputs(kUsage, stderr);
        return 2;
    }
    // A malformed file ends the engine; here it is reported and checking goes on.
    SetFatalReportHookForTesting(&ThrowFatal);
    SetSkippedObjectLineHook(&NoteSkippedLine);
    // Every archive is looked at before any is mounted: the engine's mount
    // ends the process on a compressed member.
    for (std::string const& input : inputs)
    {
        std::error_code error;
        CZipArchive archive;
        if (std::filesystem::is_directory(input, error) || OpenStoredArchive(archive, input))
            continue;
        fprintf(stderr, "qvdata: %s %s\n", input.c_str(),
                DescribeUnreadableArchive(input.c_str(), archive.GetRefusal()).c_str());
        return 2;
    }
    MountAndBuildLists(inputs);
    for (std::string const& input : inputs)
    {
        std::error_code error;
        if (std::filesystem::is_directory(input, error))
            checker.CheckFolder(input);
        else if (!checker.CheckArchive(input))
        {
            CZipArchive archive;
            OpenStoredArchive(archive, input);
            fprintf(stderr, "qvdata: %s %s\n", input.c_str(),
                    DescribeUnreadableArchive(input.c_str(), archive.GetRefusal()).c_str());
            return 2;
        }
    }
    printf("%u object files checked, %u failed", checker.checked, checker.failed);
    if (checker.warnings)
        printf(", %u warnings", checker.warnings);
    printf("\n");
    return checker.failed || (checker.strict && checker.warnings) ? 1 : 0;
}
