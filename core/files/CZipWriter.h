// Writes a new zip archive with stored members in one pass: each member's
// local header and data, then the central directory and the end record. The
// layout is the one the archive reader expects (no extra fields, no
// comments, version made by 42, version needed 10, CRC-32 of every member).
// The archive is written to a temporary file and appears under its name only
// when Finish succeeds.
#pragma once

#include "core/files/CFile.h"
#include "core/files/CZipArchive.h"

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

class CZipWriter
{
public:
    // Opens the archive file (mode bits of CFile::Open; create and write are added).
    bool Begin(char const* path, unsigned mode = 0);
    // False for an unsafe or duplicate (any letter case) name, too many
    // members, an archive past 4 GiB, or a failed write.
    bool AddMember(char const* name, void const* data, uint32_t length, uint16_t dosDate = 0,
                   uint16_t dosTime = 0);
    // The same for a member whose length bytes are read from source, from
    // where it stands, in pieces: what the writer holds at once does not
    // grow with the member, and each byte is read once (the CRC-32 is
    // written into the local header once the bytes are through). The member
    // must end within the first 2 GiB of the archive. False also when source
    // gives fewer bytes, and sourceFailed (when given) then tells so; after
    // a false the archive is unusable: Abandon it.
    bool AddMember(char const* name, CFile& source, uint32_t length, uint16_t dosDate = 0, uint16_t dosTime = 0,
                   bool* sourceFailed = nullptr);
    // Writes the directory and the end record ("PK\5\6", or "QZ\5\6") and
    // puts the archive in place.
    bool Finish(uint32_t endSignature = ZIP_END_SIGNATURE);
    // Drops the archive being written.
    void Abandon();
    // Why the last call that failed failed: the error number of the system
    // call behind it (a read of the member's source when sourceFailed says
    // so, else a write, the open or the archive put in place), or 0 when
    // none failed (the name, the room left, or a source that ended early).
    int GetSystemError() const { return m_SystemError; }

private:
    // Whether a member of the name and length may be added.
    bool Admits(char const* name, uint32_t length) const;
    // Checks the name and the room left, and writes the member's local
    // header; false when the member cannot be added.
    bool BeginMember(char const* name, uint32_t length, uint32_t crc, uint16_t dosDate, uint16_t dosTime);

    struct CMember
    {
        std::string name;    // member name
        uint32_t crc;        // CRC-32 of the data
        uint32_t length;     // data bytes
        uint32_t offset;     // local header offset
        uint16_t date, time; // DOS date and time
    };
    CFile m_File;                            // the archive being written
    std::vector<CMember> m_Members;          // in file order
    std::unordered_set<std::string> m_Names; // folded names already added
    uint64_t m_Position = 0;                 // bytes written so far
    bool m_bFailed = false;                  // a write failed
    int m_SystemError = 0;                   // see GetSystemError
};
