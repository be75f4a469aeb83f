// Both line readers over arbitrary bytes: the chunked reader of disk and
// archive sources (run here over a memory source) and the memory reader.
// Every line read holds no CR or LF, each read makes progress, and the
// reader stops at the end.
#include "core/files/CFileBuf.h"
#include "core/files/CMemFileBuf.h"
#include "core/text/CJString.h"

#include <cstdlib>
#include <cstring>

namespace
{
void ReadAll(CMemFileBuf& source, bool chunked, size_t size)
{
    source.SeekAbsolute(0);
    CJString line;
    size_t lines = 0;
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
        if (++lines > size)
            abort();
    }
    if ((size_t)source.GetPosition() != size)
        abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    CMemFileBuf source;
    source.Write(data, (unsigned)size);
    ReadAll(source, true, size);
    ReadAll(source, false, size);
    return 0;
}
