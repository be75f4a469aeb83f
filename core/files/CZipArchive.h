// Zip archives with stored (uncompressed) members: the central directory is
// read into an entry table with a case-insensitive name index, members are
// handed out as byte sources that read straight from the archive file, and
// one member at a time can be rewritten (the archive is rebuilt in a
// temporary file beside it and renamed over it, so it is never left half
// written).
//
// The archive is the archiver (CArchiver.h) of every file mounted into the
// archive tree; readers of a single archive (update packages, the tools) use
// it directly.
//
// Everything read from an archive is outside input: the end record, the
// directory, every record, offset, length and name are checked against the
// file before use. Members whose names could leave their folder are skipped.
#pragma once

#include "core/files/CArchiver.h"
#include "core/files/CZipFileBuf.h"

#include <cstdint>
#include <string>
#include <vector>

class CFile;

// Record signatures.
enum : uint32_t
{
    ZIP_LOCAL_SIGNATURE = 0x04034B50u,   // "PK\3\4"
    ZIP_CENTRAL_SIGNATURE = 0x02014B50u, // "PK\1\2"
    ZIP_END_SIGNATURE = 0x06054B50u,     // "PK\5\6"
    ZIP_END_SIGNATURE_QZ = 0x06055A51u,  // "QZ\5\6", the engine's own variant
};

// Longest member name accepted (bytes).
const unsigned kMaxZipMemberName = 1023;

// The name under which an archive serves a member stored as the length
// bytes at stored: "." and empty parts dropped ("./a//b" is "a/b"). False
// when the name could leave its folder (a leading '/' or '\\', a drive letter,
// a ".." part between either separator), holds a NUL (no path names it), is
// empty or is longer than kMaxZipMemberName; refusal, when given, then
// receives why, as a clause ("its name ...").
// A backslash inside a name is an ordinary byte: legacy code pages use 0x5C
// as a trail byte.
bool ReadZipMemberName(char const* stored, size_t length, std::string& name, char const** refusal = nullptr);

// A stored member name as a report shows it: bytes below 0x20, 0x7F and
// backslashes escaped (\x00, \\), and a name longer than 80 bytes cut
// after 60 with "...".
std::string PrintableZipMemberName(std::string const& stored);

// A member name as the archives compare names: its ASCII letters folded to
// lower case, every other byte as it is.
std::string FoldedZipMemberName(std::string name);

// Whether the system's writers may write a member name: one that reads back
// unchanged and holds no backslash or control character.
bool IsSafeZipMemberName(char const* name, size_t length);

// The general-purpose flag bit 11 (names in UTF-8) for a member name that is
// valid UTF-8 and not plain ASCII, else 0: without it other zip tools read
// such names in their old code page.
uint16_t ZipNameEncodingFlag(char const* name, size_t length);

// Little-endian fields of the records.
inline uint16_t ZipGet16(unsigned char const* p)
{
    return (uint16_t)(p[0] | (p[1] << 8));
}
inline uint32_t ZipGet32(unsigned char const* p)
{
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}
void ZipPut16(std::vector<unsigned char>& out, uint16_t v);
void ZipPut32(std::vector<unsigned char>& out, uint32_t v);

// Appends a local header of a stored member without extra field, then the
// name.
void AppendZipLocalHeader(std::vector<unsigned char>& out, uint16_t version, uint16_t flags, uint16_t dosTime,
                          uint16_t dosDate, uint32_t crc, uint32_t length, char const* name, uint16_t nameLength);
// Appends the central record the system's writers make for a stored member
// (made by 42, needed 10, no extra field, comment or attributes; only the
// UTF-8 name flag), then the name.
void AppendZipCentralRecord(std::vector<unsigned char>& out, uint16_t dosTime, uint16_t dosDate, uint32_t crc,
                            uint32_t length, uint32_t localHeaderOffset, char const* name, uint16_t nameLength);

// Appends the end record. The engine's "QZ\5\6" record is preceded by a
// standard "PK\5\6" record whose comment is exactly that 22-byte record, so
// that the last 22 bytes are the engine's record while standard zip tools
// still find theirs.
void AppendZipEndRecord(std::vector<unsigned char>& out, uint32_t signature, uint16_t count, uint32_t dirSize,
                        uint32_t dirOffset);

// One member.
struct CFileEntry
{
    std::string name;       // the archive's mount folder followed by the member name
    uint8_t central[42];    // the central record from its offset 4 to 45, as read
    bool open = false;      // a member source is using this entry
    bool listed = false;    // the last enumeration that covered this entry reported it
    uint32_t dataStart = 0; // offset of the member data; 0 until the local header is read
    uint32_t limit = 0;     // where the next member (or the directory) begins
    uint32_t memberAt = 0;  // where the member name begins in name (behind the mount folder)

    uint16_t U16(unsigned at) const { return (uint16_t)(central[at] | (central[at + 1] << 8)); }
    uint32_t U32(unsigned at) const
    {
        return (uint32_t)central[at] | ((uint32_t)central[at + 1] << 8) | ((uint32_t)central[at + 2] << 16) |
               ((uint32_t)central[at + 3] << 24);
    }
    void Set16(unsigned at, uint16_t v)
    {
        central[at] = (uint8_t)v;
        central[at + 1] = (uint8_t)(v >> 8);
    }
    void Set32(unsigned at, uint32_t v)
    {
        for (unsigned i = 0; i < 4; ++i)
            central[at + i] = (uint8_t)(v >> (8 * i));
    }
    uint16_t VersionMadeBy() const { return U16(0); }
    uint16_t VersionNeeded() const { return U16(2); }
    uint16_t Flags() const { return U16(4); }
    uint16_t Method() const { return U16(6); }
    uint16_t DosTime() const { return U16(8); }
    uint16_t DosDate() const { return U16(10); }
    uint32_t Crc() const { return U32(12); }
    uint32_t CompressedSize() const { return U32(16); }
    uint32_t UncompressedSize() const { return U32(20); }
    uint16_t NameLength() const { return U16(24); }
    uint16_t ExtraLength() const { return U16(26); }
    uint16_t CommentLength() const { return U16(28); }
    uint32_t LocalHeaderOffset() const { return U32(38); }
    // The member name without the mount folder, as the archive serves it.
    char const* MemberName() const { return name.c_str() + memberAt; }
};

class CZipArchive final : public CArchiver, private CZipMemberHost
{
public:
    CZipArchive();
    ~CZipArchive() override;
    CZipArchive(CZipArchive const&) = delete;
    CZipArchive& operator=(CZipArchive const&) = delete;

    // Keeps path, write option, mount folder and mode; with deferral the
    // directory is read on first use, otherwise now (false when damaged).
    bool OpenArchive(char const* path, CWriteOption writeOption, char const* mountFolder, bool defer,
                     unsigned mode) override;
    void CloseArchive() override;
    bool ReadCentralDirector();
    // Reads the directory when needed; a damaged one ends the process.
    void CheckArchiveHasBeenRead();

    CFileEntry* GetCorrectFileEntry(char const* name, unsigned* position = nullptr);
    void Sort();
    bool GetNumberOfFiles(unsigned& count) const;
    CFileBuf* OpenAFileWithinArchive(char const* name, unsigned mode) override;
    // Entry i of the table (in file order) for reading, by its own record even
    // when another member's name differs from its name only in letter case.
    CFileBuf* OpenEntryWithinArchive(unsigned i, unsigned mode);
    // The entry that a lookup of entry i's name serves: i itself, or the
    // first member in file order whose name equals it in any letter case.
    unsigned GetServedEntry(unsigned i) const;

    // Path operations against the mount folder.
    bool AvailablePathInfoMatches(char const* folder, unsigned length, bool shorterAllowed) const;
    bool IsFileInArchive(char const* name, unsigned mode) override;
    bool IsWritable(char const* name, bool* writable) override;
    bool IsNewer(char const* name, char const* other) override;
    void EnumerateFiles(CEnumerateFilesCallback* callback, CFileEnumInputs* inputs) override;

    // Members in use, through the shared handle or their own.
    unsigned GetOpenMemberCount() const override { return m_OpenMembers; }
    // Members refused for their names: the name as stored and why.
    struct CSkippedMember
    {
        std::string storedName; // the name bytes as stored (may hold a NUL)
        char const* reason;     // a clause: "its name ..."
    };
    unsigned GetSkippedMemberCount() const { return (unsigned)m_Skipped.size(); }
    std::vector<CSkippedMember> const& GetSkippedMembers() const { return m_Skipped; }
    // Damage at the archive's end that reading goes past (an end record or
    // comment cut short): a clause naming it, or empty.
    std::string const& GetEndDamage() const { return m_EndDamage; }
    // Why the directory was refused, when the reason is more than damage
    // (empty otherwise).
    std::string const& GetRefusal() const { return m_Refusal; }
    // Why the last directory read or member open failed: the error number
    // of the system call that failed, or 0 when the archive's own bytes are
    // what failed (damage, a refusal, a file that ends too soon).
    int GetSystemError() const override { return m_SystemError; }
    unsigned GetEntryCount() const { return (unsigned)m_Entries.size(); }
    CFileEntry const& GetEntry(unsigned i) const { return m_Entries[i]; }
    uint32_t GetEndSignature() const { return m_EndSignature; }
    char const* GetPath() const override { return m_Path.c_str(); }
    char const* GetMountFolder() const override { return m_MountFolder.c_str(); }
    bool IsDirectoryRead() const { return m_bDirectoryRead; }
    // A compressed member makes the directory fail with the reason instead
    // of the fatal report: for archives that a step may refuse and carry on
    // (a downloaded update package).
    void SetRefuseCompressedMembers(bool refuse) { m_bRefuseCompressed = refuse; }
    bool HoldsOpenFile() const;
    bool IsReadThroughAMember() const override;

private:
    // What its member sources ask of the archive.
    CFile* BeginMemberRead(CFileEntry* entry, bool ownHandle, uint32_t* dataStart, uint32_t* length) override;
    void EndMemberRead(CFileEntry* entry, CFile* handle, bool ownHandle) override;
    void BeginMemberRewrite(CFileEntry* entry) override;
    bool EndMemberRewrite(CFileEntry* entry, unsigned char const* data, uint32_t length,
                          bool discard) override;

    bool FailDirectory();
    bool RefuseDirectory(char const* reason);
    void RefuseZip64(unsigned char const* locator);
    bool ExamineEndRecord(unsigned char const* record, uint32_t pos, uint32_t before, uint32_t end,
                          uint32_t& count, uint32_t& dirOffset, uint32_t& dirSize, bool& found);
    std::string OpenedName() const;
    bool ReadEndRecord(uint32_t end, uint32_t& count, uint32_t& dirOffset, uint32_t& dirSize, bool& found);
    bool FallbackScan(uint32_t end, uint32_t& dirOffset, uint32_t& dirSize);
    bool ParseDirectory(uint32_t dirOffset, uint32_t dirSize, uint32_t count);
    void BuildHash();
    int FindByHash(char const* name) const;
    // Reads the entry's local header through the file, once.
    bool ResolveDataStart(CFileEntry& entry, CFile* file);
    CFileBuf* OpenEntry(CFileEntry* entry, unsigned mode);
    bool CanRewrite() const;
    bool IncrementOpenFileCount(bool shared);
    bool DecrementOpenFileCount(bool shared);
    // Rebuilds the archive with the entry's new contents as its last member.
    bool CommitRewrite(CFileEntry* entry, unsigned char const* data, uint32_t length);

    bool m_bDirectoryRead = false;     // the entry table is loaded
    bool m_bKeepOpen = false;          // the archive file stays open between member accesses
    CFile* m_pFile = nullptr;          // the archive file; its source is null while closed
    std::string m_Path;                // archive file name as mounted
    std::string m_MountFolder;         // folder prefix of every entry name ("" for the root)
    std::vector<CFileEntry> m_Entries; // ordered by local header offset
    std::vector<uint32_t> m_NameIndex; // entry numbers ordered by name, case-insensitively
    std::vector<int32_t> m_Hash;       // open-addressed table of entry numbers by folded name; -1 empty
    unsigned m_OpenMembers = 0;        // member sources in use
    unsigned m_SharedUsers = 0;        // member sources reading through the shared handle
    unsigned m_Mode = 0;               // open-mode bits used for the archive file
    uint32_t m_EndSignature = ZIP_END_SIGNATURE; // the end signature read, written back
    CWriteOption m_WriteOption = 0;              // members may be rewritten when non-zero
    std::vector<CSkippedMember> m_Skipped;       // members refused for their names
    std::string m_EndDamage;                     // what is missing at the archive's end
    unsigned m_FolderRecords = 0;                // folder records, which a rewrite cannot carry over
    unsigned m_RenamedMembers = 0;               // members served under a name other than the stored one
    std::string m_Refusal;                       // why the directory was refused, beyond damage
    uint32_t m_DirectoryStart = 0;               // where the central directory begins
    uint32_t m_CommentLength = 0;                // bytes after the end record (a comment or padding)
    bool m_bFoundByScan = false;                 // the directory was found by the fallback scan
    bool m_bRewriting = false;                   // a member's new contents are being collected
    bool m_bRefuseCompressed = false;            // a compressed member fails the directory, not the process
    int m_SystemError = 0;                       // see GetSystemError
};

