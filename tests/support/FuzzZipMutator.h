// The fuzzers' archive mutator. A byte mutated anywhere in an archive nearly
// always breaks an offset, a length or a CRC-32, and the input then ends at
// the container's check; here a member (or a member of an archive it
// carries, "<set>.upd") is mutated and the container made whole again around
// it, so that most inputs reach the loaders of what the members hold. The
// archives are written as the system's writers write them (stored members,
// no extra fields).
#pragma once

#include "core/files/CRC32.h"
#include "core/files/CZipArchive.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

struct CFuzzZipMember
{
    std::string name;          // the stored name bytes
    std::vector<uint8_t> data; // the member's stored bytes
};

// The members the archive's central directory lists, with its end signature
// ("PK\5\6", or the engine's "QZ\5\6"). False when the bytes are not an
// archive whose directory and local headers lie within them.
inline bool ReadFuzzZip(uint8_t const* bytes, size_t size, std::vector<CFuzzZipMember>& members,
                        uint32_t& signature)
{
    members.clear();
    if (size < 22)
        return false;
    size_t end = size;
    for (size_t at = size - 22 + 1; at-- > 0 && size - at <= 22 + 0xFFFF;)
        if (ZipGet32(bytes + at) == ZIP_END_SIGNATURE || ZipGet32(bytes + at) == ZIP_END_SIGNATURE_QZ)
        {
            end = at;
            break;
        }
    if (end == size)
        return false;
    signature = ZipGet32(bytes + end);
    unsigned const count = ZipGet16(bytes + end + 10);
    size_t const dirSize = ZipGet32(bytes + end + 12), dirOffset = ZipGet32(bytes + end + 16);
    if (dirOffset > end || dirSize > end - dirOffset)
        return false;
    size_t const dirEnd = dirOffset + dirSize;
    size_t at = dirOffset;
    for (unsigned i = 0; i < count; ++i)
    {
        if (dirEnd - at < 46 || ZipGet32(bytes + at) != ZIP_CENTRAL_SIGNATURE)
            return false;
        size_t const nameLength = ZipGet16(bytes + at + 28);
        size_t const record = 46 + nameLength + ZipGet16(bytes + at + 30) + ZipGet16(bytes + at + 32);
        size_t const length = ZipGet32(bytes + at + 20), local = ZipGet32(bytes + at + 42);
        if (dirEnd - at < record || local > size || size - local < 30 ||
            ZipGet32(bytes + local) != ZIP_LOCAL_SIGNATURE)
            return false;
        size_t const data = local + 30 + ZipGet16(bytes + local + 26) + ZipGet16(bytes + local + 28);
        if (data > size || length > size - data)
            return false;
        CFuzzZipMember member;
        member.name.assign(reinterpret_cast<char const*>(bytes + at + 46), nameLength);
        member.data.assign(bytes + data, bytes + data + length);
        members.push_back(std::move(member));
        at += record;
    }
    return true;
}

// The archive of the members, every offset, length and CRC-32 right.
inline std::vector<uint8_t> WriteFuzzZip(std::vector<CFuzzZipMember> const& members, uint32_t signature)
{
    std::vector<unsigned char> out, directory;
    uint16_t const dosTime = 0, dosDate = 0x21; // 1 January 1980
    for (CFuzzZipMember const& member : members)
    {
        uint16_t const nameLength = uint16_t(std::min<size_t>(member.name.size(), 0xFFFF));
        uint32_t const crc = CalculateCRC32(member.data.data(), member.data.size());
        uint32_t const length = uint32_t(member.data.size());
        uint32_t const offset = uint32_t(out.size());
        AppendZipLocalHeader(out, 10, ZipNameEncodingFlag(member.name.data(), nameLength), dosTime, dosDate,
                             crc, length, member.name.data(), nameLength);
        out.insert(out.end(), member.data.begin(), member.data.end());
        AppendZipCentralRecord(directory, dosTime, dosDate, crc, length, offset, member.name.data(),
                               nameLength);
    }
    uint32_t const dirOffset = uint32_t(out.size());
    out.insert(out.end(), directory.begin(), directory.end());
    AppendZipEndRecord(out, signature, uint16_t(members.size()), uint32_t(directory.size()), dirOffset);
    return out;
}

// How bytes are mutated in place: size bytes at data into at most maxSize
// (libFuzzer's LLVMFuzzerMutate); returns the new size.
typedef size_t (*FuzzByteMutator)(uint8_t* data, size_t size, size_t maxSize);

// libFuzzer applies several mutations to each input, one after the other:
// what breaks a container is kept rare (one in 32 of each), so that most
// inputs keep every container whole.
unsigned const kFuzzZipOneIn = 32;

// One member of the archive at data mutated and the archive written whole
// again into out, within maxSize bytes: a member of an update set the
// archive carries ("<set>.upd", itself an archive) mostly, else the member's
// bytes; now and then a member's name, a member dropped, or a set's bytes as
// they stand. False when the bytes are no archive or there is no room.
inline bool MutateInsideFuzzZip(uint8_t const* data, size_t size, size_t maxSize, std::minstd_rand& random,
                                FuzzByteMutator mutate, bool carried, std::vector<uint8_t>& out)
{
    std::vector<CFuzzZipMember> members;
    uint32_t signature = 0;
    if (!ReadFuzzZip(data, size, members, signature) || members.empty())
        return false;
    size_t const room = maxSize > size ? maxSize - size : 0;
    size_t const chosen = random() % members.size();
    CFuzzZipMember& member = members[chosen];
    std::string const& name = member.name;
    bool const set = !carried && name.size() > 4 && name.compare(name.size() - 4, 4, ".upd") == 0;
    unsigned const how = random() % kFuzzZipOneIn;
    std::vector<uint8_t> inner;
    if (how == 0 && members.size() > 1)
        members.erase(members.begin() + long(chosen));
    else if (how == 1)
    {
        std::vector<uint8_t> bytes(name.begin(), name.end());
        bytes.resize(name.size() + 16);
        size_t const length = mutate(bytes.data(), name.size(), bytes.size());
        if (length > 0)
            member.name.assign(bytes.begin(), bytes.begin() + long(length));
    }
    else if (set && how != 2 &&
             MutateInsideFuzzZip(member.data.data(), member.data.size(), member.data.size() + room, random,
                                 mutate, true, inner))
        member.data = inner;
    else
    {
        size_t const length = member.data.size();
        if (length + room == 0)
            return false;
        member.data.resize(length + room);
        member.data.resize(mutate(member.data.data(), length, length + room));
    }
    out = WriteFuzzZip(members, signature);
    return out.size() <= maxSize;
}

// The custom mutator's work: mostly a member mutated inside an archive kept
// whole; rarely, or when the bytes are no archive, the bytes as they stand,
// so that the container's own checks are still explored.
inline size_t MutateFuzzZipKeepingItWhole(uint8_t* data, size_t size, size_t maxSize, unsigned seed,
                                          FuzzByteMutator mutate)
{
    std::minstd_rand random(seed);
    std::vector<uint8_t> out;
    if (random() % kFuzzZipOneIn != 0 && MutateInsideFuzzZip(data, size, maxSize, random, mutate, false, out))
    {
        std::copy(out.begin(), out.end(), data);
        return out.size();
    }
    return mutate(data, size, maxSize);
}
