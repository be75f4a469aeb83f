/*
 * Writes a zip archive front to back, with member data stored as given. Begin opens the file, each
 * member adds a local header and its bytes, and Finish appends the directory built from m_Members;
 * Abandon drops the file instead. m_Position is the running offset at which the next header or the
 * directory starts. A write that fails while adding a member sets m_bFailed, after which further
 * members are refused and Finish discards the file.
 */
#include "core/files/CZipWriter.h"

#include "core/files/CRC32.h"

#include <cstring>

bool CZipWriter::Begin(char const* path, unsigned mode)
{
    // Clearing everything lets the same writer be used for another archive.
    m_Members.clear();
    m_Names.clear();
    m_Position = 0;
    m_bFailed = false;
    m_SystemError = 0;
    if (m_File.Open(path, mode | FILEMODE_CREATE | FILEMODE_WRITE))
        return true;
    m_SystemError = m_File.GetSystemError();
    return false;
}

bool CZipWriter::Admits(char const* name, uint32_t length) const
{
    if (!m_File.IsOpen() || m_bFailed || !name)
        return false;
    size_t nameLength = strlen(name);
    // The look at the last character relies on IsSafeZipMemberName refusing an empty name. The end
    // record holds the member count in 16 bits, hence the limit of 0xFFFF.
    if (!IsSafeZipMemberName(name, nameLength) || name[nameLength - 1] == '/' || m_Members.size() >= 0xFFFF)
        return false;
    // 30 is the fixed part of a local header, before the name. Offsets and sizes are 32-bit in
    // this format.
    if (m_Position + 30 + nameLength + length > 0xFFFFFFFFull)
        return false;
    // Two names that fold to the same form count as duplicates.
    return m_Names.count(FoldedZipMemberName(name)) == 0;
}

bool CZipWriter::BeginMember(char const* name, uint32_t length, uint32_t crc, uint16_t dosDate,
                             uint16_t dosTime)
{
    m_SystemError = 0;
    if (!Admits(name, length))
        return false;
    size_t const nameLength = strlen(name);
    m_Names.insert(FoldedZipMemberName(name));
    CMember member;
    member.name = name;
    member.crc = crc;
    member.length = length;
    // Taken before the header moves m_Position. A first member "a.txt" of 10 bytes is at 0, and
    // the next one at 30 + 5 + 10 = 45.
    member.offset = (uint32_t)m_Position;
    member.date = dosDate;
    member.time = dosTime;

    std::vector<unsigned char> header;
    AppendZipLocalHeader(header, 10, ZipNameEncodingFlag(name, nameLength), dosTime, dosDate, member.crc,
                         length, name, (uint16_t)nameLength);
    if (m_File.Write(header.data(), (unsigned)header.size()) != header.size())
    {
        m_SystemError = m_File.GetSystemError();
        m_bFailed = true;
        return false;
    }
    m_Position += header.size();
    // Recorded only after its header is written, so the directory lists no member without one.
    m_Members.push_back(member);
    return true;
}

// The data is in memory, so its CRC goes straight into the header and no seek back is needed.
bool CZipWriter::AddMember(char const* name, void const* data, uint32_t length, uint16_t dosDate,
                           uint16_t dosTime)
{
    // Nothing of the data is read for a member the writer refuses.
    if (!Admits(name, length) || !BeginMember(name, length, CalculateCRC32(data, length), dosDate, dosTime))
        return false;
    if (length && m_File.Write(data, length) != length)
    {
        m_SystemError = m_File.GetSystemError();
        m_bFailed = true;
        return false;
    }
    m_Position += length;
    return true;
}

bool CZipWriter::AddMember(char const* name, CFile& source, uint32_t length, uint16_t dosDate, uint16_t dosTime,
                           bool* sourceFailed)
{
    // Lets the caller tell a failing source from a failing output file, as both return false.
    if (sourceFailed)
        *sourceFailed = false;
    m_SystemError = 0;
    // The CRC-32 is known only once the bytes are through: the header goes
    // with none, and its field is written in place afterwards, where the
    // file can be written at that position.
    uint64_t const end = m_Position + 30 + (name ? strlen(name) : 0) + length;
    // The limit is lower than in Admits because the seeks below take an int. A null name counts as
    // length 0 here and is then refused by BeginMember.
    if (end > 0x7FFFFFFFull || !BeginMember(name, length, 0, dosDate, dosTime))
        return false;
    // The header already stands: whatever fails from here leaves a member
    // the directory cannot describe.
    unsigned const kPiece = 64 * 1024;
    // A member of 150000 bytes passes through in pieces of 65536, 65536 and 18928.
    std::vector<unsigned char> piece(length < kPiece ? length : kPiece);
    uint32_t crc = InitCRC32();
    for (uint32_t done = 0; done < length;)
    {
        unsigned const want = length - done < kPiece ? length - done : kPiece;
        // A short read is a failure, because the header already states the full length.
        if (source.Read(piece.data(), want) != want)
        {
            if (sourceFailed)
                *sourceFailed = true;
            m_SystemError = source.GetSystemError();
            m_bFailed = true;
            return false;
        }
        if (m_File.Write(piece.data(), want) != want)
        {
            m_SystemError = m_File.GetSystemError();
            m_bFailed = true;
            return false;
        }
        crc = UpdateCRC32(crc, piece.data(), want);
        done += want;
    }
    m_Position += length;
    CMember& member = m_Members.back();
    member.crc = FinishCRC32(crc);
    // Zip fields are little-endian: 0x12345678 is written as 78 56 34 12.
    unsigned char const field[4] = {(unsigned char)member.crc, (unsigned char)(member.crc >> 8),
                                    (unsigned char)(member.crc >> 16), (unsigned char)(member.crc >> 24)};
    // The CRC field lies 14 bytes into the local header. The last seek returns to the end of the
    // data, where the next header or the directory must go.
    if (!m_File.SeekAbsolute(int(member.offset + 14)) || m_File.Write(field, 4) != 4 ||
        !m_File.SeekAbsolute(int(m_Position)))
    {
        m_SystemError = m_File.GetSystemError();
        m_bFailed = true;
        return false;
    }
    return true;
}

bool CZipWriter::Finish(uint32_t endSignature)
{
    m_SystemError = 0;
    if (!m_File.IsOpen())
        return false;
    std::vector<unsigned char> directory;
    for (CMember const& m : m_Members)
        AppendZipCentralRecord(directory, m.time, m.date, m.crc, m.length, m.offset, m.name.c_str(),
                               (uint16_t)m.name.size());
    // Measured before the end record joins the same buffer, since that record states the size of
    // the directory alone.
    uint32_t dirSize = (uint32_t)directory.size();
    AppendZipEndRecord(directory,
                       endSignature == ZIP_END_SIGNATURE_QZ ? ZIP_END_SIGNATURE_QZ : ZIP_END_SIGNATURE,
                       (uint16_t)m_Members.size(), dirSize, (uint32_t)m_Position);
    // m_bFailed is tested first, so no directory is written after a failed member.
    if (m_bFailed || m_Position + directory.size() > 0xFFFFFFFFull ||
        m_File.Write(directory.data(), (unsigned)directory.size()) != directory.size())
    {
        // An earlier failure gave its error when it happened, so 0 is reported for it here.
        m_SystemError = m_bFailed ? 0 : m_File.GetSystemError();
        m_File.Discard();
        return false;
    }
    if (m_File.Close())
        return true;
    m_SystemError = m_File.GetSystemError();
    return false;
}

void CZipWriter::Abandon()
{
    m_File.Discard();
}
