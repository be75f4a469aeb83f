// Compressed-container reader over arbitrary bytes: a container either
// unpacks to exactly its stated length or is refused; plain data is not a
// container. An unpacked container must pack and unpack back to itself.
#include "core/files/CFile.h"
#include "core/files/CMemFileBuf.h"
#include "core/files/CZLibCompressor.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    CMemFileBuf* source = new CMemFileBuf;
    source->Write(data, (unsigned)size);
    source->SeekAbsolute(0);
    CFile file;
    file.Open(source, FILEMODE_READ);

    CZLibCompressor compressor;
    unsigned n = 0;
    CZLibCompressor::EReadResult result;
    unsigned char* block = compressor.ReadAndDecompress(&file, &n, &result);
    if (result == CZLibCompressor::READ_NOT_CONTAINER && (size == 0 || data[0] != 1))
    {
        if (block)
            abort();
        return 0;
    }
    if (result != CZLibCompressor::READ_OK)
    {
        if (block)
            abort();
        return 0;
    }
    if (n > CZLibCompressor::kMaxContainerLength)
        abort();

    CFile again;
    again.Open(new CMemFileBuf, FILEMODE_READ | FILEMODE_WRITE);
    if (!compressor.CompressAndWrite(&again, block, n, 6))
        abort();
    again.SeekAbsolute(0);
    unsigned m = 0;
    unsigned char* back = compressor.ReadAndDecompress(&again, &m);
    if (!back || m != n || (n && memcmp(back, block, n) != 0))
        abort();
    delete[] back;
    delete[] block;
    return 0;
}
