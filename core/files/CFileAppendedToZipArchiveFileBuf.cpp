/*
 * Adds one member to the end of an existing zip archive. OpenArchiveAndAppend checks the archive
 * and keeps its central directory and end record; Write, Read and the seeks then work on the
 * member's bytes in memory, and the archive is not touched until Close rewrites it. An open must
 * succeed before the other calls have any effect. Close or the destructor commits the member,
 * while DiscardReplacement drops it.
 */
#include "core/files/CFileAppendedToZipArchiveFileBuf.h"

#include "core/files/CFile.h"
#include "core/files/CRC32.h"
#include "core/files/CZipArchive.h"

#include <cstring>
#include <strings.h>

CFileAppendedToZipArchiveFileBuf::CFileAppendedToZipArchiveFileBuf()
{
    memset(m_End, 0, sizeof m_End);
}

CFileAppendedToZipArchiveFileBuf::~CFileAppendedToZipArchiveFileBuf()
{
    // Destroying a source whose append is still active therefore commits it, with the result lost.
    // Call Close first to learn whether it worked.
    CFileAppendedToZipArchiveFileBuf::Close();
}

// The active flag is set only after every check has passed, so a refusal on a new object leaves
// Close nothing to write.
bool CFileAppendedToZipArchiveFileBuf::OpenArchiveAndAppend(char const* archive, char const* member)
{
    if (!archive || !member || !IsSafeZipMemberName(member, strlen(member)) ||
        member[strlen(member) - 1] == '/')
        return false;
    CFile file;
    if (!file.Open(archive, FILEMODE_READ | FILEMODE_NAME_UNCHANGED))
        return false;
    uint32_t length = file.GetLength();
    unsigned char signature[4];
    if (length < 22 || !file.SeekAbsolute((int)(length - 22)) || file.Read(signature, 4) != 4 ||
        (ZipGet32(signature) != ZIP_END_SIGNATURE && ZipGet32(signature) != ZIP_END_SIGNATURE_QZ) ||
        file.Read(m_End, 18) != 18)
        return false;
    // m_End starts after the 4-byte signature, so each offset is 4 less than in the full record:
    // the entry count at byte 10 is read at 6.
    uint16_t entries = ZipGet16(m_End + 6);
    uint32_t dirSize = ZipGet32(m_End + 8), dirOffset = ZipGet32(m_End + 12);
    // A count of 0xFFFF is refused because one more entry would wrap the 16-bit field to 0. The
    // bounds are tested by subtraction so that offset plus size cannot overflow.
    if (entries == 0xFFFF || ZipGet16(m_End + 16) != 0 || dirOffset > length - 22 ||
        dirSize > length - 22 - dirOffset)
        return false;
    m_Directory.resize(dirSize);
    if (dirSize && (!file.SeekAbsolute((int)dirOffset) || file.Read(m_Directory.data(), dirSize) != dirSize))
        return false;

    // A name already present (in any letter case) is refused.
    size_t memberLength = strlen(member);
    for (uint32_t pos = 0; dirSize - pos >= 46 && ZipGet32(m_Directory.data() + pos) == ZIP_CENTRAL_SIGNATURE;)
    {
        unsigned char const* record = m_Directory.data() + pos;
        uint32_t n = ZipGet16(record + 28);
        // Summed in 64 bits so it cannot wrap. The check below keeps pos within dirSize, which the
        // unsigned subtraction in the loop condition relies on.
        uint64_t next = (uint64_t)pos + 46 + n + ZipGet16(record + 30) + ZipGet16(record + 32);
        if (next > dirSize)
            return false;
        if (n == memberLength && strncasecmp((char const*)record + 46, member, n) == 0)
            return false;
        pos = (uint32_t)next;
    }
    m_Archive = archive;
    m_Member = member;
    m_LocalHeaderOffset = dirOffset;
    m_Position = 0;
    m_Data.clear();
    m_bActive = true;
    m_bOpen = true;
    return true;
}

unsigned CFileAppendedToZipArchiveFileBuf::Write(void const* data, unsigned n)
{
    if (!m_bActive || n == 0)
        return 0;
    uint64_t end = (uint64_t)m_Position + n;
    if (end > 0xFFFFFFFFu)
        return 0;
    // After a seek past the end, the resize fills the gap with zeros.
    if (end > m_Data.size())
        m_Data.resize((size_t)end);
    memcpy(m_Data.data() + m_Position, data, n);
    m_Position = (uint32_t)end;
    return n;
}

unsigned CFileAppendedToZipArchiveFileBuf::Read(void* data, unsigned n)
{
    if (!m_bActive || m_Position >= m_Data.size())
        return 0;
    size_t left = m_Data.size() - m_Position;
    if (n > left)
        n = (unsigned)left;
    memcpy(data, m_Data.data() + m_Position, n);
    m_Position += n;
    return n;
}

bool CFileAppendedToZipArchiveFileBuf::SeekRelative(int delta)
{
    int64_t position = (int64_t)m_Position + delta;
    if (!m_bActive || position < 0 || position > 0x7FFFFFFF)
        return false;
    m_Position = (uint32_t)position;
    return true;
}

bool CFileAppendedToZipArchiveFileBuf::SeekAbsolute(int position)
{
    if (!m_bActive || position < 0)
        return false;
    m_Position = (uint32_t)position;
    return true;
}

void CFileAppendedToZipArchiveFileBuf::SetLength(unsigned long n)
{
    if (!m_bActive || n > 0xFFFFFFFFul)
        return;
    // The position stays put even when it now lies past the end; Read then returns 0.
    m_Data.resize(n);
}

void CFileAppendedToZipArchiveFileBuf::DiscardReplacement()
{
    m_bActive = false;
    m_bOpen = false;
    m_Data.clear();
    m_Directory.clear();
}

bool CFileAppendedToZipArchiveFileBuf::Close()
{
    if (!m_bActive)
        return true;
    // Cleared before the work, so a second Close, such as the destructor's, appends nothing more.
    m_bActive = false;
    m_bOpen = false;
    uint32_t length = (uint32_t)m_Data.size();
    uint16_t nameLength = (uint16_t)m_Member.size();
    // The global function is meant; without the qualifier the inherited member of that name would
    // be found.
    uint32_t crc = ::CalculateCRC32(m_Data.data(), length);

    CFile source;
    bool ok = source.Open(m_Archive.c_str(), FILEMODE_READ | FILEMODE_NAME_UNCHANGED);
    CFile out;
    // Created as a temporary file beside the archive, so source still reads the old bytes while
    // out is written.
    ok = ok && out.Open(m_Archive.c_str(), FILEMODE_CREATE | FILEMODE_WRITE | FILEMODE_NAME_UNCHANGED);

    // Everything before the old directory stays as it was.
    std::vector<unsigned char> chunk(65536);
    uint32_t left = m_LocalHeaderOffset;
    ok = ok && source.SeekAbsolute(0);
    while (ok && left > 0)
    {
        unsigned want = left < chunk.size() ? left : (unsigned)chunk.size();
        ok = source.Read(chunk.data(), want) == want && out.Write(chunk.data(), want) == want;
        left -= want;
    }

    std::vector<unsigned char> header;
    AppendZipLocalHeader(header, 10, 0, 0, 0, crc, length, m_Member.c_str(), nameLength);
    ok = ok && out.Write(header.data(), (unsigned)header.size()) == header.size();
    ok = ok && (length == 0 || out.Write(m_Data.data(), length) == length);

    // With an old directory at 1000, a 35-byte header and 100 bytes of data, the directory moves
    // to 1135.
    uint64_t dirOffset = (uint64_t)m_LocalHeaderOffset + header.size() + length;
    ok = ok && dirOffset <= 0xFFFFFFFFu;
    std::vector<unsigned char> tail(m_Directory);
    AppendZipCentralRecord(tail, 0, 0, crc, length, m_LocalHeaderOffset, m_Member.c_str(), nameLength);

    // The end record grows by one entry and one record, and always carries
    // the engine's own signature.
    AppendZipEndRecord(tail, ZIP_END_SIGNATURE_QZ, (uint16_t)(ZipGet16(m_End + 6) + 1),
                       ZipGet32(m_End + 8) + 46 + nameLength, (uint32_t)dirOffset);
    ok = ok && out.Write(tail.data(), (unsigned)tail.size()) == tail.size();
    source.Close();
    // Only out.Close puts the longer archive in place; after any earlier failure the old one
    // stays.
    if (!ok)
        out.Discard();
    else
        ok = out.Close();
    m_Data.clear();
    m_Directory.clear();
    return ok;
}

CFileBuf* ZipFileOpenCreateAppendToArchive(char const* archive, char const* member)
{
    CFileAppendedToZipArchiveFileBuf* source = new CFileAppendedToZipArchiveFileBuf;
    if (source->OpenArchiveAndAppend(archive, member))
        return source;
    delete source;
    return nullptr;
}
