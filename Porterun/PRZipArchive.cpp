// The member reader is the launcher's own: it reads the central directory of a
// zip archive and serves stored (and deflated) members, checking every size
// and offset against the file before use.
#include "Porterun/PRZipArchive.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <strings.h>

namespace
{

uint16_t Get16(const uint8_t* p)
{
    return uint16_t(p[0] | (p[1] << 8));
}
uint32_t Get32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

struct FileCloser
{
    void operator()(FILE* f) const
    {
        if (f)
            std::fclose(f);
    }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

bool ReadAt(FILE* f, uint64_t offset, void* out, size_t n)
{
    if (offset > uint64_t(INT64_MAX) || fseeko(f, off_t(offset), SEEK_SET) != 0)
        return false;
    return std::fread(out, 1, n, f) == n;
}

const uint32_t kMaxMemberSize = 64u << 20; // the launcher reads pictures only

} // namespace

PRZipArchive::PRZipArchive(const std::string& resourcesPath) : m_Resources(resourcesPath) {}
PRZipArchive::~PRZipArchive() = default;

bool PRZipArchive::OpenArchive(const char* name)
{
    if (!m_Opened && name)
        m_Opened = ReadDirectory(m_Resources + name);
    return m_Opened;
}

bool PRZipArchive::ReadDirectory(const std::string& path)
{
    m_Entries.clear();
    FilePtr f(std::fopen(path.c_str(), "rb"));
    if (!f || fseeko(f.get(), 0, SEEK_END) != 0)
        return false;
    off_t length = ftello(f.get());
    if (length < 22 || length > off_t(0xFFFFFFFFu))
        return false;
    // The end record lies in the last 22 bytes plus a comment of up to 65,535.
    size_t tail = size_t(std::min<off_t>(length, 22 + 65535));
    std::vector<uint8_t> buf(tail);
    if (!ReadAt(f.get(), uint64_t(length) - tail, buf.data(), tail))
        return false;
    long eocd = -1;
    for (long i = long(tail) - 22; i >= 0; --i)
        if (Get32(&buf[size_t(i)]) == 0x06054b50)
        {
            eocd = i;
            break;
        }
    if (eocd < 0)
        return false;
    const uint8_t* e = &buf[size_t(eocd)];
    uint16_t count = Get16(e + 10);
    uint32_t dirSize = Get32(e + 12), dirOffset = Get32(e + 16);
    if (uint64_t(dirOffset) + dirSize > uint64_t(length) || dirSize > (16u << 20))
        return false;
    std::vector<uint8_t> dir(dirSize);
    if (dirSize && !ReadAt(f.get(), dirOffset, dir.data(), dirSize))
        return false;
    size_t at = 0;
    for (uint16_t i = 0; i < count; ++i)
    {
        if (at + 46 > dir.size() || Get32(&dir[at]) != 0x02014b50)
            return false;
        const uint8_t* c = &dir[at];
        Entry entry;
        entry.method = Get16(c + 10);
        entry.packedSize = Get32(c + 20);
        entry.size = Get32(c + 24);
        uint16_t nameLen = Get16(c + 28), extraLen = Get16(c + 30), commentLen = Get16(c + 32);
        entry.localOffset = Get32(c + 42);
        if (at + 46 + size_t(nameLen) + extraLen + commentLen > dir.size())
            return false;
        entry.name.assign(reinterpret_cast<const char*>(c + 46), nameLen);
        at += 46 + size_t(nameLen) + extraLen + commentLen;
        m_Entries.push_back(entry);
    }
    m_Path = path;
    return true;
}

bool PRZipArchive::CreateDataBufferFromAFileWithinArchive(const char* archive, const char* member,
                                                          uint8_t** buffer, uint32_t* size)
{
    if (!buffer || !size || !member || !OpenArchive(archive))
        return false;
    *buffer = nullptr;
    *size = 0;
    const Entry* found = nullptr;
    for (const Entry& e : m_Entries)
        if (strcasecmp(e.name.c_str(), member) == 0)
        {
            found = &e;
            break;
        }
    if (!found || found->size > kMaxMemberSize || found->packedSize > kMaxMemberSize ||
        (found->method != 0 && found->method != 8) ||
        (found->method == 0 && found->size != found->packedSize))
        return false;
    FilePtr f(std::fopen(m_Path.c_str(), "rb"));
    uint8_t local[30];
    if (!f || !ReadAt(f.get(), found->localOffset, local, sizeof local) || Get32(local) != 0x04034b50)
        return false;
    uint64_t dataAt = uint64_t(found->localOffset) + 30 + Get16(local + 26) + Get16(local + 28);
    std::vector<uint8_t> packed(found->packedSize);
    if (found->packedSize && !ReadAt(f.get(), dataAt, packed.data(), packed.size()))
        return false;
    std::unique_ptr<uint8_t[]> out(new uint8_t[found->size ? found->size : 1]);
    if (found->method == 0)
        std::memcpy(out.get(), packed.data(), packed.size());
    else
    {
        z_stream z;
        std::memset(&z, 0, sizeof z);
        if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
            return false;
        z.next_in = packed.data();
        z.avail_in = uInt(packed.size());
        z.next_out = out.get();
        z.avail_out = uInt(found->size);
        int rc = inflate(&z, Z_FINISH);
        bool ok = rc == Z_STREAM_END && z.total_out == found->size;
        inflateEnd(&z);
        if (!ok)
            return false;
    }
    if (crc32(0, out.get(), uInt(found->size)) != Get32(local + 14) && (Get16(local + 6) & 8) == 0)
        return false;
    *buffer = out.release();
    *size = found->size;
    return true;
}
