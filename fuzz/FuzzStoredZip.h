// A reader of stored zip archives for the update fuzz targets' oracles, kept
// apart from the engine's archive reader so that what the engine takes is
// checked against the archive's own bytes: each member's name, the CRC-32
// its central record declares and its bytes (CRC-32 by zlib), found through
// the end record and the central directory as the format lays them out.
// Only what a downloaded package may be is read: stored members, an end
// record ("PK\5\6" or the engine's "QZ\5\6") at the end or before a comment,
// or failing that the records one after another from the start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>
#include <zlib.h>

struct CStoredZipMember
{
    std::string stored;     // the name bytes of the central record
    uint32_t declared = 0;  // the CRC-32 the central record declares
    uint32_t length = 0;    // the length the central record gives
    bool readable = true;   // the bytes hold its local header and data
    std::vector<uint8_t> data;

    bool MatchesItsCrc() const
    {
        uLong const crc = crc32(crc32(0L, Z_NULL, 0), data.empty() ? Z_NULL : data.data(), uInt(data.size()));
        return uint32_t(crc) == declared;
    }
    // A folder record: its name ends in '/' and it carries nothing.
    bool IsFolderRecord() const { return !stored.empty() && stored.back() == '/' && length == 0; }
};

inline uint32_t StoredZip16(uint8_t const* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}
inline uint32_t StoredZip32(uint8_t const* p)
{
    return StoredZip16(p) | StoredZip16(p + 2) << 16;
}

// The central directory of the archive: where it begins and how long it is,
// and how many records it holds (at most; 0xFFFFFFFF for as many as it
// holds). From the end record nearest the end whose directory lies before
// it and begins with a central record (a comment of up to 65,535 bytes may
// follow the record); with none, by a walk over the local headers from the
// start, each stepped over by its sizes, to the first central record.
inline bool FindStoredZipDirectory(uint8_t const* bytes, size_t size, size_t& offset, size_t& length,
                                   uint32_t& count)
{
    for (size_t at = size >= 22 ? size - 22 + 1 : 0; at-- > 0 && size - at <= 22 + 0xFFFF;)
    {
        uint32_t const signature = StoredZip32(bytes + at);
        if (signature != 0x06054B50u && signature != 0x06055A51u)
            continue;
        count = StoredZip16(bytes + at + 10);
        length = StoredZip32(bytes + at + 12);
        offset = StoredZip32(bytes + at + 16);
        if (offset > at || length > at - offset || uint64_t(count) * 46 > length)
            continue;
        if (count != 0 && StoredZip32(bytes + offset) != 0x02014B50u)
            continue;
        return true;
    }
    size_t at = 0;
    while (at <= size && size - at >= 30 && StoredZip32(bytes + at) == 0x04034B50u)
        at += 30 + StoredZip16(bytes + at + 26) + StoredZip16(bytes + at + 28) + size_t(StoredZip32(bytes + at + 18));
    if (at > size || size - at < 4 || StoredZip32(bytes + at) != 0x02014B50u)
        return false;
    offset = at;
    while (at <= size && size - at >= 46 && StoredZip32(bytes + at) == 0x02014B50u)
        at += 46 + StoredZip16(bytes + at + 28) + StoredZip16(bytes + at + 30) + StoredZip16(bytes + at + 32);
    if (at > size || size - at < 4 || (StoredZip32(bytes + at) != 0x06054B50u && StoredZip32(bytes + at) != 0x06055A51u))
        return false;
    length = at - offset;
    count = 0xFFFFFFFFu;
    return true;
}

// The members in the directory's order, up to its count or its end. False
// when the bytes are not an archive of stored members this reader can lay
// out: no directory found, a record that does not fit in it, a compressed
// or encrypted member. A member whose local header or data the bytes do
// not hold is listed without its data, as unreadable.
inline bool ReadStoredZip(uint8_t const* bytes, size_t size, std::vector<CStoredZipMember>& members)
{
    members.clear();
    size_t dirOffset = 0, dirSize = 0;
    uint32_t count = 0;
    if (!FindStoredZipDirectory(bytes, size, dirOffset, dirSize, count))
        return false;
    size_t const dirEnd = dirOffset + dirSize;
    size_t at = dirOffset;
    for (uint32_t i = 0; i < count && dirEnd - at >= 4; ++i)
    {
        uint32_t const signature = StoredZip32(bytes + at);
        if (signature == 0x06054B50u || signature == 0x06055A51u)
            break;
        if (dirEnd - at < 46 || signature != 0x02014B50u)
            return false;
        uint8_t const* record = bytes + at;
        size_t const nameLength = StoredZip16(record + 28);
        size_t const length = StoredZip32(record + 24);
        size_t const local = StoredZip32(record + 42);
        size_t const recordLength = 46 + nameLength + StoredZip16(record + 30) + StoredZip16(record + 32);
        // Encrypted (bits 0 and 6) or compressed members: no package may carry one.
        if ((StoredZip16(record + 8) & 0x41) != 0 || StoredZip16(record + 10) != 0 ||
            StoredZip32(record + 20) != length || dirEnd - at < recordLength)
            return false;
        CStoredZipMember member;
        member.stored.assign(reinterpret_cast<char const*>(record + 46), nameLength);
        member.declared = StoredZip32(record + 16);
        member.length = uint32_t(length);
        size_t const data = local <= size && size - local >= 30 && StoredZip32(bytes + local) == 0x04034B50u
                                ? local + 30 + StoredZip16(bytes + local + 26) + StoredZip16(bytes + local + 28)
                                : size + 1;
        member.readable = data <= size && length <= size - data;
        if (member.readable)
            member.data.assign(bytes + data, bytes + data + length);
        members.push_back(std::move(member));
        at += recordLength;
    }
    return true;
}

inline bool ReadStoredZip(std::string const& bytes, std::vector<CStoredZipMember>& members)
{
    return ReadStoredZip(reinterpret_cast<uint8_t const*>(bytes.data()), bytes.size(), members);
}

// The name an archive serves a member stored under, where "." and empty
// parts name nothing ("./a//b" is "a/b", a trailing '/' kept). False for a
// name no file can have inside the archive's folder: empty, longer than
// 1,023 bytes, holding a NUL, absolute ('/' or '\\' first), a drive ("C:"),
// or with a ".." part between either separator.
inline bool ServedZipMemberName(std::string const& stored, std::string& served)
{
    served.clear();
    if (stored.empty() || stored.size() > 1023 || stored.find('\0') != std::string::npos ||
        stored[0] == '/' || stored[0] == '\\')
        return false;
    if (stored.size() >= 2 && stored[1] == ':' &&
        ((stored[0] >= 'a' && stored[0] <= 'z') || (stored[0] >= 'A' && stored[0] <= 'Z')))
        return false;
    std::string piece, part;
    for (size_t i = 0; i <= stored.size(); ++i)
    {
        char const c = i < stored.size() ? stored[i] : '/';
        if (c != '/' && c != '\\')
        {
            piece.push_back(c);
            part.push_back(c);
            continue;
        }
        if (piece == "..")
            return false;
        piece.clear();
        if (c == '\\')
        {
            part.push_back(c);
            continue;
        }
        if (!part.empty() && part != ".")
            served += (served.empty() ? "" : "/") + part;
        part.clear();
    }
    if (served.empty())
        return false;
    if (stored.back() == '/')
        served.push_back('/');
    return true;
}

// A name as the engine's lookups compare names: ASCII letters in any case.
inline std::string FoldedZipName(std::string name)
{
    for (char& c : name)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return name;
}
