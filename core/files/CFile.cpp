/*
 * Puts one file interface over an exchangeable CFileBuf source: an open picks and installs the
 * source, reads, writes and seeks are forwarded to it, and Close deletes it. Compressed files pass
 * through memory: a read open unpacks the whole container first, while a write open gathers the
 * bytes in a CMemFileBuf that Close packs into the named target, so only Close tells whether such
 * a write succeeded. The text, binary, copy and compare methods build on the forwarded calls. The
 * static queries at the end resolve names against pDataDir, and some also ask the mounted
 * archives.
 */
#include "core/files/CFile.h"

#include "core/files/ArchiveHooks.h"
#include "core/files/CMemFileBuf.h"
#include "core/files/CZLibCompressor.h"
#include "core/files/FileUtilities.h"
#include "core/text/CJString.h"
#include "os/FileWorkFolder.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

char pDataDir[1024] = "";
bool UsingZipFile = false;

// OpenSource raises the count and Close lowers it. Code that takes a source out of a CFile without
// Close has to lower it itself, as the compressed open does.
unsigned CFile::m_CurNumFilesOpen = 0;
unsigned CFile::m_MaxNumFilesOpen = 0;

CFile::CFile() {}

CFile::~CFile()
{
    // The result is lost here, so a writer that must know whether its data arrived calls Close
    // itself first.
    CFile::Close();
}

// ---------------------------------------------------------------------------
// Opening and closing
// ---------------------------------------------------------------------------

bool CFile::OpenSource(CFileBuf* source, unsigned mode)
{
    // Callers close first: a source still held here would be overwritten without being deleted,
    // and the open count would stay one too high. The mode is kept even when there is no source.
    m_Mode = mode;
    if (!source)
        return false;
    m_pSource = source;
    source->SetOwned(true);
    if (++m_CurNumFilesOpen > m_MaxNumFilesOpen)
        m_MaxNumFilesOpen = m_CurNumFilesOpen;
    return true;
}

bool CFile::Open(CFileBuf* source, unsigned mode)
{
    m_NumSmallReads = 0;
    m_VirtualReadBytes = 0;
    // Close sets m_SystemError itself, so it has to run before the field is cleared below.
    Close();
    // The maker of a source that is not there tells why.
    m_SystemError = 0;
    return OpenSource(source, mode);
}

bool CFile::Open(char const* name, unsigned mode)
{
    // What the failing call of the open leaves in errno tells why; no call
    // failed when a check refused the name.
    errno = 0;
    bool const opened = OpenNamed(name, mode);
    if (!opened)
        m_SystemError = errno;
    return opened;
}

// Picks the source in a fixed order: identity name, compressed write, compressed read, whole file
// in memory, plain open. Each path closes the former file before it can fail, so a failed open
// leaves no source behind rather than the old one.
bool CFile::OpenNamed(char const* name, unsigned mode)
{
    m_FileName = name ? name : "";
    m_NumSmallReads = 0;
    m_VirtualReadBytes = 0;
    m_LineCount = 0;

    // A name that CFileBuf recognises as its own skips all path handling. The source it yields is
    // installed as if handed in, and a null one makes the open fail.
    if (CFileBuf::IsIdentityName(name))
    {
        Close();
        m_Mode = mode;
        return Open(CFileBuf::GetFileBufFromFileName(name), mode);
    }

    // The target is not touched yet; its name waits for Close, so a target that cannot be written
    // shows up there and not here. As write is tested before read, a mode with both bits starts
    // from an empty memory source.
    if ((mode & FILEMODE_COMPRESSED) && (mode & FILEMODE_WRITE))
    {
        Close();
        if (!name || !*name)
        {
            m_Mode = mode;
            return false;
        }
        m_ContainerTarget = name;
        return OpenSource(new CMemFileBuf, mode);
    }

    if ((mode & FILEMODE_COMPRESSED) && (mode & FILEMODE_READ))
    {
        Close();
        CFile raw;
        // Without the two bits raw sees the bytes as stored, and the nested open cannot come back
        // to this branch.
        if (!raw.Open(name, mode & ~(FILEMODE_COMPRESSED | FILEMODE_INTO_MEMORY)))
        {
            m_Mode = mode;
            return false;
        }
        CZLibCompressor compressor;
        unsigned length = 0;
        CZLibCompressor::EReadResult result;
        unsigned char* block = compressor.ReadAndDecompress(&raw, &length, &result);
        if (result == CZLibCompressor::READ_OK)
            return OpenSource(new CMemFileBuf(block, length), mode);
        // Only a file that is no container reads as itself: a damaged one,
        // or one whose room the system refused, is not opened.
        if (result != CZLibCompressor::READ_NOT_CONTAINER || !raw.SeekAbsolute(0))
        {
            m_Mode = mode;
            return false;
        }
        // Not a container: the file reads as plain data from its start.
        CFileBuf* source = raw.m_pSource;
        // The source moves over without being closed. raw must forget it, or its destructor would
        // delete it; the owned mark and the count are taken back because OpenSource sets both
        // again. From no open files the count goes 1 (raw), 0 here, 1 after OpenSource.
        raw.m_pSource = nullptr;
        source->SetOwned(false);
        --m_CurNumFilesOpen;
        m_FileName = name;
        return OpenSource(source, mode);
    }

    if (mode & FILEMODE_INTO_MEMORY)
    {
        Close();
        CMemFileBuf* source = CMemFileBuf::CreateFromFile(name, mode & ~FILEMODE_INTO_MEMORY);
        m_FileName = name ? name : "";
        return OpenSource(source, mode);
    }

    Close();
    if (!name || !*name)
    {
        m_Mode = mode;
        return false;
    }
    // Only a path from the root is the program's own; a drive form
    // ("C:/...") or a leading backslash means nothing here and is a name
    // below the data folder, checked as such.
    if (name[0] == '/' && name[1])
        mode |= FILEMODE_NAME_UNCHANGED | FILEMODE_ABSOLUTE;
    // A lone "/" fails the test above and is treated as a data-folder name. The bits added there
    // also end up in m_Mode.
    return OpenSource(CFileBuf::NewOpen(name, mode), mode);
}

// Finishes a compressed write if one is pending, then closes and deletes the source whatever
// failed before. It cannot be retried: a second call finds no source and returns true, while the
// reason for the failure stays in m_SystemError. True for a closed file lets the opens and the
// destructor call it freely.
bool CFile::Close()
{
    if (!m_pSource)
        return true;
    bool ok = true;
    int targetError = 0;
    // Only a compressed write opened by name has a target (and a memory
    // source to pack); a source handed in with those bits is just closed.
    if ((m_Mode & FILEMODE_COMPRESSED) && (m_Mode & FILEMODE_WRITE) && !m_ContainerTarget.empty())
    {
        // Packed first, so the target is replaced only by a whole container.
        CMemFileBuf* memory = static_cast<CMemFileBuf*>(m_pSource);
        CZLibCompressor compressor;
        unsigned char* packed = nullptr;
        unsigned long packedLength = compressor.Compress(&packed, memory->GetBlock(), memory->GetLength(), 6);
        // Zero packed bytes are a failure only if there was something to pack; an empty source
        // still gets its container.
        ok = packedLength != 0 || memory->GetLength() == 0;
        if (ok)
        {
            CFile target;
            // The compressed bit has to go, or the target would itself gather in memory and pack
            // the container a second time.
            unsigned targetMode = (m_Mode & ~(FILEMODE_COMPRESSED | FILEMODE_READ)) | FILEMODE_CREATE;
            ok = target.Open(m_ContainerTarget.c_str(), targetMode);
            if (ok)
            {
                // One byte of value 1, then the packed and the unpacked length, four bytes each in
                // machine order. 1000 bytes packed to 300 give 01 2C 01 00 00 E8 03 00 00 on a
                // little-endian machine, and a file of 309 bytes.
                unsigned char header[9];
                uint32_t p = (uint32_t)packedLength, n = memory->GetLength();
                header[0] = 1;
                memcpy(header + 1, &p, 4);
                memcpy(header + 5, &n, 4);
                ok = target.Write(header, 9) == 9;
                ok = ok && target.Write(packed, p) == p;
                // Asked before the target closes, while its source can still name the failed
                // write. Close stands first in the next line so that it runs even when a write
                // failed.
                targetError = target.GetSystemError();
                ok = target.Close() && ok;
            }
            if (!ok && targetError == 0)
                targetError = target.GetSystemError();
        }
        delete[] packed;
    }
    // Cleared so that a later source handed in with the compressed and write bits is not packed
    // into this old name.
    m_ContainerTarget.clear();
    --m_CurNumFilesOpen;
    CFileBuf* source = m_pSource;
    m_pSource = nullptr;
    bool const closed = source->Close();
    // The source's own close error goes before the target's, and it must be fetched before the
    // source is deleted.
    m_SystemError = !closed ? source->GetSystemError() : ok ? 0 : targetError;
    delete source;
    return closed && ok;
}

// The open count stays as it is, since nothing is opened or closed. m_Mode, m_ContainerTarget and
// m_pSource must travel together: Close casts the source to CMemFileBuf on the word of the other
// two.
void CFile::Swap(CFile& other)
{
    std::swap(m_pSource, other.m_pSource);
    std::swap(m_IndentLevel, other.m_IndentLevel);
    std::swap(m_bIndenting, other.m_bIndenting);
    std::swap(m_Mode, other.m_Mode);
    std::swap(m_NumSmallReads, other.m_NumSmallReads);
    std::swap(m_VirtualReadBytes, other.m_VirtualReadBytes);
    std::swap(m_FileName, other.m_FileName);
    std::swap(m_ContainerTarget, other.m_ContainerTarget);
    std::swap(m_LineCount, other.m_LineCount);
    std::swap(m_SystemError, other.m_SystemError);
}

void CFile::Discard()
{
    if (!m_pSource)
        return;
    // Without this bit Close skips the packing, so the target of a compressed write is left alone.
    // The source must be told to drop its replacement before Close, which deletes it.
    m_Mode &= ~FILEMODE_COMPRESSED;
    m_pSource->DiscardReplacement();
    Close();
}

// ---------------------------------------------------------------------------
// Forwarding
// ---------------------------------------------------------------------------

unsigned CFile::Read(void* data, unsigned n)
{
    CountSmallRead(n);
    return m_pSource ? m_pSource->Read(data, n) : 0;
}

unsigned CFile::Write(void const* data, unsigned n)
{
    return m_pSource ? m_pSource->Write(data, n) : 0;
}

// An open file answers with its source's error; after a failed open or a Close the number kept
// then answers, so it may still be asked once the source is gone.
int CFile::GetSystemError() const
{
    return m_pSource ? m_pSource->GetSystemError() : m_SystemError;
}

bool CFile::SeekAbsolute(int position)
{
    return m_pSource && m_pSource->SeekAbsolute(position);
}

bool CFile::SeekRelative(int delta)
{
    return m_pSource && m_pSource->SeekRelative(delta);
}

int CFile::GetPosition()
{
    return m_pSource ? m_pSource->GetPosition() : -1;
}

unsigned CFile::GetLength() const
{
    return m_pSource ? m_pSource->GetLength() : 0;
}

void CFile::SetLength(unsigned long n)
{
    if (m_pSource)
        m_pSource->SetLength(n);
}

// A position of -1 (no source) or one at or past the end gives 0 instead of a wrapped difference:
// length 10 and position 12 give 0, not 4294967294.
unsigned CFile::GetBytesLeft()
{
    int position = GetPosition();
    unsigned length = GetLength();
    if (position < 0 || (unsigned)position >= length)
        return 0;
    return length - (unsigned)position;
}

bool CFile::GetCanDoVirtualRead() const
{
    return m_pSource && m_pSource->GetCanDoVirtualRead();
}

unsigned char* CFile::VirtualRead(unsigned n)
{
    if (!m_pSource)
        return nullptr;
    // Counts the bytes asked for, whether or not the source delivers them.
    m_VirtualReadBytes += n;
    return m_pSource->VirtualRead(n);
}

unsigned char* CFile::DetachBuffer()
{
    return m_pSource ? m_pSource->DetachBuffer() : nullptr;
}

CJString CFile::GetFileName() const
{
    return CJString(m_FileName.c_str());
}

// ---------------------------------------------------------------------------
// Text lines
// ---------------------------------------------------------------------------

bool CFile::ReadLine(CJString* line)
{
    if (!m_pSource || !m_pSource->ReadLine(line))
        return false;
    ++m_LineCount;
    return true;
}

// Skipped lines go through ReadLine too, so m_LineCount keeps counting them. An empty line has
// nothing to test and counts as blank.
bool CFile::ReadLineSkippingBlankLines(CJString* line)
{
    while (ReadLine(line))
    {
        uint32_t length = line->GetLen();
        for (uint32_t i = 0; i < length; ++i)
            if (!line->IsWhiteSpace(i))
                return true;
    }
    return false;
}

bool CFile::ReadLineIntoFixedSizeBuffer(char* dst, unsigned size)
{
    static CJString s_Line;
    if (!ReadLine(&s_Line))
        return false;
    uint32_t length = s_Line.GetLen();
    // The terminating zero needs room too, so a size of 80 takes lines up to 79 characters. A
    // longer line has already been read and counted when false comes back, so false does not
    // always mean the end of the file.
    if (size == 0 || length + 1 > size)
        return false;
    memcpy(dst, s_Line.GetCharPtr(), length + 1);
    return true;
}

void CFile::Write(char c)
{
    Write(&c, 1);
}

void CFile::WriteString(char const* text)
{
    if (text)
        Write(text, (unsigned)strlen(text));
}

void CFile::WriteString(CJString const& text)
{
    CJString narrow = text.EncodeUnicodeAsHex();
    WriteString(narrow.GetCharPtr());
}

void CFile::WriteIndent()
{
    if (!m_bIndenting)
        return;
    for (unsigned i = 0; i < m_IndentLevel; ++i)
        Write('\t');
}

// The tabs are written after the line end, so the position already stands behind the next line's
// indent when this returns. Indent and Exdent build on that.
void CFile::WriteLine(char const* text)
{
    WriteString(text);
    Write("\r\n", 2);
    WriteIndent();
    ++m_LineCount;
}

void CFile::WriteLine(CJString const& text)
{
    WriteString(text);
    Write("\r\n", 2);
    WriteIndent();
    ++m_LineCount;
}

// The current line already has its tabs, so the new level adds just one more: at level 1 one tab
// is out, and this writes the second.
void CFile::Indent()
{
    if (!m_bIndenting)
        return;
    ++m_IndentLevel;
    Write('\t');
}

// Steps back over the last tab so that the next write covers it. Call it before any text is put on
// the line, or that text's last character is overwritten instead.
void CFile::Exdent()
{
    if (!m_bIndenting || m_IndentLevel == 0)
        return;
    --m_IndentLevel;
    SeekRelative(-1);
}

// ---------------------------------------------------------------------------
// Binary values
// ---------------------------------------------------------------------------

bool CFile::WriteInt(int value)
{
    // The fixed-width copy pins the stored size at four bytes, in machine order, whatever the
    // width of the caller's type.
    int32_t v = value;
    return Write(&v, 4) == 4;
}

CFile& CFile::operator<<(int value)
{
    WriteInt(value);
    return *this;
}

CFile& CFile::operator<<(unsigned int value)
{
    uint32_t v = value;
    Write(&v, 4);
    return *this;
}

CFile& CFile::operator<<(long value)
{
    // Where long has 64 bits the upper half is dropped: 0x100000005 is stored as 5.
    int32_t v = (int32_t)value;
    Write(&v, 4);
    return *this;
}

CFile& CFile::operator<<(unsigned long value)
{
    uint32_t v = (uint32_t)value;
    Write(&v, 4);
    return *this;
}

CFile& CFile::operator<<(float value)
{
    Write(&value, 4);
    return *this;
}

CFile& CFile::operator<<(bool value)
{
    unsigned char v = value ? 1 : 0;
    Write(&v, 1);
    return *this;
}

CFile& CFile::operator<<(unsigned char value)
{
    Write(&value, 1);
    return *this;
}

// Stores a four-byte length and then the characters without a terminating zero, as ReadStringBin
// and ReadDynamicStringBin expect. Null is stored like an empty string, so the two cannot be told
// apart on reading.
CFile& CFile::operator<<(char const* text)
{
    uint32_t length = text ? (uint32_t)strlen(text) : 0;
    Write(&length, 4);
    if (length)
        Write(text, length);
    return *this;
}

namespace
{
// Reads a Stored as it lies in the file into value; value is left as it was
// when the file ends first.
template <class Stored, class T> bool ReadStored(CFile& file, T& value)
{
    // Stored fixes the width in the file and T is the caller's type. The assignment widens by
    // value, so an int32_t of -1 read into a 64-bit long is still -1.
    Stored v;
    if (file.Read(&v, sizeof v) != sizeof v)
        return false;
    value = v;
    return true;
}
} // namespace

bool CFile::ReadInt(int& value)
{
    return ReadStored<int32_t>(*this, value);
}

bool CFile::ReadUint(unsigned& value)
{
    return ReadStored<uint32_t>(*this, value);
}

// The operators drop the result, so a failed read just leaves value unchanged. Call ReadInt or
// ReadUint where the end of the file must be noticed.
CFile& CFile::operator>>(int& value)
{
    ReadInt(value);
    return *this;
}

CFile& CFile::operator>>(unsigned int& value)
{
    ReadUint(value);
    return *this;
}

CFile& CFile::operator>>(long& value)
{
    ReadStored<int32_t>(*this, value);
    return *this;
}

CFile& CFile::operator>>(unsigned long& value)
{
    ReadStored<uint32_t>(*this, value);
    return *this;
}

CFile& CFile::operator>>(float& value)
{
    ReadStored<float>(*this, value);
    return *this;
}

CFile& CFile::operator>>(bool& value)
{
    // Read as a byte and then tested, since a bool must not be filled with a byte other than 0 or
    // 1; any nonzero byte counts as true.
    unsigned char v;
    if (Read(&v, 1) == 1)
        value = v != 0;
    return *this;
}

CFile& CFile::operator>>(unsigned char& value)
{
    ReadStored<unsigned char>(*this, value);
    return *this;
}

bool CFile::ReadStringBin(char* dst, unsigned capacity)
{
    unsigned length;
    if (!ReadUint(length))
    {
        errno = ERANGE;
        return false;
    }
    // A length beyond the end of the file is refused before anything is read or skipped, leaving
    // the position just behind the length field.
    if (length > GetBytesLeft())
    {
        errno = ERANGE;
        return false;
    }
    // Widened to 64 bits so that adding the zero byte cannot wrap 0xFFFFFFFF to 0. A string that
    // does not fit is skipped, so the next read finds the value after it: capacity 8 takes up to 7
    // characters.
    if (!dst || (uint64_t)length + 1 > capacity)
    {
        SeekRelative((int)length);
        errno = ERANGE;
        return false;
    }
    if (Read(dst, length) != length)
    {
        errno = ERANGE;
        return false;
    }
    dst[length] = 0;
    return true;
}

CFile& CFile::operator>>(CStringBuffer dst)
{
    ReadStringBin(dst.text, dst.capacity);
    return *this;
}

bool CFile::ReadDynamicStringBin(char** p)
{
    // The old string is freed first, so *p must be null or come from new[]. It is null again after
    // every failure, and the caller may delete[] it either way.
    delete[] * p;
    *p = nullptr;
    if (!m_pSource)
        return false;
    unsigned length;
    // Checking against the bytes left comes before the allocation, so a damaged length cannot ask
    // for gigabytes.
    if (!ReadUint(length) || length > GetBytesLeft())
        return false;
    char* text = new (std::nothrow) char[(size_t)length + 1];
    if (!text)
        return false;
    if (length && Read(text, length) != length)
    {
        delete[] text;
        return false;
    }
    text[length] = 0;
    *p = text;
    return true;
}

// ---------------------------------------------------------------------------
// Copy and compare
// ---------------------------------------------------------------------------

bool CFile::CopyTo(CFile* dest, CCopyProgress const& progress, CCopyFailure* failure)
{
    CCopyFailure unused;
    CCopyFailure& said = failure ? *failure : unused;
    said = CCopyFailure();
    auto fail = [&](CCopyFailure::EWhere where, int error)
    {
        said.where = where;
        said.error = error;
        return false;
    };
    if (!m_pSource)
        return fail(CCopyFailure::Source, 0);
    if (!dest || !dest->IsOpen())
        return fail(CCopyFailure::Target, 0);
    unsigned length = GetLength();
    // A length of 0 may mean an empty file or a failed query; the error number tells them apart.
    if (GetSystemError() != 0 || !SeekAbsolute(0))
        return fail(CCopyFailure::Source, GetSystemError());
    if (!dest->SeekAbsolute(0))
        return fail(CCopyFailure::Target, dest->GetSystemError());
    if (progress && !progress(0.0f))
        return fail(CCopyFailure::Stopped, 0);
    unsigned const chunkSize = 524288;
    // Never larger than the file, and at least one byte for an empty one. 1200000 bytes go in
    // chunks of 524288, 524288 and 151424.
    std::vector<unsigned char> chunk(length < chunkSize ? (length ? length : 1) : chunkSize);
    unsigned done = 0;
    while (done < length)
    {
        if (progress && !progress((float)done / (float)length))
            return fail(CCopyFailure::Stopped, 0);
        unsigned want = length - done < chunkSize ? length - done : chunkSize;
        if (Read(chunk.data(), want) != want)
            return fail(CCopyFailure::Source, GetSystemError());
        if (dest->Write(chunk.data(), want) != want)
            return fail(CCopyFailure::Target, dest->GetSystemError());
        done += want;
    }
    // Stopping even here, with all bytes written, fails the copy, and the overload that takes a
    // name then discards the target.
    if (progress && !progress(1.0f))
        return fail(CCopyFailure::Stopped, 0);
    return true;
}

bool CFile::CopyTo(char const* name, unsigned mode, CCopyProgress const& progress, CCopyFailure* failure)
{
    CCopyFailure unused;
    CCopyFailure& said = failure ? *failure : unused;
    CFile dest;
    if (!dest.Open(name, mode | FILEMODE_CREATE | FILEMODE_WRITE))
    {
        said.where = CCopyFailure::Target;
        said.error = dest.GetSystemError();
        return false;
    }
    if (!CopyTo(&dest, progress, &said))
    {
        // A partial copy is not put in place.
        dest.Discard();
        return false;
    }
    // Writing can still fail while closing, so success is known only now. On failure the number
    // that Close kept is the one reported.
    if (dest.Close())
        return true;
    said.where = CCopyFailure::Target;
    said.error = dest.GetSystemError();
    return false;
}

// Leaves this object open on src, in place of whatever it held before.
bool CFile::Copy(char const* src, unsigned srcMode, char const* dst, unsigned dstMode,
                 CCopyProgress const& progress)
{
    if (!Open(src, srcMode | FILEMODE_READ))
        return false;
    return CopyTo(dst, dstMode, progress);
}

bool CFile::FilesContentsAreIdentical(CFile* other)
{
    if (!m_pSource || !other || !other->IsOpen())
        return false;
    unsigned length = GetLength();
    // With the errors checked, two failed length queries that both give 0 do not pass for two
    // equal empty files.
    if (GetSystemError() != 0 || length != other->GetLength() || other->GetSystemError() != 0)
        return false;
    if (!SeekAbsolute(0) || !other->SeekAbsolute(0))
        return false;
    const unsigned chunkSize = 65536;
    std::vector<unsigned char> a(chunkSize), b(chunkSize);
    unsigned done = 0;
    while (done < length)
    {
        unsigned want = length - done < chunkSize ? length - done : chunkSize;
        if (Read(a.data(), want) != want || other->Read(b.data(), want) != want)
            return false;
        if (memcmp(a.data(), b.data(), want) != 0)
            return false;
        done += want;
    }
    return true;
}

bool CFile::MoveBytesWithinFile(unsigned long dest, unsigned long src, unsigned long count)
{
    if (!m_pSource)
        return false;
    if (dest == src || count == 0)
        return true;
    // Bytes move only towards the start: copying front to back then never overwrites source bytes
    // still unread, even if the ranges overlap. With dest 0 and src 10 the first chunk writes 0 to
    // 65535 and the next reads from 65546. The limits keep each position within the int that
    // SeekAbsolute takes, and the subtraction cannot wrap once src has passed its own test.
    if (dest > src || src > 0x7FFFFFFFul || count > 0x7FFFFFFFul - src)
        return false;
    const unsigned long chunkSize = 65536;
    std::vector<unsigned char> chunk(count < chunkSize ? count : chunkSize);
    unsigned long done = 0;
    while (done < count)
    {
        unsigned want = (unsigned)(count - done < chunkSize ? count - done : chunkSize);
        if (!SeekAbsolute((int)(src + done)) || Read(chunk.data(), want) != want)
            return false;
        if (!SeekAbsolute((int)(dest + done)) || Write(chunk.data(), want) != want)
            return false;
        done += want;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Existence and deletion
// ---------------------------------------------------------------------------

bool CFile::Exists(char const* name, unsigned mode, int* error)
{
    CFile file;
    // Existence is tested by really opening the file. Only the name bit of mode is passed on, so a
    // compressed file is opened as it is stored, without unpacking.
    bool const there = file.Open(name, FILEMODE_READ | FILEMODE_ABSOLUTE | (mode & FILEMODE_NAME_UNCHANGED));
    int const failed = file.GetSystemError();
    // 0 with a false result means that nothing has the name; any other number means that the open
    // failed for another reason and the file may well exist.
    if (error)
        *error = there || IsNothingByThatName(failed, name) ? 0 : failed;
    return there;
}

bool CFile::Delete(char const* name, unsigned mode)
{
    if (!name || !*name)
        return false;
    // Deletes never leave the data folder.
    if (!(mode & FILEMODE_NAME_UNCHANGED) && !IsNameInsideFolder(name))
        return false;
    char path[FILE_PATH_MAX];
    if (!JoinToDataFolder(path, name, mode))
        return false;
    // Nor through a symbolic link below the data folder.
    bool const inDataFolder = !(mode & FILEMODE_NAME_UNCHANGED);
    if (!inDataFolder || PathBelowFolderHasNoLinks(pDataDir, path))
    {
        if (remove(path) == 0)
            return true;
    }
    // The search may change path, so the link test is repeated on the new one before the second
    // remove.
    if (!findFileCase(path))
        return false;
    if (inDataFolder && !PathBelowFolderHasNoLinks(pDataDir, path))
        return false;
    return remove(path) == 0;
}

// ---------------------------------------------------------------------------
// Data-folder queries
// ---------------------------------------------------------------------------

bool JoinToDataFolder(char* out, char const* name, unsigned mode)
{
    if (!name)
        return false;
    if (mode & FILEMODE_NAME_UNCHANGED)
    {
        // out must have room for FILE_PATH_MAX bytes, so the longest name accepted has one
        // character fewer, leaving a place for the zero.
        if (strlen(name) >= FILE_PATH_MAX)
            return false;
        strcpy(out, name);
    }
    else if (!MakePathNameSafe(out, FILE_PATH_MAX, pDataDir, name))
        return false;
    // Only a path that is not from the root depends on the working folder.
    return os::EnterFileWorkFolderFor(out);
}

bool CFile::FolderExists(char const* name, unsigned mode)
{
    char path[FILE_PATH_MAX];
    if (!JoinToDataFolder(path, name, mode))
        return false;
    // Trailing slashes are cut but the first character stays: "maps//" becomes "maps", and "/"
    // remains the root.
    size_t length = strlen(path);
    while (length > 1 && path[length - 1] == '/')
        path[--length] = 0;
    return FileExists(path);
}

bool CFile::IsWritable(char const* name, unsigned mode)
{
    bool writable = false;
    // An archive that answers for the name decides, even if a loose file of that name exists; the
    // disk is asked only when none does. Unchanged names bypass the archives.
    if (UsingZipFile && !(mode & FILEMODE_NAME_UNCHANGED) && ArchiveTreeIsWritable(name, &writable))
        return writable;
    char path[FILE_PATH_MAX];
    return JoinToDataFolder(path, name, mode) && FileIsWritable(path);
}

bool CFile::IsNewer(char const* a, unsigned modeA, char const* b, unsigned modeB)
{
    char pathA[FILE_PATH_MAX], pathB[FILE_PATH_MAX];
    // False here may also mean that one of the paths could not be built; in either case the
    // archives are asked next, with the names as given.
    if (JoinToDataFolder(pathA, a, modeA) && JoinToDataFolder(pathB, b, modeB) && FileIsNewer(pathA, pathB))
        return true;
    return UsingZipFile && ArchiveTreeIsNewer(a, b);
}

bool CFile::IsFileInAnArchive(char const* name, unsigned mode)
{
    return ArchiveTreeIsFileInArchive(name, mode);
}
