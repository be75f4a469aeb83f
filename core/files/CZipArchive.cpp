#include "core/files/CZipArchive.h"
#include "core/text/TextFunctions.h"
#include "core/text/Utf8.h"

#include "core/files/CFile.h"
#include "core/files/CFileEnumInputs.h"
#include "core/files/CRC32.h"
#include "core/files/CZipFileBuf.h"
#include "core/files/FileUtilities.h"
#include "os/FatalReport.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <sys/stat.h>
#include <unordered_set>

namespace
{
// Length of the folder part of a name (up to and including its last separator).
unsigned FolderLength(char const* name)
{
    return (unsigned)(GetFileNameFromPathName(name) - name);
}

char const kTooManyMembers[] = "it holds more than 65,535 members, which this archive format cannot count";
char const kZip64[] = "it is written with zip64 records, which the engine's archives do not have (write it "
                      "again without them: zip -0 without -fz, or qzip create)";
char const kEncryptedMembers[] = "it holds encrypted members, which the engine cannot read";
char const kEncryptedDirectory[] = "its central directory is encrypted, which the engine cannot read";

char const kNameLeavesFolder[] = "its name leads out of the archive's folder";
char const kNameTooLong[] = "its name is longer than 1,023 bytes, more than the engine reads";
char const kNameHoldsNul[] = "its name holds a NUL byte, which no path can name";
char const kNameEmpty[] = "it has no name";

bool StartsWithNoCase(char const* text, char const* prefix, size_t prefixLength)
{
    return strncasecmp(text, prefix, prefixLength) == 0;
}

// Copies count bytes between two files in 64 KiB chunks.
bool CopyRange(CFile& from, uint32_t start, uint32_t count, CFile& to)
{
    if (count == 0)
        return true;
    if (!from.SeekAbsolute((int)start))
        return false;
    std::vector<unsigned char> chunk(count < 65536 ? count : 65536);
    while (count > 0)
    {
        unsigned want = count < chunk.size() ? count : (unsigned)chunk.size();
        if (from.Read(chunk.data(), want) != want || to.Write(chunk.data(), want) != want)
            return false;
        count -= want;
    }
    return true;
}
} // namespace

void ZipPut16(std::vector<unsigned char>& out, uint16_t v)
{
    out.push_back((unsigned char)v);
    out.push_back((unsigned char)(v >> 8));
}

void ZipPut32(std::vector<unsigned char>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back((unsigned char)(v >> (8 * i)));
}

// The fields a local header and a central record share, from the method
// (always stored) to the extra field length.
static void AppendZipStoredMemberFields(std::vector<unsigned char>& out, uint16_t dosTime, uint16_t dosDate,
                                        uint32_t crc, uint32_t length, uint16_t nameLength)
{
    ZipPut16(out, 0); // stored
    ZipPut16(out, dosTime);
    ZipPut16(out, dosDate);
    ZipPut32(out, crc);
    ZipPut32(out, length); // compressed size
    ZipPut32(out, length); // uncompressed size
    ZipPut16(out, nameLength);
    ZipPut16(out, 0); // extra field length
}

void AppendZipLocalHeader(std::vector<unsigned char>& out, uint16_t version, uint16_t flags, uint16_t dosTime,
                          uint16_t dosDate, uint32_t crc, uint32_t length, char const* name, uint16_t nameLength)
{
    ZipPut32(out, ZIP_LOCAL_SIGNATURE);
    ZipPut16(out, version);
    ZipPut16(out, flags);
    AppendZipStoredMemberFields(out, dosTime, dosDate, crc, length, nameLength);
    out.insert(out.end(), name, name + nameLength);
}

void AppendZipCentralRecord(std::vector<unsigned char>& out, uint16_t dosTime, uint16_t dosDate, uint32_t crc,
                            uint32_t length, uint32_t localHeaderOffset, char const* name, uint16_t nameLength)
{
    ZipPut32(out, ZIP_CENTRAL_SIGNATURE);
    ZipPut16(out, 42); // version made by
    ZipPut16(out, 10); // version needed
    ZipPut16(out, ZipNameEncodingFlag(name, nameLength));
    AppendZipStoredMemberFields(out, dosTime, dosDate, crc, length, nameLength);
    ZipPut16(out, 0); // comment length
    ZipPut16(out, 0); // disk number start
    ZipPut16(out, 0); // internal attributes
    ZipPut32(out, 0); // external attributes
    ZipPut32(out, localHeaderOffset);
    out.insert(out.end(), name, name + nameLength);
}

void AppendZipEndRecord(std::vector<unsigned char>& out, uint32_t signature, uint16_t count, uint32_t dirSize,
                        uint32_t dirOffset)
{
    bool engine = signature == ZIP_END_SIGNATURE_QZ;
    for (int record = engine ? 0 : 1; record < 2; ++record)
    {
        ZipPut32(out, record == 0 ? ZIP_END_SIGNATURE : signature);
        ZipPut16(out, 0);
        ZipPut16(out, 0);
        ZipPut16(out, count);
        ZipPut16(out, count);
        ZipPut32(out, dirSize);
        ZipPut32(out, dirOffset);
        ZipPut16(out, record == 0 ? 22 : 0);
    }
}

uint16_t ZipNameEncodingFlag(char const* name, size_t length)
{
    unsigned char const* p = (unsigned char const*)name;
    bool ascii = true;
    for (size_t i = 0; i < length;)
    {
        uint32_t code;
        size_t const n = DecodeUtf8Sequence(p + i, length - i, code);
        if (n == 0)
            return 0;
        ascii = ascii && code < 0x80;
        i += n;
    }
    return ascii ? 0 : 0x800;
}

bool ReadZipMemberName(char const* stored, size_t length, std::string& name, char const** refusal)
{
    name.clear();
    char const* unused;
    char const*& why = refusal ? *refusal : unused;
    why = kNameEmpty;
    if (length == 0)
        return false;
    why = kNameTooLong;
    if (length > kMaxZipMemberName)
        return false;
    why = kNameLeavesFolder;
    // Absolute names and drive forms ("C:x", "C:\\x") point outside.
    if (stored[0] == '/' || stored[0] == '\\')
        return false;
    if (length >= 2 && stored[1] == ':' && ((stored[0] | 0x20) >= 'a' && (stored[0] | 0x20) <= 'z'))
        return false;
    why = kNameHoldsNul;
    if (memchr(stored, 0, length))
        return false; // no path of the file layer can name it
    why = kNameLeavesFolder;
    name.reserve(length);
    // Parts are separated by '/'; a backslash is an ordinary byte of a name
    // (the Shift-JIS trail byte 0x5C is one), but a ".." between either
    // separator is refused, for the readers that take '\\' as one.
    size_t partStart = 0;  // behind the last '/'
    size_t pieceStart = 0; // behind the last '/' or '\\'
    for (size_t i = 0; i <= length; ++i)
    {
        char const c = i < length ? stored[i] : '/';
        if (c != '/' && c != '\\')
            continue;
        if (i - pieceStart == 2 && stored[pieceStart] == '.' && stored[pieceStart + 1] == '.')
            return false;
        pieceStart = i + 1;
        if (c == '\\')
            continue;
        char const* part = stored + partStart;
        size_t const partLength = i - partStart;
        partStart = i + 1;
        // "a//b" and "./a" name what "a/b" and "a" name.
        if (partLength == 0 || (partLength == 1 && part[0] == '.'))
            continue;
        if (!name.empty())
            name.push_back('/');
        name.append(part, partLength);
    }
    // A trailing '/' marks a folder.
    if (!name.empty() && stored[length - 1] == '/')
        name.push_back('/');
    why = name.empty() ? kNameEmpty : nullptr;
    return !name.empty();
}

std::string FoldedZipMemberName(std::string name)
{
    for (char& c : name)
        if (c >= 'A' && c <= 'Z')
            c = (char)(c - 'A' + 'a');
    return name;
}

std::string PrintableZipMemberName(std::string const& stored)
{
    bool const cut = stored.size() > 80;
    size_t const shown = cut ? 60 : stored.size();
    std::string text;
    for (size_t i = 0; i < shown; ++i)
    {
        unsigned char const c = (unsigned char)stored[i];
        if (c < 0x20 || c == 0x7F)
        {
            char escaped[8];
            snprintf(escaped, sizeof escaped, "\\x%02X", c);
            text += escaped;
        }
        else if (c == '\\')
            text += "\\\\";
        else
            text.push_back((char)c);
    }
    return cut ? text + "..." : text;
}

bool IsSafeZipMemberName(char const* name, size_t length)
{
    std::string read;
    if (!ReadZipMemberName(name, length, read) || read.size() != length || memcmp(read.data(), name, length) != 0)
        return false;
    for (size_t i = 0; i < length; ++i)
    {
        unsigned char const c = (unsigned char)name[i];
        if (c < 0x20 || c == 0x7F || c == '\\')
            return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Opening and closing
// ---------------------------------------------------------------------------

CZipArchive::CZipArchive() {}

CZipArchive::~CZipArchive()
{
    CloseArchive();
}

bool CZipArchive::OpenArchive(char const* path, CWriteOption writeOption, char const* mountFolder, bool defer,
                              unsigned mode)
{
    CloseArchive();
    m_WriteOption = writeOption;
    m_Mode = mode;
    m_Path = path ? path : "";
    m_MountFolder = (mountFolder && mountFolder[0] != '/') ? mountFolder : "";
    if (defer)
        return true;
    m_bKeepOpen = true;
    return ReadCentralDirector();
}

void CZipArchive::CloseArchive()
{
    delete m_pFile;
    m_pFile = nullptr;
    m_Entries.clear();
    m_NameIndex.clear();
    m_Hash.clear();
    m_bDirectoryRead = false;
    m_bKeepOpen = false;
    m_SharedUsers = 0;
    m_OpenMembers = 0;
    m_Skipped.clear();
    m_EndDamage.clear();
    m_EndSignature = ZIP_END_SIGNATURE;
    m_bRewriting = false;
}

bool CZipArchive::HoldsOpenFile() const
{
    return m_pFile && m_pFile->IsOpen();
}

bool CZipArchive::IsReadThroughAMember() const
{
    return HoldsOpenFile() && dynamic_cast<CZipFileBuf*>(m_pFile->GetSource()) != nullptr;
}

// Every failure to read a directory leaves the archive closed, with its path
// and mount folder kept for the report.
bool CZipArchive::FailDirectory()
{
    // The archive file's last call tells whether the system failed it; a
    // refusal is the archive's own.
    m_SystemError = m_Refusal.empty() && m_pFile ? m_pFile->GetSystemError() : 0;
    delete m_pFile;
    m_pFile = nullptr;
    m_Entries.clear();
    m_NameIndex.clear();
    m_Hash.clear();
    m_bDirectoryRead = false;
    return false;
}

// A refusal is a failure with the reason a reader can act on.
bool CZipArchive::RefuseDirectory(char const* reason)
{
    m_Refusal = reason;
    return FailDirectory();
}

#define ZIP_FAIL_IF(condition)                                                                               \
    do                                                                                                       \
    {                                                                                                        \
        if (condition)                                                                                       \
            return FailDirectory();                                                                          \
    } while (0)

bool CZipArchive::ReadCentralDirector()
{
    delete m_pFile;
    m_pFile = new CFile;
    m_Entries.clear();
    m_Skipped.clear();
    m_EndDamage.clear();
    m_FolderRecords = 0;
    m_RenamedMembers = 0;
    m_Refusal.clear();
    m_SystemError = 0;
    ZIP_FAIL_IF(!m_pFile->Open(m_Path.c_str(), m_Mode | FILEMODE_READ | FILEMODE_ARCHIVE_FILE));
    // Member offsets are read and sought as 31-bit values.
    uint64_t const diskLength = m_pFile->GetSource()->GetDiskFileLength();
    ZIP_FAIL_IF(m_pFile->GetSystemError() != 0);
    if (diskLength > 0x7FFFFFFFu)
        return RefuseDirectory("it is 2 GiB or larger, more than the engine's archives can address");
    // A length the system does not give fails the directory with its error,
    // never reads as an empty archive.
    uint32_t length = m_pFile->GetLength();
    ZIP_FAIL_IF(m_pFile->GetSystemError() != 0);

    // Trailer: a '0' followed only by 0xFF bytes at the very end is not part
    // of the archive.
    uint32_t end = length;
    {
        unsigned char chunk[4096];
        uint32_t pos = length;
        bool decided = false;
        while (pos > 0 && !decided)
        {
            uint32_t take = pos < sizeof chunk ? pos : (uint32_t)sizeof chunk;
            ZIP_FAIL_IF(!m_pFile->SeekAbsolute((int)(pos - take)) || m_pFile->Read(chunk, take) != take);
            for (uint32_t i = take; i > 0; --i)
            {
                if (chunk[i - 1] == 0xFF)
                    continue;
                if (chunk[i - 1] == '0')
                    end = pos - take + i - 1;
                decided = true;
                break;
            }
            pos -= take;
        }
    }

    uint32_t count = 0, dirOffset = 0, dirSize = 0;
    bool found = false;
    ZIP_FAIL_IF(!ReadEndRecord(end, count, dirOffset, dirSize, found));
    m_bFoundByScan = !found;
    if (!found)
    {
        ZIP_FAIL_IF(!FallbackScan(end, dirOffset, dirSize));
        count = 0xFFFFFFFFu; // as many records as the directory holds
    }
    ZIP_FAIL_IF(!ParseDirectory(dirOffset, dirSize, count));
    m_DirectoryStart = dirOffset;
    m_bDirectoryRead = true;
    Sort();
    if (!m_bKeepOpen)
        m_pFile->Close();
    return true;
}

// The end record is the last 22 bytes, or lies before an archive comment or
// padding of up to 65,535 bytes: the nearest record to the end whose
// directory lies before it is taken. Layouts that the format has no room
// for are refused with their reason; a record whose directory offset is not
// given leaves the directory to the fallback scan (found false).
bool CZipArchive::ReadEndRecord(uint32_t end, uint32_t& count, uint32_t& dirOffset, uint32_t& dirSize,
                                bool& found)
{
    found = false;
    m_CommentLength = 0;
    if (end < 22)
        return true;
    // The last 22 bytes first, which is where the record nearly always is;
    // then the whole span a comment can take.
    uint32_t const lowest = end - 22 > 65535 ? end - 22 - 65535 : 0;
    std::vector<unsigned char> tail;
    for (uint32_t first : {end - 22, lowest})
    {
        if (first == end - 22 && !tail.empty())
            break;
        // With room for a zip64 locator before the record.
        uint32_t const low = first >= 20 ? first - 20 : 0;
        tail.resize(end - low);
        if (!m_pFile->SeekAbsolute((int)low) ||
            m_pFile->Read(tail.data(), (unsigned)tail.size()) != tail.size())
            return false;
        for (uint32_t pos = end - 22 + 1; pos-- > first;)
            if (ExamineEndRecord(tail.data() + (pos - low), pos, pos - low, end, count, dirOffset, dirSize,
                                 found))
                return found || m_Refusal.empty();
    }
    return true;
}

// One place where an end signature may stand (before bytes held of the
// file). True when the search ends here: the record is found (found set), a
// refusal is given (m_Refusal), or the directory is left to the fallback scan.
bool CZipArchive::ExamineEndRecord(unsigned char const* record, uint32_t pos, uint32_t before, uint32_t end,
                                   uint32_t& count, uint32_t& dirOffset, uint32_t& dirSize, bool& found)
{
    uint32_t const signature = ZipGet32(record);
    if (signature != ZIP_END_SIGNATURE && signature != ZIP_END_SIGNATURE_QZ)
        return false;
    uint32_t const entries = ZipGet16(record + 10), size = ZipGet32(record + 12),
                   offset = ZipGet32(record + 16);
    // A zip64 locator before the record: the counts and offsets that
    // matter are in 64-bit records.
    if (before >= 20 && ZipGet32(record - 20) == 0x07064B50u &&
        (entries == 0xFFFF || size == 0xFFFFFFFFu || offset == 0xFFFFFFFFu))
    {
        RefuseZip64(record - 20);
        return true;
    }
    if (offset == 0xFFFFFFFFu)
    {
        m_EndSignature = signature;
        count = entries;
        return true;
    }
    if (offset > pos || size > pos - offset || (uint64_t)entries * 46 > size)
        return false; // bytes of a comment
    unsigned char head[4] = {};
    bool const central = entries == 0 || (m_pFile->SeekAbsolute((int)offset) && m_pFile->Read(head, 4) == 4 &&
                                          ZipGet32(head) == ZIP_CENTRAL_SIGNATURE);
    if (!central)
    {
        // Bytes in front of the archive (a self-extractor's program)
        // that its offsets do not count.
        uint32_t const actual = pos - size;
        if (actual > offset && m_pFile->SeekAbsolute((int)actual) && m_pFile->Read(head, 4) == 4 &&
            ZipGet32(head) == ZIP_CENTRAL_SIGNATURE)
        {
            char reason[160];
            snprintf(reason, sizeof reason,
                     "its offsets do not count the %u bytes in front of its first member (zip -A adjusts "
                     "them)",
                     actual - offset);
            m_Refusal = reason;
            return true;
        }
        return false;
    }
    m_EndSignature = signature;
    count = entries;
    dirSize = size;
    dirOffset = offset;
    m_CommentLength = end - pos - 22;
    uint32_t const commentLength = ZipGet16(record + 20);
    if (commentLength > m_CommentLength)
        m_EndDamage = "its comment is cut short: " + std::to_string(commentLength - m_CommentLength) + " of its " +
                      std::to_string(commentLength) + " bytes are missing";
    found = true;
    return true;
}

// Zip64 records: an archive of more than 65,535 members, or one written with
// 64-bit fields where 32-bit ones would do.
void CZipArchive::RefuseZip64(unsigned char const* locator)
{
    unsigned char record[56];
    uint64_t const at = (uint64_t)ZipGet32(locator + 8) | ((uint64_t)ZipGet32(locator + 12) << 32);
    bool const read = at <= 0x7FFFFFFFu && m_pFile->SeekAbsolute((int)at) && m_pFile->Read(record, 56) == 56 &&
                      ZipGet32(record) == 0x06064B50u;
    m_Refusal = kZip64;
    if (!read)
        return;
    // An encrypted central directory is described only by the 64-bit end
    // record, in its second version: version needed 6.2 or later, and the
    // directory's method, sizes and encryption after the 56 bytes of the
    // first version (28 bytes or more).
    uint64_t const recordSize = (uint64_t)ZipGet32(record + 4) | ((uint64_t)ZipGet32(record + 8) << 32);
    if ((ZipGet16(record + 14) & 0xFF) >= 62 && recordSize >= 44 + 28)
        m_Refusal = kEncryptedDirectory;
    else if (ZipGet32(record + 32) > 0xFFFF || ZipGet32(record + 36) != 0)
        m_Refusal = kTooManyMembers;
}

bool CZipArchive::FallbackScan(uint32_t end, uint32_t& dirOffset, uint32_t& dirSize)
{
    uint32_t pos = 0;
    unsigned char header[46];
    for (;;)
    {
        if (pos > end || end - pos < 4 || !m_pFile->SeekAbsolute((int)pos) || m_pFile->Read(header, 4) != 4)
            return false;
        uint32_t signature = ZipGet32(header);
        if (signature == ZIP_CENTRAL_SIGNATURE)
            break;
        if (signature != ZIP_LOCAL_SIGNATURE || end - pos < 30 || m_pFile->Read(header + 4, 26) != 26)
            return false;
        // Bit 3: the sizes follow the data, so the walk cannot step over it.
        if ((ZipGet16(header + 6) & 0x8) && ZipGet32(header + 18) == 0)
        {
            m_Refusal = "it has no end record, and its members give their sizes only after their data";
            return false;
        }
        uint64_t next = (uint64_t)pos + 30 + ZipGet16(header + 26) + ZipGet16(header + 28) + ZipGet32(header + 18);
        if (next > end)
            return false;
        pos = (uint32_t)next;
    }
    dirOffset = pos;
    for (;;)
    {
        if (end - pos < 4 || !m_pFile->SeekAbsolute((int)pos) || m_pFile->Read(header, 4) != 4)
            return false;
        uint32_t signature = ZipGet32(header);
        if (signature == ZIP_END_SIGNATURE || signature == ZIP_END_SIGNATURE_QZ)
        {
            m_EndSignature = signature;
            // The scan needs only the signature; a record that ends with the
            // file is reported, as other readers find no archive there.
            if (end - pos < 22)
                m_EndDamage = "its end record is cut short: " + std::to_string(22 - (end - pos)) +
                              " of its 22 bytes are missing";
            break;
        }
        if (signature != ZIP_CENTRAL_SIGNATURE || end - pos < 46 || m_pFile->Read(header + 4, 42) != 42)
            return false;
        uint64_t next = (uint64_t)pos + 46 + ZipGet16(header + 28) + ZipGet16(header + 30) + ZipGet16(header + 32);
        if (next > end)
            return false;
        pos = (uint32_t)next;
    }
    dirSize = pos - dirOffset;
    return true;
}

// The archive's path with its file name as it is on disk: the archive may
// have been found under a name in other letter case ("Lumaro.DAT" opens
// "Lumaro.dat"), and a report must name the file the user can find.
std::string CZipArchive::OpenedName() const
{
    char disk[FILE_PATH_MAX];
    if (!JoinToDataFolder(disk, m_Path.c_str(), m_Mode))
        return m_Path;
    struct stat info;
    if (stat(disk, &info) == 0 || !findFileCase(disk))
        return m_Path;
    char const* found = strrchr(disk, '/');
    found = found ? found + 1 : disk;
    size_t cut = m_Path.find_last_of("/\\");
    return (cut == std::string::npos ? std::string() : m_Path.substr(0, cut + 1)) + found;
}

bool CZipArchive::ParseDirectory(uint32_t dirOffset, uint32_t dirSize, uint32_t count)
{
    std::vector<unsigned char> directory(dirSize);
    if (dirSize &&
        (!m_pFile->SeekAbsolute((int)dirOffset) || m_pFile->Read(directory.data(), dirSize) != dirSize))
        return false;
    uint32_t pos = 0, records = 0;
    std::string servedName;
    m_Entries.reserve(count < dirSize / 46 ? count : dirSize / 46);
    while (records < count && dirSize - pos >= 4)
    {
        unsigned char const* record = directory.data() + pos;
        uint32_t signature = ZipGet32(record);
        if (signature == ZIP_END_SIGNATURE || signature == ZIP_END_SIGNATURE_QZ)
            break;
        if (signature != ZIP_CENTRAL_SIGNATURE || dirSize - pos < 46)
            return false;
        uint32_t nameLength = ZipGet16(record + 28), extraLength = ZipGet16(record + 30),
                 commentLength = ZipGet16(record + 32);
        uint64_t next = (uint64_t)pos + 46 + nameLength + extraLength + commentLength;
        if (next > dirSize)
            return false;
        ++records;
        uint16_t const method = ZipGet16(record + 10);
        // Bit 0: encrypted; bit 6: strong encryption; method 99: WinZip's
        // AES, which keeps the real method (stored or not) in an extra field.
        // Storing such a member uncompressed would change nothing.
        bool const encrypted = (ZipGet16(record + 8) & 0x41) != 0 || method == 99;
        if (encrypted && (method == 0 || m_bRefuseCompressed))
        {
            m_Refusal = kEncryptedMembers;
            return false;
        }
        if (method != 0 && m_bRefuseCompressed)
        {
            m_Refusal = "it holds compressed members, and the engine reads stored members only (store them "
                        "uncompressed: zip -0)";
            return false;
        }
        if (method != 0)
        {
            char text[FILE_PATH_MAX + 256];
            snprintf(
                text, sizeof text,
                "%s has been created using an unsupported type of compression.  All zip archives must be "
                "created with compression set to none or a type of compression supported by the game engine.",
                OpenedName().c_str());
            FatalSystemMessage("Compressed Zip File Found", text);
        }
        // Sizes and offsets given in a zip64 extra field.
        if (ZipGet32(record + 20) == 0xFFFFFFFFu || ZipGet32(record + 24) == 0xFFFFFFFFu ||
            ZipGet32(record + 42) == 0xFFFFFFFFu)
        {
            m_Refusal = kZip64;
            return false;
        }
        char const* memberName = (char const*)record + 46;
        pos = (uint32_t)next;
        if (nameLength && memberName[nameLength - 1] == '/' && ZipGet32(record + 24) == 0)
        {
            ++m_FolderRecords; // folders come from the member names
            continue;
        }
        char const* refusal = nullptr;
        if (!ReadZipMemberName(memberName, nameLength, servedName, &refusal))
        {
            m_Skipped.push_back({std::string(memberName, nameLength), refusal});
            continue;
        }
        if (servedName.size() != nameLength)
            ++m_RenamedMembers;
        CFileEntry entry;
        memcpy(entry.central, record + 4, 42);
        // Stored members: both sizes are the member length, and its local
        // header with the name lies before the directory.
        if (entry.CompressedSize() != entry.UncompressedSize())
            return false;
        if ((uint64_t)entry.LocalHeaderOffset() + 30 + nameLength > dirOffset)
            return false;
        entry.name.reserve(m_MountFolder.size() + servedName.size());
        entry.name = m_MountFolder;
        entry.name += servedName;
        entry.memberAt = (uint32_t)m_MountFolder.size();
        m_Entries.push_back(std::move(entry));
    }

    // The end record counts at most 65,535 members: an archive with more
    // (a ZIP64 one) would be read cut short without a word.
    if (records > 0xFFFF || (count == 0xFFFF && records == count && dirSize - pos >= 4 &&
                             ZipGet32(directory.data() + pos) == ZIP_CENTRAL_SIGNATURE))
    {
        m_Refusal = kTooManyMembers;
        return false;
    }

    // Members must not overlap one another or the directory.
    std::sort(m_Entries.begin(), m_Entries.end(),
              [](CFileEntry const& a, CFileEntry const& b)
              { return a.LocalHeaderOffset() < b.LocalHeaderOffset(); });
    for (size_t i = 0; i < m_Entries.size(); ++i)
    {
        CFileEntry& entry = m_Entries[i];
        entry.limit = i + 1 < m_Entries.size() ? m_Entries[i + 1].LocalHeaderOffset() : dirOffset;
        if ((uint64_t)entry.LocalHeaderOffset() + 30 + entry.NameLength() + entry.UncompressedSize() >
            entry.limit)
            return false;
    }
    return true;
}

void CZipArchive::CheckArchiveHasBeenRead()
{
    if (m_bDirectoryRead)
        return;
    if (!ReadCentralDirector())
    {
        char text[FILE_PATH_MAX + 128];
        snprintf(text, sizeof text,
                 "There is something wrong with %s.  It may be an empty or damaged archive.", m_Path.c_str());
        FatalSystemMessage("FATAL ERROR IN ZIP", text);
    }
}

// ---------------------------------------------------------------------------
// Name index
// ---------------------------------------------------------------------------

void CZipArchive::Sort()
{
    std::sort(m_Entries.begin(), m_Entries.end(),
              [](CFileEntry const& a, CFileEntry const& b)
              { return a.LocalHeaderOffset() < b.LocalHeaderOffset(); });
    m_NameIndex.resize(m_Entries.size());
    for (uint32_t i = 0; i < m_NameIndex.size(); ++i)
        m_NameIndex[i] = i;
    std::vector<CFileEntry> const& entries = m_Entries;
    std::sort(m_NameIndex.begin(), m_NameIndex.end(),
              [&entries](uint32_t a, uint32_t b)
              {
                  // Names equal in any letter case keep their file order, so
                  // that the index serves the first, as the hash does.
                  int const order = strcasecmp(entries[a].name.c_str(), entries[b].name.c_str());
                  return order != 0 ? order < 0 : a < b;
              });
    BuildHash();
}

void CZipArchive::BuildHash()
{
    size_t size = 16;
    while (size < m_Entries.size() * 2)
        size *= 2;
    m_Hash.assign(size, -1);
    for (uint32_t i = 0; i < m_Entries.size(); ++i)
    {
        size_t slot = FoldedHash(m_Entries[i].name.c_str()) & (size - 1);
        while (m_Hash[slot] >= 0)
            slot = (slot + 1) & (size - 1);
        m_Hash[slot] = (int32_t)i;
    }
}

int CZipArchive::FindByHash(char const* name) const
{
    if (m_Hash.empty())
        return -1;
    size_t mask = m_Hash.size() - 1;
    for (size_t slot = FoldedHash(name) & mask; m_Hash[slot] >= 0; slot = (slot + 1) & mask)
        if (strcasecmp(m_Entries[(size_t)m_Hash[slot]].name.c_str(), name) == 0)
            return m_Hash[slot];
    return -1;
}

CFileEntry* CZipArchive::GetCorrectFileEntry(char const* name, unsigned* position)
{
    if (!position)
    {
        int found = FindByHash(name);
        return found < 0 ? nullptr : &m_Entries[(size_t)found];
    }
    std::vector<CFileEntry> const& entries = m_Entries;
    auto it = std::lower_bound(m_NameIndex.begin(), m_NameIndex.end(), name,
                               [&entries](uint32_t a, char const* n)
                               { return strcasecmp(entries[a].name.c_str(), n) < 0; });
    *position = (unsigned)(it - m_NameIndex.begin());
    if (it != m_NameIndex.end() && strcasecmp(m_Entries[*it].name.c_str(), name) == 0)
        return &m_Entries[*it];
    return nullptr;
}

bool CZipArchive::GetNumberOfFiles(unsigned& count) const
{
    if (!m_bDirectoryRead)
        return false;
    count = (unsigned)m_Entries.size();
    return true;
}

// ---------------------------------------------------------------------------
// Members
// ---------------------------------------------------------------------------

bool CZipArchive::IncrementOpenFileCount(bool shared)
{
    if (shared)
    {
        if (!m_pFile)
            m_pFile = new CFile;
        if (!m_pFile->IsOpen() &&
            !m_pFile->Open(m_Path.c_str(), m_Mode | FILEMODE_READ | FILEMODE_ARCHIVE_FILE))
            return false;
        ++m_SharedUsers;
    }
    ++m_OpenMembers;
    return true;
}

bool CZipArchive::DecrementOpenFileCount(bool shared)
{
    if (m_OpenMembers)
        --m_OpenMembers;
    if (shared && m_SharedUsers)
        --m_SharedUsers;
    if (m_SharedUsers == 0 && !m_bKeepOpen && m_pFile)
        m_pFile->Close();
    return true;
}

// Member data begins after the local header's own name and extra field.
bool CZipArchive::ResolveDataStart(CFileEntry& entry, CFile* file)
{
    if (entry.dataStart)
        return true;
    unsigned char header[30];
    if (!file || !file->SeekAbsolute((int)entry.LocalHeaderOffset()) || file->Read(header, 30) != 30 ||
        ZipGet32(header) != ZIP_LOCAL_SIGNATURE)
        return false;
    uint64_t start = (uint64_t)entry.LocalHeaderOffset() + 30 + ZipGet16(header + 26) + ZipGet16(header + 28);
    if (start + entry.UncompressedSize() > entry.limit)
        return false;
    entry.dataStart = (uint32_t)start;
    return true;
}

bool CZipArchive::CanRewrite() const
{
    if (m_WriteOption == 0 || m_OpenMembers != 0 || m_CommentLength != 0 || m_bFoundByScan ||
        m_Entries.size() > 0xFFFF)
        return false;
    // The directory writer keeps only the fixed fields of the members: anything
    // it would drop (extra fields, comments, data descriptors, folder
    // records) refuses the rewrite.
    if (m_FolderRecords != 0 || m_RenamedMembers != 0)
        return false;
    for (CFileEntry const& entry : m_Entries)
        if (entry.ExtraLength() || entry.CommentLength() || (entry.Flags() & 0x8))
            return false;
    return m_Skipped.empty();
}

CFileBuf* CZipArchive::OpenAFileWithinArchive(char const* name, unsigned mode)
{
    CheckArchiveHasBeenRead();
    // A pending rewrite rebuilds the archive and its entry table when it
    // closes, so no other member may be in use until then.
    if (!name || !*name || m_Entries.empty() || m_bRewriting)
        return nullptr;
    if (!AvailablePathInfoMatches(name, FolderLength(name), false))
        return nullptr;
    CFileEntry* entry = GetCorrectFileEntry(name);
    if (!entry)
        return nullptr;
    if ((mode & FILEMODE_LISTED_ONLY) && !entry->listed)
        return nullptr;
    if ((mode & FILEMODE_CREATE) && !CanRewrite())
        return nullptr;
    return OpenEntry(entry, mode);
}

CFileBuf* CZipArchive::OpenEntryWithinArchive(unsigned i, unsigned mode)
{
    CheckArchiveHasBeenRead();
    if (i >= m_Entries.size() || m_bRewriting || (mode & (FILEMODE_CREATE | FILEMODE_WRITE)))
        return nullptr;
    return OpenEntry(&m_Entries[i], mode);
}

unsigned CZipArchive::GetServedEntry(unsigned i) const
{
    int const served = i < m_Entries.size() ? FindByHash(m_Entries[i].name.c_str()) : -1;
    return served < 0 ? i : (unsigned)served;
}

CFileBuf* CZipArchive::OpenEntry(CFileEntry* entry, unsigned mode)
{
    CZipFileBuf* source = new CZipFileBuf;
    if (!source->PrivateOpen(entry, this, mode))
    {
        delete source;
        return nullptr;
    }
    return source;
}

CFile* CZipArchive::BeginMemberRead(CFileEntry* entry, bool ownHandle, uint32_t* dataStart, uint32_t* length)
{
    CFile* handle = nullptr;
    m_SystemError = 0;
    if (ownHandle)
    {
        handle = new CFile;
        if (!handle->Open(m_Path.c_str(), m_Mode | FILEMODE_READ | FILEMODE_ARCHIVE_FILE))
        {
            m_SystemError = handle->GetSystemError();
            delete handle;
            return nullptr;
        }
        IncrementOpenFileCount(false);
    }
    else
    {
        if (!IncrementOpenFileCount(true))
        {
            m_SystemError = m_pFile ? m_pFile->GetSystemError() : 0;
            return nullptr;
        }
        handle = m_pFile;
    }
    // The local header is read with whichever handle the member uses.
    if (!ResolveDataStart(*entry, handle))
    {
        m_SystemError = handle ? handle->GetSystemError() : 0;
        if (ownHandle)
            delete handle;
        DecrementOpenFileCount(!ownHandle);
        return nullptr;
    }
    if (!ownHandle)
        entry->open = true;
    *dataStart = entry->dataStart;
    *length = entry->UncompressedSize();
    return handle;
}

void CZipArchive::EndMemberRead(CFileEntry* entry, CFile* handle, bool ownHandle)
{
    if (ownHandle)
        delete handle;
    else
        entry->open = false;
    DecrementOpenFileCount(!ownHandle);
}

void CZipArchive::BeginMemberRewrite(CFileEntry* entry)
{
    m_bRewriting = true;
    IncrementOpenFileCount(false);
    entry->open = true;
}

bool CZipArchive::EndMemberRewrite(CFileEntry* entry, unsigned char const* data, uint32_t length,
                                   bool discard)
{
    entry->open = false;
    m_bRewriting = false;
    DecrementOpenFileCount(false);
    return discard || CommitRewrite(entry, data, length);
}

bool CZipArchive::CommitRewrite(CFileEntry* entry, unsigned char const* data, uint32_t length)
{
    // The rebuild reads and writes the archive on disk directly.
    char diskPath[FILE_PATH_MAX];
    if (!JoinToDataFolder(diskPath, m_Path.c_str(), m_Mode))
        return false;
    if (m_pFile)
        m_pFile->Close();

    CFile source;
    if (!source.Open(diskPath, FILEMODE_READ | FILEMODE_NAME_UNCHANGED))
        return false;
    std::vector<CFileEntry> entries = m_Entries;
    size_t index = (size_t)(entry - m_Entries.data());
    bool resolved = true;
    for (CFileEntry& e : entries)
        resolved = resolved && ResolveDataStart(e, &source);
    if (!resolved)
        return false;

    CFileEntry& target = entries[index];
    uint32_t targetOffset = target.LocalHeaderOffset();
    uint32_t lastEnd = entries.back().dataStart + entries.back().UncompressedSize();
    bool isLast = index + 1 == entries.size();

    CFile out;
    if (!out.Open(diskPath, FILEMODE_CREATE | FILEMODE_WRITE | FILEMODE_NAME_UNCHANGED))
        return false;
    bool ok = CopyRange(source, 0, targetOffset, out);
    if (!isLast)
    {
        // Every later member moves down onto the rewritten member's place.
        uint32_t next = target.limit;
        uint32_t shift = next - targetOffset;
        ok = ok && CopyRange(source, next, lastEnd - next, out);
        for (size_t i = index + 1; i < entries.size(); ++i)
        {
            entries[i].Set32(38, entries[i].LocalHeaderOffset() - shift);
            entries[i].dataStart -= shift;
        }
    }
    uint32_t newOffset = isLast ? targetOffset : lastEnd - (target.limit - targetOffset);
    uint32_t crc = CalculateCRC32(data, length);
    target.Set16(6, 0);
    target.Set16(26, 0);
    target.Set32(12, crc);
    target.Set32(16, length);
    target.Set32(20, length);
    target.Set32(38, newOffset);
    uint16_t nameLength = target.NameLength();
    target.dataStart = newOffset + 30 + nameLength;

    std::vector<unsigned char> header;
    AppendZipLocalHeader(header, target.VersionMadeBy(), target.Flags(), target.DosTime(), target.DosDate(), crc,
                         length, target.MemberName(), nameLength);
    ok = ok && out.GetPosition() == (int)newOffset;
    ok = ok && out.Write(header.data(), (unsigned)header.size()) == header.size();
    ok = ok && (length == 0 || out.Write(data, length) == length);

    // The directory follows the last member's data, in offset order.
    std::sort(entries.begin(), entries.end(),
              [](CFileEntry const& a, CFileEntry const& b)
              { return a.LocalHeaderOffset() < b.LocalHeaderOffset(); });
    uint32_t dirStart = (uint32_t)out.GetPosition();
    std::vector<unsigned char> directory;
    for (CFileEntry const& e : entries)
    {
        ZipPut32(directory, ZIP_CENTRAL_SIGNATURE);
        directory.insert(directory.end(), e.central, e.central + 42);
        directory.insert(directory.end(), e.MemberName(), e.MemberName() + e.NameLength());
    }
    AppendZipEndRecord(directory, m_EndSignature, (uint16_t)entries.size(), (uint32_t)directory.size(),
                       dirStart);
    ok = ok && out.Write(directory.data(), (unsigned)directory.size()) == directory.size();
    if (!ok)
    {
        out.Discard();
        return false;
    }
    source.Close();
    if (!out.Close())
        return false;

    for (size_t i = 0; i < entries.size(); ++i)
    {
        entries[i].limit = i + 1 < entries.size() ? entries[i + 1].LocalHeaderOffset() : dirStart;
        entries[i].open = false;
    }
    m_Entries.swap(entries);
    m_DirectoryStart = dirStart;
    Sort();
    return true;
}

// ---------------------------------------------------------------------------
// Path operations
// ---------------------------------------------------------------------------

bool CZipArchive::AvailablePathInfoMatches(char const* folder, unsigned length, bool shorterAllowed) const
{
    unsigned mountLength = (unsigned)m_MountFolder.size();
    if (!shorterAllowed && mountLength > length)
        return false;
    unsigned n = mountLength < length ? mountLength : length;
    return strncasecmp(folder, m_MountFolder.c_str(), n) == 0;
}

bool CZipArchive::IsFileInArchive(char const* name, unsigned)
{
    CheckArchiveHasBeenRead();
    return name && AvailablePathInfoMatches(name, FolderLength(name), false) && GetCorrectFileEntry(name);
}

bool CZipArchive::IsWritable(char const* name, bool* writable)
{
    CheckArchiveHasBeenRead();
    if (!name || !AvailablePathInfoMatches(name, FolderLength(name), false) || !GetCorrectFileEntry(name))
        return false;
    if (writable)
        *writable = m_WriteOption != 0 && CFile::IsWritable(m_Path.c_str(), m_Mode);
    return true;
}

bool CZipArchive::IsNewer(char const* name, char const* other)
{
    CheckArchiveHasBeenRead();
    if (!name || !AvailablePathInfoMatches(name, FolderLength(name), false))
        return false;
    return CFile::IsNewer(m_Path.c_str(), other);
}

void CZipArchive::EnumerateFiles(CEnumerateFilesCallback* callback, CFileEnumInputs* inputs)
{
    CheckArchiveHasBeenRead();
    char const* lookIn = inputs->GetpLookInPath();
    size_t lookInLength = strlen(lookIn);
    unsigned recurse = inputs->GetRecurseFoldersFlag();
    char const* prefix = inputs->GetpFolderPrefix();
    size_t prefixLength = strlen(prefix);
    bool bareNames = inputs->GetPathAndNameFlag() == 1;

    for (unsigned e = 0; e < inputs->GetNumExtensions(); ++e)
    {
        if (!AvailablePathInfoMatches(lookIn, (unsigned)lookInLength, true))
            continue;
        std::string ext = inputs->GetpExtension(e).GetCharPtr();
        std::string dotExt = ext.empty() ? std::string() : "." + ext;
        unsigned position = 0;
        GetCorrectFileEntry(lookIn, &position);
        // Folders reported in this pass (folded full paths): a folder that
        // holds several entries is reported once, whatever the callback keeps.
        std::unordered_set<std::string> reportedFolders;
        for (; position < m_NameIndex.size(); ++position)
        {
            CFileEntry& entry = m_Entries[m_NameIndex[position]];
            char const* name = entry.name.c_str();
            if (!StartsWithNoCase(name, lookIn, lookInLength))
                break;
            char const* rest = name + lookInLength;
            char const* lastSlash = strrchr(rest, '/');
            if (inputs->GetFilesOrFolders() == 0)
            {
                size_t nameLength = entry.name.size();
                if (!dotExt.empty() && (nameLength < dotExt.size() ||
                                        strcasecmp(name + nameLength - dotExt.size(), dotExt.c_str()) != 0))
                    continue;
                if (recurse == CFileEnumInputs::RECURSE_SKIP_DASH_FOLDERS && lastSlash)
                {
                    bool inDashFolder = rest[0] == '-';
                    for (char const* p = rest; p < lastSlash && !inDashFolder; ++p)
                        if (p[0] == '/' && p[1] == '-')
                            inDashFolder = true;
                    if (inDashFolder)
                        continue;
                }
                // Listing mode 2 lists direct children only.
                if (recurse != CFileEnumInputs::RECURSE_ALL &&
                    recurse != CFileEnumInputs::RECURSE_SKIP_DASH_FOLDERS && lastSlash)
                    continue;
                char const* reported = bareNames ? GetFileNameFromPathName(name) : name;
                uint64_t time = GetFileTimeFromDosDateTime(entry.DosDate(), entry.DosTime());
                entry.listed = callback->ProcessFile(reported, entry.UncompressedSize(), time) == 1;
                continue;
            }
            // Folders: each folder segment of the rest of the name.
            if (!lastSlash)
                continue;
            char const* segment = rest;
            while (segment < lastSlash)
            {
                char const* segmentEnd = strchr(segment, '/');
                if (StartsWithNoCase(segment, prefix, prefixLength))
                {
                    std::string path(name, (size_t)(segmentEnd - name));
                    if (reportedFolders.insert(FoldedZipMemberName(path)).second)
                    {
                        std::string reported =
                            bareNames ? std::string(segment, (size_t)(segmentEnd - segment)) : path;
                        callback->ProcessFile(reported.c_str(), 0, 0);
                    }
                }
                if (recurse != CFileEnumInputs::RECURSE_ALL &&
                    recurse != CFileEnumInputs::RECURSE_SKIP_DASH_FOLDERS)
                    break;
                if (recurse == CFileEnumInputs::RECURSE_SKIP_DASH_FOLDERS && segment[0] == '-')
                    break;
                segment = segmentEnd + 1;
            }
        }
    }
}
