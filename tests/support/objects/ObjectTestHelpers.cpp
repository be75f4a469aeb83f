/*
 * Turns objects into strings and back by running them through a CObjectStream over a memory file,
 * and compares such strings with golden files. The writers each open a stream on an empty memory
 * file, write the object and copy the bytes out; the readers do the reverse on a block made from
 * the string. Files pass through ReadWholeFile and WriteWholeFile, which keep the bytes exactly as
 * they are.
 */
#include "support/objects/ObjectTestHelpers.h"
#include "support/TempDir.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/files/CMemFileBuf.h"

namespace
{
std::string Contents(CMemFileBuf const* memory)
{
    return std::string(reinterpret_cast<char const*>(memory->GetBlock()), memory->GetLength());
}

CMemFileBuf* MemoryOf(std::string const& bytes)
{
    // The stream's source takes over this block, so it is a copy of the caller's bytes and not a
    // pointer into the string.
    unsigned char* block = new unsigned char[bytes.size() + 1];
    memcpy(block, bytes.data(), bytes.size());
    return new CMemFileBuf(block, bytes.size());
}
} // namespace

std::string WriteTextOf(CObject const* object)
{
    CMemFileBuf* memory = new CMemFileBuf();
    CObjectStream stream;
    stream.Open(memory, FILEMODE_CREATE | FILEMODE_WRITE, CObjectStream::kReferencesDisabled);
    object->WriteAscii(&stream, true);
    // The copy is made while the stream, which owns the memory file, is still alive.
    return Contents(memory);
}

std::string WriteBinOf(CObject const* object)
{
    CMemFileBuf* memory = new CMemFileBuf();
    CObjectStream stream;
    stream.Open(memory, FILEMODE_CREATE | FILEMODE_WRITE, CObjectStream::kReferencesDisabled);
    object->WriteBin(&stream);
    return Contents(memory);
}

std::string WriteXmlOf(CObject const* object)
{
    CMemFileBuf* memory = new CMemFileBuf();
    CObjectStream stream;
    stream.Open(memory, FILEMODE_CREATE | FILEMODE_WRITE, CObjectStream::kReferencesDisabled);
    object->WriteXML(&stream);
    return Contents(memory);
}

bool ReadTextInto(CObject* object, std::string const& text)
{
    CObjectStream stream;
    stream.Open(MemoryOf(text), FILEMODE_READ, CObjectStream::kReferencesDisabled);
    return object->ReadAscii(&stream);
}

bool ReadBinInto(CObject* object, std::string const& bytes)
{
    CObjectStream stream;
    stream.Open(MemoryOf(bytes), FILEMODE_READ, CObjectStream::kReferencesDisabled);
    return object->ReadBin(&stream);
}

// The function hides the class of the same name, so the static inside has to be declared with the
// word class in front.
std::string TempDir()
{
    // One folder for the whole test program, removed when it ends.
    static class TempDir s_Dir;
    return s_Dir.Path();
}

CObject* NewAndLoadText(std::string const& text)
{
    static int s_Counter = 0;
    // The counter gives load1.txt, load2.txt and so on, so one load does not overwrite the file of
    // another.
    std::string const path = TempDir() + "/load" + std::to_string(++s_Counter) + ".txt";
    WriteWholeFile(path, text);
    CJString const name(path.c_str());
    return CObject::NewAndLoad(&name, FILEMODE_NAME_UNCHANGED, false, nullptr);
}

std::string GoldenPath(char const* name)
{
    return std::string(NIMBREL_SOURCE_DIR) + "/tests/core/objects/data/" + name;
}

std::string ReadWholeFile(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    // A file that cannot be opened gives an empty string, just like an empty file; ExpectGolden
    // relies on this to notice a missing one.
    return buffer.str();
}

void WriteWholeFile(std::string const& path, std::string const& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void ExpectGolden(char const* name, std::string const& actual)
{
    std::string const path = GoldenPath(name);
    char const* update = getenv("NIMBREL_UPDATE_GOLDEN");
    // Only the first character counts. In this mode nothing is compared, so the test passes
    // whatever the text is.
    if (update && update[0] == '1')
    {
        WriteWholeFile(path, actual);
        return;
    }
    std::string const expected = ReadWholeFile(path);
    // ASSERT leaves this function only; the calling test goes on after the failure.
    ASSERT_FALSE(expected.empty()) << "missing golden file " << path;
    EXPECT_EQ(expected, actual) << "differs from " << path;
}
