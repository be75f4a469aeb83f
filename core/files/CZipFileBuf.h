// A member of a mounted zip archive as a byte source. Reads go straight to
// the archive file at the member's offset. A member opened for rewriting
// collects its new contents in memory; closing it rebuilds the archive.
#pragma once

#include "core/files/CFileBuf.h"

#include <vector>

class CFile;
class CZipArchive;
struct CFileEntry;

class CZipFileBuf : public CFileBuf
{
public:
    CZipFileBuf();
    ~CZipFileBuf() override;

    bool PrivateOpen(unsigned dataStart, CFileEntry* entry, CFile* archiveFile, char const* path,
                     CZipArchive* archive, unsigned mode);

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
    CFileEntry* m_pEntry = nullptr;       // the member's entry
    CFile* m_pArchiveFile = nullptr;      // archive file, shared or own
    CZipArchive* m_pArchive = nullptr;    // the archive
    unsigned m_Mode = 0;                  // open-mode bits
    bool m_bRewrite = false;              // new contents are collected for a rebuild
    bool m_bDiscard = false;              // the rebuild is dropped on close
    std::vector<unsigned char> m_NewData; // the rewritten member's contents
};
