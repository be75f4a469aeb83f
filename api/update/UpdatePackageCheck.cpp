#include "api/update/UpdatePackageCheck.h"

#include "api/CUpdateManager.h"
#include "core/files/CFile.h"
#include "core/files/CMemFileBuf.h"
#include "core/files/CZipArchive.h"
#include "core/objects/CClassInfo.h"
#include "core/objects/CObject.h"
#include "graphics/frames/CFrame.h"
#include "graphics/images/CFrameImageIO.h"
#include "graphics/images/CJPEGFileIO.h"
#include "graphics/images/CTGAFileIO.h"
#include "os/FatalReport.h"
#include "os/FileNames.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>
#include <zlib.h>

#include <ft2build.h>
#include FT_FREETYPE_H

namespace
{
// A fatal report raised while something from outside was loaded.
struct CRefusedByFatalReport
{
    std::string text; // the report's title and text
};

// What the report says of the member. The text for a class the library does
// not know is written for the player of a damaged install ("Please
// reinstall the product"): for a member from outside, it is said plainly.
[[noreturn]] void ThrowRefusal(char const* title, char const* text)
{
    std::string what;
    if (text && BadClassRetailMessage.ContainsSomething() && BadClassRetailMessage == text)
        what = "it names a class the library does not know";
    else
    {
        what = title && *title ? std::string(title) + ": " : std::string();
        what += text ? text : "";
        // The refusal ends its own sentence.
        while (!what.empty() && (what.back() == '.' || what.back() == ' ' || what.back() == '\n'))
            what.pop_back();
    }
    throw CRefusedByFatalReport{"it is damaged (" + what + ")"};
}

// The records the library loads as it starts on a data set: whole and
// alone (they name nothing in other files), so they are loaded here as the
// library would.
char const* const kStartRecordSuffixes[] = {".version.txt", ".managerinfo.txt", ".nameval.txt"};
// The other kinds of record files the object lists load from a data set.
// They name fonts, pictures and forms of the whole install, which only the
// library's lists built on the installed sets can find; here their shape is
// checked: a known class and balanced blocks.
char const* const kRecordSuffixes[] = {".guiform.txt", ".font.txt", ".RAzadavSkin"};
// Font files the font layer opens with FreeType.
char const* const kFontSuffixes[] = {".ttf", ".otf", ".ttc"};

// The first line that is not blank, without its surrounding white space.
std::string FirstLine(unsigned char const* bytes, size_t size)
{
    size_t at = 0;
    while (at < size)
    {
        size_t end = at;
        while (end < size && bytes[end] != '\n' && bytes[end] != '\r')
            ++end;
        size_t first = at, last = end;
        while (first < last && (bytes[first] == ' ' || bytes[first] == '\t'))
            ++first;
        while (last > first && (bytes[last - 1] == ' ' || bytes[last - 1] == '\t'))
            --last;
        if (first < last)
            return std::string(reinterpret_cast<char const*>(bytes + first), last - first);
        at = end + 1;
    }
    return std::string();
}

// Loads the bytes as an object file, as an object list would. The object
// must be of the given class when one is given.
bool RecordLoads(unsigned char const* bytes, size_t size, CClassInfo const* required, std::string* reason)
{
    return LoadsWithoutAFatalReport(
        [&]
        {
            unsigned char* block = new unsigned char[size + 1];
            if (size)
                std::memcpy(block, bytes, size);
            block[size] = 0;
            CMemFileBuf* source = new CMemFileBuf(block, size);
            CJString const identity(source->GetIdentityName().c_str());
            std::unique_ptr<CObject> loaded(CObject::NewAndLoad(&identity, 0, false, nullptr));
            if (!loaded)
                *reason = "it is not a record the library can read";
            else if (required && !loaded->IsA(required))
                *reason = std::string("it is not a ") + required->GetName() + " record";
            else
                return true;
            return false;
        },
        reason);
}

// Opens the font as the font layer would and loads every glyph outline.
bool FontLoads(unsigned char const* bytes, size_t size, std::string* reason)
{
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0)
    {
        *reason = "the font engine cannot be started";
        return false;
    }
    FT_Face face = nullptr;
    bool ok = FT_New_Memory_Face(library, bytes, FT_Long(size), 0, &face) == 0;
    ok = ok && FT_Set_Char_Size(face, 0, 16 * 64, 72, 72) == 0;
    for (FT_Long glyph = 0; ok && glyph < face->num_glyphs; ++glyph)
        ok = FT_Load_Glyph(face, FT_UInt(glyph), FT_LOAD_NO_BITMAP) == 0;
    if (face)
        FT_Done_Face(face);
    FT_Done_FreeType(library);
    if (!ok)
        *reason = "it is not a font file the font engine can read whole";
    return ok;
}

// Decodes the picture with the codec the library has for its extension
// (".tga", else ".jpg" or ".jpeg").
bool PictureLoads(char const* name, unsigned char const* bytes, size_t size, std::string* reason)
{
    std::unique_ptr<CFrameImageIO> codec;
    if (os::EndsWithNoCase(name, ".tga"))
        codec.reset(new CTGAFileIO);
    else
        codec.reset(new CJPEGFileIO);
    return LoadsWithoutAFatalReport(
        [&]
        {
            unsigned const length = unsigned(size);
            unsigned const depth = size == length ? codec->GetBitDepth(bytes, length) : 0;
            CFrame frame;
            if (depth == 0 || !codec->ReadBitsFromBuffer(&frame, bytes, length, name, depth))
                *reason = "it is not a picture the library can decode";
            // The decoder completes a picture cut short; an update brings
            // whole ones.
            else if (dynamic_cast<CJPEGFileIO*>(codec.get()) && CJPEGFileIO::LastDecodeWasCutShort())
                *reason = "the picture's data ends before the picture does: it is cut short";
            else if (dynamic_cast<CJPEGFileIO*>(codec.get()) && CJPEGFileIO::LastDecodeWasDamaged())
                *reason = std::string("the picture's coded data is damaged (") +
                          CJPEGFileIO::GetLastDecodeWarning() + ")";
            else
                return true;
            return false;
        },
        reason);
}

// A record file's shape: its first line names a registered class, and its
// "{" and "}" lines pair up, ending where they began.
bool RecordIsWellFormed(unsigned char const* bytes, size_t size, std::string* reason)
{
    std::string const first = FirstLine(bytes, size);
    unsigned index = 0;
    if (first.empty() || !CClassInfoList::GetClassInfoList().Find(first.c_str(), &index))
    {
        *reason = "it does not start with the name of a class the library knows";
        return false;
    }
    long depth = 0;
    bool opened = false;
    size_t at = 0;
    while (at < size && depth >= 0)
    {
        size_t end = at;
        while (end < size && bytes[end] != '\n')
            ++end;
        // The line alone, without its white space and line ending.
        size_t first = at, last = end;
        while (first < last && (bytes[first] == ' ' || bytes[first] == '\t'))
            ++first;
        while (last > first && (bytes[last - 1] == ' ' || bytes[last - 1] == '\t' || bytes[last - 1] == '\r'))
            --last;
        std::string const line(reinterpret_cast<char const*>(bytes + first), last - first);
        if (line == "{")
            ++depth, opened = true;
        else if (line == "}")
            --depth;
        at = end + 1;
    }
    if (!opened || depth != 0)
    {
        *reason = "its blocks do not pair up";
        return false;
    }
    return true;
}

// What the check makes of a member, by its name.
enum class EMemberKind
{
    Font,          // opened with the font engine
    Picture,       // decoded with the library's codec for it
    VersionRecord, // loaded, and must be the version record
    StartRecord,   // loaded as an object
    Record,        // its shape checked
    Text,          // a record when it starts with a class name, else a note
    NotLoaded      // the library never loads it: only its CRC-32 counts
};

EMemberKind KindOfMember(char const* name)
{
    for (char const* suffix : kFontSuffixes)
        if (os::EndsWithNoCase(name, suffix))
            return EMemberKind::Font;
    if (os::EndsWithNoCase(name, ".tga") || os::EndsWithNoCase(name, ".jpg") ||
        os::EndsWithNoCase(name, ".jpeg"))
        return EMemberKind::Picture;
    if (os::EndsWithNoCase(name, (std::string(".") + CAssetVersionInfo::GetSourceDataFileMask()).c_str()))
        return EMemberKind::VersionRecord;
    for (char const* suffix : kStartRecordSuffixes)
        if (os::EndsWithNoCase(name, suffix))
            return EMemberKind::StartRecord;
    for (char const* suffix : kRecordSuffixes)
        if (os::EndsWithNoCase(name, suffix))
            return EMemberKind::Record;
    if (os::EndsWithNoCase(name, ".txt"))
        return EMemberKind::Text;
    return EMemberKind::NotLoaded;
}

// The bytes a member's CRC-32 is computed over at once: what the check holds
// of a set or a sound, whatever its size.
unsigned const kPieceBytes = 64 * 1024;

// Opens entry i for reading, by its own record; false when it cannot be
// opened or its length is not the stored one.
bool OpenMember(CZipArchive& archive, unsigned i, CFile& member)
{
    return member.Open(archive.OpenEntryWithinArchive(i, FILEMODE_READ), FILEMODE_READ) &&
           member.GetLength() == archive.GetEntry(i).UncompressedSize();
}

// False with error the failed system call's error number, 0 when none failed.
bool ReadMember(CZipArchive& archive, unsigned i, std::vector<unsigned char>& bytes, int* error)
{
    CFile member;
    *error = 0;
    if (!OpenMember(archive, i, member))
    {
        *error = member.IsOpen() ? 0 : archive.GetSystemError();
        return false;
    }
    unsigned const length = member.GetLength();
    bytes.resize(length);
    if (length == 0 || member.Read(bytes.data(), length) == length)
        return true;
    *error = member.GetSystemError();
    return false;
}

// Why the member's name keeps it out of a merged set, as a clause; empty
// when the archive writer takes it. The reader serves a name as stored but
// for "." and empty parts, so what it serves is what would be written.
std::string NameRefusal(CFileEntry const& entry)
{
    std::string const name = entry.MemberName();
    if (!name.empty() && name.back() == '/')
        return "it is a folder entry that carries data (" + std::to_string(entry.UncompressedSize()) +
               " bytes)";
    if (name.find('\\') != std::string::npos)
        return "its name holds a backslash, which a data set's names never do";
    for (unsigned char const c : name)
        if (c < 0x20 || c == 0x7F)
            return "its name holds a control character, which a data set's names never do";
    if (!IsSafeZipMemberName(name.c_str(), name.size()))
        return "its name is one a data set cannot hold";
    return std::string();
}

// Refuses the archive for a member's name: one the archive reader leaves
// out, two names equal in any letter case, or (for a set to merge) a name
// the archive writer refuses.
bool NamesAreAccepted(CZipArchive& archive, char const* shownAs, CMemberCheck check, std::string* reason)
{
    auto shown = [&](unsigned i)
    {
        return "\"" + std::string(shownAs) + "/" + PrintableZipMemberName(archive.GetEntry(i).MemberName()) +
               "\"";
    };
    // A member the reader leaves out would never reach the install, which
    // would then be told it holds what the package did not bring.
    if (!archive.GetSkippedMembers().empty())
    {
        CZipArchive::CSkippedMember const& skipped = archive.GetSkippedMembers().front();
        *reason = "\"" + std::string(shownAs) + "/" + PrintableZipMemberName(skipped.storedName) +
                  "\" cannot be read from its archive: " + skipped.reason;
        return false;
    }
    for (unsigned i = 0; i < archive.GetEntryCount(); ++i)
    {
        unsigned const served = archive.GetServedEntry(i);
        if (served != i &&
            std::strcmp(archive.GetEntry(i).MemberName(), archive.GetEntry(served).MemberName()) == 0)
        {
            *reason = "two members have the same name, " + shown(i) +
                      ": files are found by name, so only one of the two could ever be read";
            return false;
        }
        if (served != i)
        {
            *reason = shown(i) + " and " + shown(served) +
                      " have names that differ only in letter case: files are found by name in any letter "
                      "case, so only one of the two could ever be read";
            return false;
        }
        std::string const refusal =
            check == CMemberCheck::LoadContents ? NameRefusal(archive.GetEntry(i)) : std::string();
        if (!refusal.empty())
        {
            *reason = shown(i) + " cannot go into a data set: " + refusal;
            return false;
        }
    }
    return true;
}
} // namespace

bool LoadsWithoutAFatalReport(std::function<bool()> const& load, std::string* reason)
{
    FatalReportHook const previous = ExchangeFatalReportHook(&ThrowRefusal);
    bool loaded = false;
    try
    {
        loaded = load();
    }
    catch (CRefusedByFatalReport const& refusal)
    {
        *reason = refusal.text;
    }
    ExchangeFatalReportHook(previous);
    return loaded;
}

bool UpdateMemberLoads(char const* name, unsigned char const* bytes, size_t size, std::string* reason)
{
    switch (KindOfMember(name))
    {
    case EMemberKind::Font:
        return FontLoads(bytes, size, reason);
    case EMemberKind::Picture:
        return PictureLoads(name, bytes, size, reason);
    case EMemberKind::VersionRecord:
        // A version record must be one: the library looks for it first.
        return RecordLoads(bytes, size, CAssetVersionInfo::SGetClassInfo(), reason);
    case EMemberKind::StartRecord:
        return RecordLoads(bytes, size, nullptr, reason);
    case EMemberKind::Record:
        return RecordIsWellFormed(bytes, size, reason);
    case EMemberKind::Text:
    {
        // Text that starts with a class name is a record too (a picture's
        // settings, a sequence's properties); other text is a note.
        std::string const first = FirstLine(bytes, size);
        unsigned index = 0;
        if (!first.empty() && CClassInfoList::GetClassInfoList().Find(first.c_str(), &index))
            return RecordIsWellFormed(bytes, size, reason);
        return true;
    }
    case EMemberKind::NotLoaded:
        break;
    }
    return true;
}

bool CrcInPieces(CFile& file, uint32_t* crc)
{
    unsigned const length = file.GetLength();
    if (file.GetSystemError() != 0)
        return false;
    std::vector<unsigned char> piece(std::min(length, kPieceBytes));
    uLong value = crc32(0L, Z_NULL, 0);
    if (!file.SeekAbsolute(0))
        return false;
    for (unsigned done = 0; done < length;)
    {
        unsigned const want = std::min(length - done, kPieceBytes);
        if (file.Read(piece.data(), want) != want)
            return false;
        value = crc32(value, piece.data(), uInt(want));
        done += want;
    }
    *crc = uint32_t(value);
    return true;
}

bool UpdateArchiveIsWhole(char const* path, char const* shownAs, CMemberCheck check, std::string* reason,
                          int* systemError)
{
    int unused;
    int& error = systemError ? *systemError : unused;
    error = 0;
    CZipArchive archive;
    archive.SetRefuseCompressedMembers(true);
    if (!archive.OpenArchive(path, 0, "", false, FILEMODE_NAME_UNCHANGED))
    {
        *reason = std::string("\"") + shownAs + "\" is not an archive of stored members";
        error = archive.GetSystemError();
        archive.CloseArchive();
        return false;
    }
    bool whole = NamesAreAccepted(archive, shownAs, check, reason);
    // Every member's CRC-32 is compared in pieces before it is loaded: a
    // damaged member is never held whole, however large. Only a member that
    // is loaded is held whole, once its bytes are known to be its own.
    std::vector<unsigned char> bytes;
    for (unsigned i = 0; whole && i < archive.GetEntryCount(); ++i)
    {
        CFileEntry const& entry = archive.GetEntry(i);
        std::string const shown = std::string(shownAs) + "/" + entry.MemberName();
        bool const loaded =
            check == CMemberCheck::LoadContents && KindOfMember(entry.MemberName()) != EMemberKind::NotLoaded;
        uint32_t crc = 0;
        CFile member;
        if (!OpenMember(archive, i, member) || !CrcInPieces(member, &crc))
        {
            *reason = "\"" + shown + "\" cannot be read whole";
            error = member.IsOpen() ? member.GetSystemError() : archive.GetSystemError();
            whole = false;
        }
        else if (crc != entry.Crc())
        {
            *reason = "\"" + shown + "\" is damaged: its CRC-32 does not match";
            whole = false;
        }
        else if (loaded)
        {
            member.Close();
            std::string why;
            if (!ReadMember(archive, i, bytes, &error) ||
                uint32_t(crc32(0L, bytes.data(), uInt(bytes.size()))) != crc)
            {
                *reason = "\"" + shown + "\" cannot be read whole";
                whole = false;
            }
            else if (!UpdateMemberLoads(entry.MemberName(), bytes.data(), bytes.size(), &why))
            {
                *reason = "\"" + shown + "\" does not load: " + why;
                whole = false;
            }
        }
    }
    archive.CloseArchive();
    return whole;
}
