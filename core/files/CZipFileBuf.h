// A member of a mounted zip archive as a byte source. Reads go straight to
// the archive file at the member's offset. A member opened for rewriting
// collects its new contents in memory; closing it rebuilds the archive.
#pragma once

#include "core/files/CFileBuf.h"

#include <cstdint>
#include <vector>

class CFile;
struct CFileEntry;

// What a member source asks of the archive it belongs to. The archive keeps
// the counts, the shared handle and the entries' state; the source knows an
// entry only as the archive's handle on it.
class CZipMemberHost
{
public:
    // Takes the member into use for reading: the archive file to read it
    // through (the shared handle, or a handle of the member's own), with the
    // offset and length of its data; null when the member cannot be read.
    virtual CFile* BeginMemberRead(CFileEntry* entry, bool ownHandle, uint32_t* dataStart,
                                   uint32_t* length) = 0;
    virtual void EndMemberRead(CFileEntry* entry, CFile* handle, bool ownHandle) = 0;
    // Takes the member into use for rewriting; ending it rebuilds the archive
    // with the new contents unless they are discarded.
    virtual void BeginMemberRewrite(CFileEntry* entry) = 0;
    virtual bool EndMemberRewrite(CFileEntry* entry, unsigned char const* data, uint32_t length,
                                  bool discard) = 0;

protected:
    ~CZipMemberHost() = default;
};

class CZipFileBuf : public CFileBuf
{
public:
    CZipFileBuf();
    ~CZipFileBuf() override;

    bool PrivateOpen(CFileEntry* entry, CZipMemberHost* archive, unsigned mode);

    unsigned Write(void const* data, unsigned n) override;
    unsigned Read(void* data, unsigned n) override;
    bool SeekRelative(int delta) override;
    bool SeekAbsolute(int position) override;
    int GetPosition() override;
    unsigned GetLength() const override;
    void SetLength(unsigned long n) override;
    bool Close() override;
    void DiscardReplacement() override;
    // A member that is read never changes, so the bytes read ahead serve
    // every later line; a member being rewritten reads as any other source.
    bool ReadLine(CJString* line) override;
    using CFileBuf::ReadLine;

private:
    // Up to n bytes of the member at offset.
    unsigned ReadAt(uint32_t offset, void* data, unsigned n);

    bool m_bOwnHandle = false;            // the member has its own CFile on the archive
    uint32_t m_Position = 0;              // position inside the member
    uint32_t m_DataStart = 0;             // offset of the member data in the archive file
    uint32_t m_Length = 0;                // length of the member data as read
    CFileEntry* m_pEntry = nullptr;       // the member's entry; null while closed
    CFile* m_pArchiveFile = nullptr;      // archive file, shared or own
    CZipMemberHost* m_pArchive = nullptr; // the archive
    unsigned m_Mode = 0;                  // open-mode bits
    bool m_bRewrite = false;              // new contents are collected for a rebuild
    bool m_bDiscard = false;              // the rebuild is dropped on close
    std::vector<unsigned char> m_NewData; // the rewritten member's contents
};
