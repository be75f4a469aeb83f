// Compressed containers: one zlib block with a small header, read and written
// transparently by CFile (open-mode bit FILEMODE_COMPRESSED) and inside the
// image and sequence caches.
//
//   offset 0  u8   marker, always 1
//   offset 1  u32  packed length P: bytes of zlib data that follow
//   offset 5  u32  unpacked length N: bytes after unpacking
//   offset 9  P    zlib stream (header, deflate data, Adler-32)
#pragma once

#include <cstdint>
#include <vector>

class CFile;

class CZLibCompressor
{
public:
    // Largest packed or unpacked length a container may state: anything
    // larger is refused before a byte is allocated.
    static const uint32_t kMaxContainerLength = 256u * 1024 * 1024;

    enum EReadResult
    {
        READ_OK,            // a container was unpacked
        READ_NOT_CONTAINER, // the first byte is not 1 (the byte has been consumed)
        READ_DAMAGED,       // truncated, oversized, or does not unpack to exactly N bytes
        READ_NO_MEMORY,     // the system refused the room to unpack into: a failed call, noted as such
    };

    // Allocates (new[]) n * 101 / 100 + 12 bytes into *out and packs at the
    // level; the packed length, or 0 on failure (the block stays in *out). A
    // refused allocation is noted as a failed call.
    unsigned long Compress(unsigned char** out, unsigned char const* in, unsigned long n, unsigned level);
    // Allocates (new[]) n bytes into *out; true only when the data unpacks
    // cleanly to exactly n bytes. *out is null when the system refused the
    // allocation, which is noted as a failed call.
    bool Decompress(unsigned char** out, unsigned long n, unsigned char const* in, unsigned long p);
    // Writes the container at the file's position; false when packing or any
    // write failed (a failed packing still writes the header with P = 0).
    bool CompressAndWrite(CFile* file, unsigned char const* data, unsigned long n, unsigned level);
    // Reads one container at the file's position: the unpacked block (new[],
    // owned by the caller, N bytes in *n) or null.
    unsigned char* ReadAndDecompress(CFile* file, unsigned* n, EReadResult* result = nullptr);
    // The same container unpacked into room, a block the caller keeps from
    // call to call (grown as needed, never shrunk): the N bytes at the start
    // of room (N in *n), or null. Sources that allow it lend the packed bytes
    // in place.
    unsigned char const* ReadAndDecompressInto(CFile* file, std::vector<unsigned char>& room, unsigned* n,
                                               EReadResult* result = nullptr);

private:
    // Reads and checks a container's header and lends its packed bytes (in
    // place, or copied into copy); null as ReadAndDecompress refuses.
    static unsigned char const* ReadPacked(CFile* file, std::vector<unsigned char>& copy, uint32_t* packedLength,
                                           uint32_t* unpackedLength, EReadResult* result);
};
