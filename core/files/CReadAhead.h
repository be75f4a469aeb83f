// The line readers' shared pieces: the scan for the first CR or LF, and the
// block of bytes that the chunked reader of disk and archive sources reads
// ahead from its source, so that a line costs a scan of memory instead of a
// read through the source.
//
// The chunked reader's line ends: CR LF, LF CR, CR and LF end a line; the
// three characters CR CR LF and CR LF LF end one line too; LF LF and CR CR
// are two line ends. The last line needs no line end.
#pragma once

#include <cstdint>
#include <memory>

class CJString;

// Offset of the first CR or LF among the n bytes at p; n when there is none.
uint32_t FindLineEnd(unsigned char const* p, uint32_t n);

// Makes the n bytes at p the text of a line, keeping the line's buffer when
// it is large enough. A NUL among the bytes ends the text, as in any CJString.
void SetLineText(CJString* line, unsigned char const* p, uint32_t n);

class CReadAhead
{
public:
    // Bytes asked of the source at a time, and the longest line read.
    static constexpr uint32_t kBlockSize = 16384;
    static constexpr uint32_t kMaxLineLength = 0x40000000;

    // Smaller values let tests and fuzzing reach the block edges and the
    // length limit with small inputs. Both are at least 1.
    void SetLimits(uint32_t blockSize, uint32_t maxLineLength);

    // Forgets the held bytes and holds none, starting at position.
    void Restart(uint32_t position);
    // Frees the block.
    void Release();

    // True when position lies among the held bytes or just behind them.
    bool Holds(uint32_t position) const
    {
        return m_pBlock && position >= m_Start && position - m_Start <= m_Length;
    }
    // Source offset just behind the held bytes.
    uint32_t End() const { return m_Start + m_Length; }

    // Copies up to n held bytes from position on and advances position;
    // returns the count (0 when position is not held).
    uint32_t Take(uint32_t& position, void* data, uint32_t n);

    // Reads the line at position: true with the line set and position behind
    // its line end; false at the end of the source or for a line longer than
    // the limit (the line is emptied and position stays). fill(offset, dst, n)
    // gives up to n bytes of the source at offset; fewer mean the source ends.
    // A firstRequest other than 0 asks for that many bytes first and twice as
    // many each time after, for sources whose held bytes do not outlive the call.
    template <class Fill> bool ReadLine(CJString* line, uint32_t& position, Fill&& fill, uint32_t firstRequest = 0);

private:
    enum ESplit
    {
        kLine,     // a whole line with its line end is held
        kEnd,      // nothing is left in the source
        kNeedMore, // the line or its line end may continue past the held bytes
        kTooLong,  // the line is longer than the limit
    };
    // Splits the line at the front of the n bytes at p (atEnd: the source ends
    // behind them) into its length and the bytes it consumes with its end.
    static ESplit Split(unsigned char const* p, uint32_t n, bool atEnd, uint32_t maxLineLength,
                        uint32_t& lineLength, uint32_t& consumed);
    // Makes room behind the held bytes, first moving the bytes from position
    // on to the front of the block, then growing it; false when the block
    // would pass the line limit or cannot be allocated.
    bool MakeRoom(uint32_t position);
    static void Refuse(CJString* line);

    std::unique_ptr<unsigned char[]> m_pBlock; // the held bytes; null until the first fill
    uint32_t m_Capacity = 0;                   // size of the block
    uint32_t m_Start = 0;                      // source offset of the first held byte
    uint32_t m_Length = 0;                     // bytes held
    bool m_bAtEnd = false;                     // the source ends behind the held bytes
    uint32_t m_BlockSize = kBlockSize;         // bytes asked of the source at a time
    uint32_t m_MaxLineLength = kMaxLineLength; // longest line read
};

template <class Fill>
bool CReadAhead::ReadLine(CJString* line, uint32_t& position, Fill&& fill, uint32_t firstRequest)
{
    if (!Holds(position))
        Restart(position);
    uint32_t request = firstRequest;
    for (;;)
    {
        uint32_t offset = m_pBlock ? position - m_Start : 0;
        uint32_t lineLength = 0;
        uint32_t consumed = 0;
        switch (Split(m_pBlock.get() + offset, m_Length - offset, m_bAtEnd, m_MaxLineLength, lineLength, consumed))
        {
        case kLine:
            SetLineText(line, m_pBlock.get() + offset, lineLength);
            position += consumed;
            return true;
        case kEnd:
        case kTooLong:
            Refuse(line);
            return false;
        case kNeedMore:
            break;
        }
        if (!MakeRoom(position))
        {
            Refuse(line);
            return false;
        }
        uint32_t want = m_Capacity - m_Length;
        if (request)
        {
            if (want > request)
                want = request;
            request = request > 0x7FFFFFFFu ? 0xFFFFFFFFu : request * 2;
        }
        uint32_t got = fill(End(), m_pBlock.get() + m_Length, want);
        if (got > want)
            got = want;
        m_Length += got;
        m_bAtEnd = got < want;
    }
}
