// The byte source that keeps a whole file in one growable memory block: whole
// file reads, unpacked compressed containers, data assembled in memory.
#pragma once

#include "core/files/CFileBuf.h"

class CFile;

class CMemFileBuf : public CFileBuf
{
public:
    CMemFileBuf();
    // Takes over a block of n bytes allocated with new[].
    CMemFileBuf(unsigned char* block, unsigned long n);
    ~CMemFileBuf() override;

    void Create(unsigned long n);

    bool IsBuffered() override { return true; }
    unsigned Write(void const* data, unsigned n) override;
    unsigned Read(void* data, unsigned n) override;
    bool SeekRelative(int delta) override;
    bool SeekAbsolute(int position) override;
    int GetPosition() override { return (int)m_Position; }
    unsigned GetLength() const override { return m_Length; }
    bool Close() override;
    bool GetCanDoVirtualRead() const override { return true; }
    // A pointer to n bytes in place at the position (which advances by n);
    // null when fewer than n bytes remain.
    unsigned char* VirtualRead(unsigned n) override;
    // VirtualRead for a count the caller knows is within the bytes left, as
    // an inline without the checks: readers that look at the bytes in place
    // first advance past them with it.
    unsigned char* VirtualReadInRange(unsigned n)
    {
        unsigned char* here = m_pBlock + m_Position;
        m_Position += n;
        return here;
    }
    unsigned char* DetachBuffer() override;
    bool ReadLine(CJString* line) override;
    using CFileBuf::ReadLine;

    void Zero() { m_Position = m_Length = 0; }
    bool IsTheSameAs(CMemFileBuf const* other) const;
    void Copy(CMemFileBuf const* other);

    unsigned GetCapacity() const { return m_Capacity; }
    unsigned char const* GetBlock() const { return m_pBlock; }

    static CMemFileBuf* CreateFromFile(CFile* file);
    static CMemFileBuf* CreateFromFile(char const* name, unsigned mode);

private:
    bool Expand(uint64_t need);

    uint32_t m_Position = 0;           // current offset
    uint32_t m_Length = 0;             // bytes of valid data
    uint32_t m_Capacity = 0;           // size of the block
    unsigned char* m_pBlock = nullptr; // the data; null when empty
    bool m_bOwnsBlock = false;         // the block is freed by this source
};
