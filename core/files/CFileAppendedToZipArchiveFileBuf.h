// A new member appended to an existing archive. The member's bytes are
// collected in memory; Close builds the longer archive in a temporary file
// beside the original and renames it over it: the old members and directory,
// then the new member (with its CRC-32), the directory with one more record,
// and an end record with the signature "QZ\5\6".
#pragma once

#include "core/files/CFileBuf.h"

#include <cstdint>
#include <string>
#include <vector>

class CFileAppendedToZipArchiveFileBuf : public CFileBuf
{
public:
    CFileAppendedToZipArchiveFileBuf();
    ~CFileAppendedToZipArchiveFileBuf() override;

    // False when the archive has no end record in its last 22 bytes, its
    // directory lies outside the file, the name is unsafe or already present.
    bool OpenArchiveAndAppend(char const* archive, char const* member);

    unsigned Write(void const* data, unsigned n) override;
    unsigned Read(void* data, unsigned n) override;
    bool SeekRelative(int delta) override;
    bool SeekAbsolute(int position) override;
    int GetPosition() override { return m_bActive ? (int)m_Position : -1; }
    unsigned GetLength() const override { return (unsigned)m_Data.size(); }
    void SetLength(unsigned long n) override;
    bool Close() override;
    void DiscardReplacement() override;
    using CFileBuf::ReadLine;

private:
    bool m_bActive = false;                 // an append is in progress
    std::string m_Archive;                  // the archive file
    std::string m_Member;                   // the member name
    std::vector<unsigned char> m_Directory; // the saved central directory
    uint8_t m_End[18];                      // the end record after its signature
    uint32_t m_LocalHeaderOffset = 0;  // where the new member's local header goes (the old directory offset)
    uint32_t m_Position = 0;           // position in the new member
    std::vector<unsigned char> m_Data; // the new member's bytes
};

// A new append source after a successful OpenArchiveAndAppend, else null.
CFileBuf* ZipFileOpenCreateAppendToArchive(char const* archive, char const* member);
