// Byte sources: the one interface behind every open CFile. A disk file, a
// memory block, an archive member and an appended archive member are
// interchangeable behind it. CFileBuf itself is the disk source (a stdio stream).
#pragma once

#include "core/files/CReadAhead.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

class CJString;

// Open-mode bits of CFile::Open and CFileBuf::NewOpen (combined by OR).
enum : unsigned
{
    FILEMODE_CREATE = 0x1,           // with FILEMODE_WRITE: create or replace the file (see ProtectedOpen)
    FILEMODE_WRITE = 0x2,            // without FILEMODE_CREATE: update the existing file
    FILEMODE_READ = 0x4,             // read
    FILEMODE_OWN_HANDLE = 0x10,      // an archive member gets a handle of its own on its archive
    FILEMODE_NAME_UNCHANGED = 0x20,  // no data folder in front, archive tree not asked
    FILEMODE_ARCHIVES_ONLY = 0x40,   // never open a disk file
    FILEMODE_ABSOLUTE = 0x80,        // the name was recognised as absolute
    FILEMODE_MAKE_FOLDERS = 0x100,   // create missing folders when creating a file
    FILEMODE_INTO_MEMORY = 0x200,    // read the whole file into a memory source at open time
    FILEMODE_ARCHIVE_FILE = 0x400,   // carried for archive and font files
    FILEMODE_COMPRESSED = 0x800,     // compressed container: reads unpack, writes pack on Close
    FILEMODE_MAKE_WRITABLE = 0x1000, // with FILEMODE_WRITE: clear a read-only attribute first
    FILEMODE_LISTED_ONLY = 0x8000,   // archive lookup: only entries the last enumeration listed
};

// Identity names ("~CFileBuf 0x" + 8 hex digits) designate a live byte source.
extern char const* const pFileBufPrefixString;

class CFileBuf
{
public:
    CFileBuf();
    virtual ~CFileBuf();

    CFileBuf(CFileBuf const&) = delete;
    CFileBuf& operator=(CFileBuf const&) = delete;

    virtual bool IsBuffered() { return false; }
    virtual unsigned Write(void const* data, unsigned n);
    virtual unsigned Read(void* data, unsigned n);
    virtual bool SeekRelative(int delta);
    virtual bool SeekAbsolute(int position);
    virtual int GetPosition();
    // The source's length; where the system does not give it, 0 with the
    // failed call's error number in GetSystemError (which a caller asks).
    virtual unsigned GetLength() const;
    // The length of the disk file behind the source in 64 bits, for the
    // files that the 32-bit lengths and positions cannot address; 0 for a
    // source without a disk file, and where the system does not give it,
    // with its error number in GetSystemError.
    uint64_t GetDiskFileLength() const;
    virtual void SetLength(unsigned long n);
    // Releases the resource; false when buffered data could not be written or
    // a replacement file could not be put in place (nothing is lost silently).
    virtual bool Close();
    // Drops a replacement being written (the old file stays) and closes.
    virtual void DiscardReplacement();
    // Ends the writing: every byte written goes to the disk, so that the
    // Close after it has no data left to wait for (a replacement is then
    // only put in place). Nothing is written after it. False, with the
    // failed call's error number in GetSystemError, when the bytes cannot
    // all be put on disk. A source without a disk file has nothing to do.
    // With later, what follows the putting in place of a replacement and
    // need not be waited for (the folder synced, and the replaced file let
    // go, whose blocks the file system frees then) is handed to later by
    // the Close, for the finishing writer's thread to run, so that the
    // thread that puts the file in place never waits for the disk; without
    // it the Close does it all.
    using CLaterWork = std::function<void()>;
    virtual bool FinishWriting(std::function<void(CLaterWork)> later = nullptr);
    virtual bool GetCanDoVirtualRead() const { return false; }
    virtual unsigned char* VirtualRead(unsigned n);
    virtual unsigned char* DetachBuffer();
    // The chunked line reader of disk and archive sources (line ends in
    // CReadAhead.h). A disk source reads ahead in blocks and keeps serving
    // Read, Seek and GetPosition from the block, so the position is always
    // that of the next unread byte. Other sources read at their position and
    // are sought to just behind the line.
    virtual bool ReadLine(CJString* line);
    virtual bool ReadLine(char* buffer, unsigned size);
    // Bytes the chunked reader asks for at a time and the longest line it
    // reads (a longer line reads as the end). Tests and fuzzing make them small.
    void SetLineReadLimits(uint32_t blockSize, uint32_t maxLineLength)
    {
        m_ReadAhead.SetLimits(blockSize, maxLineLength);
    }

    bool IsOpen() const { return m_bOpen; }
    void SetOpen(bool open) { m_bOpen = open; }

    // Why the last read, write, seek or close of the source failed or came
    // short: the error number of the system call that failed, or 0 when
    // none did (the bytes ended, or a check of the source's own refused
    // the call). An interrupted call is tried again a few times first.
    int GetSystemError() const { return m_SystemError; }

    // Picks and opens a source for a name: archive tree and disk (see CFile::Open).
    static CFileBuf* NewOpen(char const* name, unsigned mode);
    // Opens the stdio stream of a disk source. A name below the data folder
    // is refused when it reaches outside it, or, for writing, when a
    // symbolic link stands on its way below the data folder. Creating
    // (FILEMODE_CREATE) writes where the name leads, as OpenOutputPlace
    // (os/AtomicFile.h) decides: a link is written through to its target; a
    // name leading to one of this process's descriptors open on a file
    // (/dev/stdout) is written through that descriptor at its offset; a pipe, terminal or
    // device is written straight (a pipe without a reader fails at once);
    // a folder is refused; only a regular file or a new name is replaced,
    // through a temporary beside it that Close renames over it.
    bool ProtectedOpen(char const* name, unsigned mode);

    // Identity names: the text that designates this source, and the lookup of
    // a live source that no CFile owns yet. Only registered sources resolve.
    std::string GetIdentityName() const;
    static CFileBuf* GetFileBufFromFileName(char const* name);
    static bool IsIdentityName(char const* name);
    // Frees the registry of live sources; only for the library's unload,
    // once no source is left.
    static void ReleaseSourceRegistry();

    // CRC-32 of the whole source; the position is left at the end.
    uint32_t CalculateCRC32();

    // Set while a CFile owns the source; an owned source is never handed out
    // again through its identity name.
    void SetOwned(bool owned) { m_bOwned = owned; }
    bool IsOwned() const { return m_bOwned; }
    uint32_t GetIdentity() const { return m_Identity; }

protected:
    FILE* m_pFile = nullptr; // the stdio stream; null when not open
    bool m_bOpen = false;    // the source holds an open resource
    CReadAhead m_ReadAhead;  // bytes the line reader read ahead
    mutable int m_SystemError = 0; // see GetSystemError; a length asked for keeps its own

private:
    // Puts the stream back at the position the read-ahead stands for.
    bool SettleReadAhead();
    // Whether a seek of the stream (fseek's result) succeeded; the error
    // is kept when not.
    bool Sought(int result);
    // Reads up to n bytes from the stream; fewer at its end, or when a read
    // fails (its error kept). A read a signal interrupts is asked for again
    // a few times.
    unsigned ReadStream(void* data, unsigned n);

    // Replacement writes go to a temporary file beside the target (the end
    // of the links at the name) and are renamed over it when the source
    // closes; straight writes have neither.
    std::string m_TempPath;   // the temporary file; empty for straight streams
    std::string m_TargetPath; // the file the temporary replaces
    bool m_bWriteFailed = false;
    int m_WriteError = 0;    // the error number of the write that failed, told by Close
    bool m_bOwned = false;   // a CFile owns this source
    uint32_t m_Identity = 0; // number of the source in the registry of live sources
    // While the disk line reader holds bytes ahead, the stream stands just
    // behind them and the position is m_AheadPosition.
    bool m_bReadingAhead = false;
    uint32_t m_AheadPosition = 0; // the position while reading ahead
};
