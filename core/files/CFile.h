// CFile: the one file handle of the engine. It owns one exchangeable byte
// source (CFileBuf) chosen at open time, and adds text lines with tab
// indenting and "\r\n" ends, 4-byte binary values, copy and compare.
#pragma once

#include "core/files/CFileBuf.h"

#include <cstdint>
#include <functional>
#include <string>

class CJString;
class CEnumerateFilesCallback;
class CFileEnumInputs;

// The data folder (set by CFile::SetDataPath) that relative names are joined
// to, and whether archives are mounted in the archive tree.
extern char pDataDir[1024];
extern bool UsingZipFile;

// The disk path of a name: the name itself with FILEMODE_NAME_UNCHANGED,
// otherwise the data folder joined with it. False when the path does not fit
// the 1024-byte buffer at out.
bool JoinToDataFolder(char* out, char const* name, unsigned mode);

class CFile
{
public:
    // Options of SetDataPath: 0 mounts the data set and its patch archives,
    // 2 the data set only, anything else nothing.
    typedef unsigned CUseDatFileOption;
    // 0: mount every zip archive found under the data folder.
    typedef unsigned CEnumerateAndUseZipFilesOption;

    CFile();
    virtual ~CFile();
    // Closes the source; false when the data could not be written in full
    // (a compressed container that could not be packed, a replacement file
    // that could not be put in place).
    virtual bool Close();
    // Closes without putting new contents in place: a replacement file or a
    // compressed container being written is dropped, the old file stays
    // (bytes already written straight into a pipe, a device or an open
    // descriptor stay written).
    void Discard();

    CFile(CFile const&) = delete;
    CFile& operator=(CFile const&) = delete;
    // Exchanges what the two files are open on, with everything that goes
    // with it (mode, name, counters, error): so a file can be handed to
    // another owner and back without being closed.
    void Swap(CFile& other);

    // Opens a name (FILEMODE_* bits, CFileBuf.h). Created with
    // FILEMODE_CREATE, a file is written where its name leads (see
    // CFileBuf::ProtectedOpen): a regular file or a new name is replaced
    // whole on Close, anything else is written straight.
    bool Open(char const* name, unsigned mode);
    bool Open(CFileBuf* source, unsigned mode);
    bool IsOpen() const { return m_pSource != nullptr; }
    CFileBuf* GetSource() const { return m_pSource; }
    unsigned GetMode() const { return m_Mode; }

    unsigned Read(void* data, unsigned n);
    unsigned Write(void const* data, unsigned n);
    // Why the last call that failed or came short failed: the error number
    // of the system call behind it, or 0 when none failed (the bytes ended,
    // or a check refused the name or the bytes). While the file is open,
    // the source's (see CFileBuf::GetSystemError); once closed, that of
    // the open or close that failed last.
    int GetSystemError() const;
    bool SeekAbsolute(int position);
    bool SeekRelative(int delta);
    int GetPosition();
    unsigned GetLength() const;
    void SetLength(unsigned long n);
    // Bytes between the position and the end (0 when closed).
    unsigned GetBytesLeft();
    bool GetCanDoVirtualRead() const;
    // A pointer to n bytes in place (memory sources only); null otherwise and
    // when fewer than n bytes are left.
    unsigned char* VirtualRead(unsigned n);
    unsigned char* DetachBuffer();

    CJString GetFileName() const;
    char const* GetFileNameCharPtr() const { return m_FileName.c_str(); }

    // Text lines.
    bool ReadLine(CJString* line);
    bool ReadLineSkippingBlankLines(CJString* line);
    bool ReadLineIntoFixedSizeBuffer(char* dst, unsigned size);
    void Write(char c);
    void WriteString(char const* text);
    void WriteString(CJString const& text);
    void WriteLine(char const* text);
    void WriteLine(CJString const& text);
    void Indent();
    void Exdent();
    void DisableIndenting() { m_bIndenting = false; }
    void SetIndentingEnabled(bool enabled) { m_bIndenting = enabled; }
    bool GetIndentingEnabled() const { return m_bIndenting; }
    unsigned GetIndentLevel() const { return m_IndentLevel; }

    // Binary values: 4-byte little-endian integers (long is 32 bits in
    // stored files), IEEE single floats, 1-byte booleans and bytes.
    bool WriteInt(int value);
    CFile& operator<<(int value);
    CFile& operator<<(unsigned int value);
    CFile& operator<<(long value);
    CFile& operator<<(unsigned long value);
    CFile& operator<<(float value);
    CFile& operator<<(bool value);
    CFile& operator<<(unsigned char value);
    // u32 length, then the characters without terminator.
    CFile& operator<<(char const* text);

    bool ReadInt(int& value);
    bool ReadUint(unsigned& value);
    CFile& operator>>(int& value);
    CFile& operator>>(unsigned int& value);
    CFile& operator>>(long& value);
    CFile& operator>>(unsigned long& value);
    CFile& operator>>(float& value);
    CFile& operator>>(bool& value);
    CFile& operator>>(unsigned char& value);

    // A binary string read into a buffer of known capacity.
    struct CStringBuffer
    {
        char* text;        // destination
        unsigned capacity; // bytes available, terminator included
    };
    // Reads the u32 length n and, when n bytes remain and n + 1 fit, the text
    // (terminated). Otherwise the destination is untouched, errno is ERANGE and
    // the result is false; a text too long for the buffer is skipped.
    bool ReadStringBin(char* dst, unsigned capacity);
    CFile& operator>>(CStringBuffer dst);
    template <unsigned N> CFile& operator>>(char (&dst)[N])
    {
        ReadStringBin(dst, N);
        return *this;
    }
    // Frees *p (delete[]) and reads a binary string into a new[] block.
    // False when closed, when the length exceeds the bytes left or on a short
    // read (*p is then null).
    bool ReadDynamicStringBin(char** p);

    // Copy and compare. A copy goes in pieces of 512 KB; progress, when
    // given, is told the part copied before each piece and 1 at the end,
    // and stops the copy by answering false (a copy to a name is then not
    // put in place).
    typedef std::function<bool(float)> CCopyProgress;
    // Where a copy that did not end with every byte copied stopped, and the
    // error number of the system call that failed there (0 when none did).
    struct CCopyFailure
    {
        enum EWhere
        {
            None,    // the copy did not fail
            Stopped, // progress answered false
            Source,  // the source could not be read, or gave fewer bytes than its length
            Target   // the target could not be opened, written or put in place
        };
        EWhere where = None;
        int error = 0;
    };
    bool CopyTo(CFile* dest, CCopyProgress const& progress = nullptr, CCopyFailure* failure = nullptr);
    bool CopyTo(char const* name, unsigned mode, CCopyProgress const& progress = nullptr,
                CCopyFailure* failure = nullptr);
    bool Copy(char const* src, unsigned srcMode, char const* dst, unsigned dstMode,
              CCopyProgress const& progress = nullptr);
    bool FilesContentsAreIdentical(CFile* other);
    bool MoveBytesWithinFile(unsigned long dest, unsigned long src, unsigned long count);

    // Counters.
    unsigned GetNumSmallReads() const { return m_NumSmallReads; }
    unsigned GetVirtualReadBytes() const { return m_VirtualReadBytes; }
    unsigned GetLineCount() const { return m_LineCount; }

    // Whether a regular file can be opened by the name. When not, *error
    // (when given) is 0 where the system answered that nothing is there by
    // the name (or something other than a regular file is), and otherwise
    // the error number of the call that failed: a file that cannot be
    // opened is no missing file.
    static bool Exists(char const* name, unsigned mode, int* error = nullptr);
    static bool Delete(char const* name, unsigned mode);
    static char const* GetCacheFolderName() { return "Cache"; }

    // Data-folder queries (names joined to the data folder unless the mode
    // has FILEMODE_NAME_UNCHANGED).
    static bool FolderExists(char const* name, unsigned mode);
    static bool IsWritable(char const* name, unsigned mode);
    static bool IsNewer(char const* a, unsigned modeA, char const* b, unsigned modeB);
    static bool IsNewer(char const* a, char const* b) { return IsNewer(a, 0, b, 0); }
    static bool IsFileInAnArchive(char const* name, unsigned mode);

    // Enumeration of the disk and the mounted archives.
    static unsigned EnumerateFiles(CEnumerateFilesCallback* callback, CFileEnumInputs* inputs, unsigned mode);
    static unsigned RoughCountFiles(CFileEnumInputs* inputs, unsigned mode);
    static unsigned EnumerateFiles(CFileEnumInputs* inputs, char* names, unsigned long* sizes,
                                   unsigned slotSize, unsigned maxCount, unsigned mode);

    // Fixes the data folder and mounts the data set, its patches and
    // optionally every zip archive below the data folder. False, with the
    // reason in why (when given), where the data cannot be had whole: a
    // listing the system failed, a patch name too long for its table, a zip
    // archive that does not open, or data sets mounted already.
    static bool SetDataPath(char const* path, CUseDatFileOption datOption,
                            CEnumerateAndUseZipFilesOption zipOption, std::string* why = nullptr);

    static unsigned m_CurNumFilesOpen; // source-backed files currently open
    static unsigned m_MaxNumFilesOpen; // highest value of the former

private:
    void CountSmallRead(unsigned n)
    {
        if (n < 2000)
            ++m_NumSmallReads;
    }
    bool OpenSource(CFileBuf* source, unsigned mode);
    bool OpenNamed(char const* name, unsigned mode);
    void WriteIndent();

    CFileBuf* m_pSource = nullptr;   // the open byte source, owned; null when closed
    unsigned m_IndentLevel = 0;      // tabs that start each new text line
    bool m_bIndenting = true;        // Indent/Exdent and line-end tabs are active
    unsigned m_Mode = 0;             // open-mode bits of the last open
    unsigned m_NumSmallReads = 0;    // reads of fewer than 2000 bytes since the last open
    unsigned m_VirtualReadBytes = 0; // bytes skipped through VirtualRead since the last open
    std::string m_FileName;          // name given to the last named open
    std::string m_ContainerTarget;   // compressed write: the name Close packs into
    unsigned m_LineCount = 0;        // lines read or written since the last named open
    int m_SystemError = 0;           // while closed: see GetSystemError
};
