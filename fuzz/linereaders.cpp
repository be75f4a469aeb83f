// Both line readers over arbitrary bytes: the chunked reader of disk and
// archive sources, run over a stdio stream of the bytes (reading ahead) and
// over a memory source (reading afresh at each line), and the memory reader.
// The first two bytes pick a small block size and line limit so that block
// edges and the limit are reached. Every line read holds no CR or LF, each
// read makes progress, the reader stops at the end, and the two runs of the
// chunked reader agree line by line and position by position, also with a
// run that holds all the bytes at once.
#include "core/files/CFileBuf.h"
#include "core/files/CMemFileBuf.h"
#include "core/text/CJString.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// A disk source over a stream that the harness made.
class CStreamSource : public CFileBuf
{
public:
    explicit CStreamSource(FILE* stream)
    {
        m_pFile = stream;
        m_bOpen = stream != nullptr;
    }
};

struct Run
{
    std::vector<std::string> lines;
    std::vector<int> ends;
};

Run ReadAll(CFileBuf& source, bool chunked, size_t size)
{
    Run run;
    CJString line;
    for (;;)
    {
        int before = source.GetPosition();
        bool ok = chunked ? source.CFileBuf::ReadLine(&line) : source.ReadLine(&line);
        if (!ok)
            break;
        int after = source.GetPosition();
        if (after <= before || (size_t)after > size)
            abort();
        char const* text = line.GetCharPtr();
        if (strchr(text, '\r') || strchr(text, '\n'))
            abort();
        if (run.lines.size() > size)
            abort();
        run.lines.push_back(text);
        run.ends.push_back(after);
    }
    return run;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    if (size < 2)
        return 0;
    uint32_t block = 1 + data[0] % 32;
    uint32_t maxLine = 1 + data[1];
    data += 2;
    size -= 2;

    CMemFileBuf memory;
    memory.Write(data, (unsigned)size);
    memory.SetLineReadLimits(block, maxLine);
    memory.SeekAbsolute(0);
    Run fresh = ReadAll(memory, true, size);
    memory.SeekAbsolute(0);
    Run inMemory = ReadAll(memory, false, size);
    if (inMemory.ends.empty() ? size != 0 : (size_t)inMemory.ends.back() != size)
        abort();

    // Holding all the bytes at once gives the same lines as the small blocks.
    memory.SetLineReadLimits((uint32_t)size + 1, maxLine);
    memory.SeekAbsolute(0);
    Run whole = ReadAll(memory, true, size);
    if (whole.lines != fresh.lines || whole.ends != fresh.ends)
        abort();

    // The line limit may stop the chunked reader early; without it, it ends
    // at the end.
    if (maxLine > size && (fresh.ends.empty() ? size != 0 : (size_t)fresh.ends.back() != size))
        abort();

    if (size == 0)
        return 0;
    std::vector<uint8_t> bytes(data, data + size);
    FILE* stream = fmemopen(bytes.data(), bytes.size(), "rb");
    if (!stream)
        return 0;
    CStreamSource disk(stream);
    disk.SetLineReadLimits(block, maxLine);
    Run ahead = ReadAll(disk, true, size);
    if (ahead.lines != fresh.lines || ahead.ends != fresh.ends)
        abort();
    // After the lines, the stream reads on from the position the reader gave.
    int position = disk.GetPosition();
    uint8_t next = 0;
    unsigned got = disk.Read(&next, 1);
    if ((size_t)position < size ? got != 1 || next != data[position] : got != 0)
        abort();
    return 0;
}
