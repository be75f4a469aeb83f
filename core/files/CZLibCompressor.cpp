#include "core/files/CZLibCompressor.h"

#include "core/files/CFile.h"
#include "core/files/FailedSystemCall.h"

#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <new>

namespace
{

// Room the system would not give is its failure, never what the data holds.
void NoteRefusedAllocation()
{
    NoteFailedSystemCall("an allocation", ENOMEM);
}

} // namespace

unsigned long CZLibCompressor::Compress(unsigned char** out, unsigned char const* in, unsigned long n,
                                        unsigned level)
{
    // Room for incompressible data: n * 101 / 100 + 12 bytes (computed wide,
    // and never below what zlib itself asks for).
    uint64_t room = (uint64_t)n * 101 / 100 + 12;
    uint64_t bound = compressBound((uLong)n);
    if (room < bound)
        room = bound;
    *out = new (std::nothrow) unsigned char[room];
    if (!*out)
    {
        NoteRefusedAllocation();
        return 0;
    }
    uLongf packed = (uLongf)room;
    if (compress2(*out, &packed, in ? in : (unsigned char const*)"", (uLong)n, (int)level) != Z_OK)
        return 0;
    return packed;
}

bool CZLibCompressor::Decompress(unsigned char** out, unsigned long n, unsigned char const* in,
                                 unsigned long p)
{
    // One extra byte of room shows data that would unpack to more than n.
    *out = new (std::nothrow) unsigned char[n + 1];
    if (!*out)
    {
        NoteRefusedAllocation();
        return false;
    }
    uLongf unpacked = (uLongf)(n + 1);
    int status = uncompress(*out, &unpacked, in, (uLong)p);
    return status == Z_OK && unpacked == n;
}

bool CZLibCompressor::CompressAndWrite(CFile* file, unsigned char const* data, unsigned long n,
                                       unsigned level)
{
    unsigned char* packed = nullptr;
    unsigned long packedLength = Compress(&packed, data, n, level);
    unsigned char header[9];
    uint32_t p = (uint32_t)packedLength, length = (uint32_t)n;
    header[0] = 1;
    memcpy(header + 1, &p, 4);
    memcpy(header + 5, &length, 4);
    bool ok = file->Write(header, 9) == 9;
    if (packedLength)
        ok = file->Write(packed, p) == p && ok;
    delete[] packed;
    return packedLength != 0 && ok;
}

unsigned char const* CZLibCompressor::ReadPacked(CFile* file, std::vector<unsigned char>& copy,
                                                  uint32_t* packedLength, uint32_t* unpackedLength,
                                                  EReadResult* result)
{
    *result = READ_NOT_CONTAINER;
    unsigned char marker = 0;
    if (file->Read(&marker, 1) != 1 || marker != 1)
        return nullptr;
    *result = READ_DAMAGED;
    unsigned p, u;
    if (!file->ReadUint(p) || !file->ReadUint(u))
        return nullptr;
    // Lengths are checked against the limit and the bytes present before
    // anything is allocated.
    if (p > kMaxContainerLength || u > kMaxContainerLength || p > file->GetBytesLeft())
        return nullptr;
    // Deflate cannot expand data by more than about 1032 to 1, so a larger
    // stated length is a lie that would only waste the allocation.
    if ((uint64_t)u > (uint64_t)p * 1032 + 64)
        return nullptr;
    *packedLength = p;
    *unpackedLength = u;
    if (p && file->GetCanDoVirtualRead())
        if (unsigned char const* inPlace = file->VirtualRead(p))
            return inPlace;
    copy.resize(p ? p : 1);
    if (file->Read(copy.data(), p) != p)
        return nullptr;
    return copy.data();
}

unsigned char* CZLibCompressor::ReadAndDecompress(CFile* file, unsigned* n, EReadResult* result)
{
    EReadResult ignored;
    if (!result)
        result = &ignored;
    std::vector<unsigned char> copy;
    uint32_t packedLength = 0, unpackedLength = 0;
    unsigned char const* packed = ReadPacked(file, copy, &packedLength, &unpackedLength, result);
    if (!packed)
        return nullptr;
    unsigned char* block = nullptr;
    if (!Decompress(&block, unpackedLength, packed, packedLength))
    {
        if (!block)
            *result = READ_NO_MEMORY;
        delete[] block;
        return nullptr;
    }
    if (n)
        *n = unpackedLength;
    *result = READ_OK;
    return block;
}

unsigned char const* CZLibCompressor::ReadAndDecompressInto(CFile* file, std::vector<unsigned char>& room,
                                                            unsigned* n, EReadResult* result)
{
    EReadResult ignored;
    if (!result)
        result = &ignored;
    std::vector<unsigned char> copy;
    uint32_t packedLength = 0, unpackedLength = 0;
    unsigned char const* packed = ReadPacked(file, copy, &packedLength, &unpackedLength, result);
    if (!packed)
        return nullptr;
    // One byte more than N shows data that would unpack to more. The room
    // is made anew rather than grown, so its old bytes are never copied.
    if (room.size() < size_t(unpackedLength) + 1)
    {
        room.clear();
        room.shrink_to_fit();
        try
        {
            room.resize(size_t(unpackedLength) + 1);
        }
        catch (std::bad_alloc const&)
        {
            NoteRefusedAllocation();
            *result = READ_NO_MEMORY;
            return nullptr;
        }
    }
    uLongf unpacked = uLongf(unpackedLength) + 1;
    if (uncompress(room.data(), &unpacked, packed, uLong(packedLength)) != Z_OK || unpacked != unpackedLength)
        return nullptr;
    if (n)
        *n = unpackedLength;
    *result = READ_OK;
    return room.data();
}
