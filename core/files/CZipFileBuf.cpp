/*
 * Presents one archive member as a seekable byte source in one of two modes. For reading, the host
 * supplies an archive file with the start and length of the data, and member positions are turned
 * into offsets in that file. For rewriting, bytes gather in m_NewData and reach the host only in
 * Close. A null m_pEntry marks the source as closed, and the public calls test it before touching
 * data.
 */
#include "core/files/CZipFileBuf.h"

#include "core/files/CFile.h"

#include <cstring>

CZipFileBuf::CZipFileBuf() {}

CZipFileBuf::~CZipFileBuf()
{
    // Named with its class because a destructor does not dispatch to overrides further down.
    // Destroying an open rewrite hands its contents to the host as Close would.
    CZipFileBuf::Close();
}

bool CZipFileBuf::PrivateOpen(CFileEntry* entry, CZipMemberHost* archive, unsigned mode)
{
    m_Mode = mode;
    m_pArchive = archive;
    m_Position = 0;
    if (mode & FILEMODE_CREATE)
    {
        // A rewrite starts from an empty member and replaces it on Close.
        m_bRewrite = true;
        archive->BeginMemberRewrite(entry);
        m_pEntry = entry;
        m_bOpen = true;
        return true;
    }
    // Kept as a member because Close must give the handle back with the same flag.
    m_bOwnHandle = (mode & FILEMODE_OWN_HANDLE) != 0;
    m_pArchiveFile = archive->BeginMemberRead(entry, m_bOwnHandle, &m_DataStart, &m_Length);
    // m_pEntry is not set on this path, so a later Close does not end a read that never began.
    if (!m_pArchiveFile)
        return false;
    m_pEntry = entry;
    m_bOpen = true;
    return true;
}

unsigned CZipFileBuf::Read(void* data, unsigned n)
{
    m_SystemError = 0;
    if (!m_pEntry)
        return 0;
    if (m_bRewrite)
    {
        if (m_Position >= m_NewData.size())
            return 0;
        size_t left = m_NewData.size() - m_Position;
        if (n > left)
            n = (unsigned)left;
        memcpy(data, m_NewData.data() + m_Position, n);
        m_Position += n;
        return n;
    }
    unsigned got = ReadAt(m_Position, data, n);
    m_Position += got;
    return got;
}

// Leaves m_Position alone, so ReadLine can fetch ahead without moving the source.
unsigned CZipFileBuf::ReadAt(uint32_t offset, void* data, unsigned n)
{
    uint32_t length = m_Length;
    if (offset >= length || n == 0)
        return 0;
    // The subtraction cannot wrap, as offset is below length here: at offset 90 of 100 bytes, a
    // request for 20 becomes 10.
    if (n > length - offset)
        n = length - offset;
    uint64_t at = (uint64_t)m_DataStart + offset;
    // SeekAbsolute takes an int, so data beyond this offset cannot be reached.
    if (at > 0x7FFFFFFF)
        return 0;
    // Seeks before every read, because a shared handle may have been moved by another member.
    unsigned const got = m_pArchiveFile->SeekAbsolute((int)at) ? m_pArchiveFile->Read(data, n) : 0;
    // Why the archive file gave fewer bytes than the member holds.
    if (got < n)
        m_SystemError = m_pArchiveFile->GetSystemError();
    return got;
}

bool CZipFileBuf::ReadLine(CJString* line)
{
    if (!m_pEntry || m_bRewrite)
        return CFileBuf::ReadLine(line);
    return m_ReadAhead.ReadLine(line, m_Position,
                                [this](uint32_t offset, unsigned char* dst, uint32_t n)
                                { return (uint32_t)ReadAt(offset, dst, n); });
}

unsigned CZipFileBuf::Write(void const* data, unsigned n)
{
    // Only a member opened for rewriting takes bytes; a member that is read
    // never writes into the archive file.
    if (!m_pEntry || !m_bRewrite || n == 0)
        return 0;
    // Summed in 64 bits so that it cannot wrap: position 0xFFFFFFF0 plus 0x20 is over the limit,
    // and the whole write is refused.
    uint64_t end = (uint64_t)m_Position + n;
    if (end > 0xFFFFFFFFu)
        return 0;
    // Only grows the buffer; overwriting bytes in the middle keeps what follows them.
    if (end > m_NewData.size())
        m_NewData.resize((size_t)end);
    memcpy(m_NewData.data() + m_Position, data, n);
    m_Position = (uint32_t)end;
    return n;
}

bool CZipFileBuf::SeekAbsolute(int position)
{
    // The end itself is a valid position, but nothing past it; a refused seek leaves the position
    // unchanged.
    if (!m_pEntry || position < 0 || (unsigned)position > GetLength())
        return false;
    m_Position = (uint32_t)position;
    return true;
}

bool CZipFileBuf::SeekRelative(int delta)
{
    if (!m_pEntry)
        return false;
    int64_t position = (int64_t)m_Position + delta;
    if (position < 0 || position > (int64_t)GetLength())
        return false;
    m_Position = (uint32_t)position;
    return true;
}

int CZipFileBuf::GetPosition()
{
    return m_pEntry ? (int)m_Position : -1;
}

unsigned CZipFileBuf::GetLength() const
{
    if (!m_pEntry)
        return 0xFFFFFFFFu;
    return m_bRewrite ? (unsigned)m_NewData.size() : m_Length;
}

void CZipFileBuf::SetLength(unsigned long n)
{
    if (!m_pEntry || !m_bRewrite || n > 0xFFFFFFFFul)
        return;
    // Growing fills the new part with zero bytes. After a cut, the position is pulled back to the
    // new end.
    m_NewData.resize(n);
    if (m_Position > n)
        m_Position = (uint32_t)n;
}

void CZipFileBuf::DiscardReplacement()
{
    // Set before Close, which passes the flag on to the host.
    m_bDiscard = true;
    Close();
}

bool CZipFileBuf::Close()
{
    if (!m_pEntry)
        return true;
    bool ok = true;
    CFileEntry* entry = m_pEntry;
    // Cleared before the host is called, so a second Close finds nothing to do and returns true.
    m_pEntry = nullptr;
    m_bOpen = false;
    if (m_bRewrite)
    {
        ok = m_pArchive->EndMemberRewrite(entry, m_NewData.data(), (uint32_t)m_NewData.size(), m_bDiscard);
        m_NewData.clear();
        m_bRewrite = false;
        return ok;
    }
    m_pArchive->EndMemberRead(entry, m_pArchiveFile, m_bOwnHandle);
    m_pArchiveFile = nullptr;
    m_ReadAhead.Release();
    return ok;
}
