// Shared pieces of the file-layer tests: a temporary data folder that the
// global data folder points at for the test's lifetime.
#pragma once

#include "core/files/CFile.h"
#include "core/files/CFileBuf.h"
#include "support/TempDir.h"

#include <cstdio>
#include <cstring>
#include <string>

class DataFolder : public TempDir
{
public:
    DataFolder()
    {
        strcpy(m_Saved, pDataDir);
        strcpy(pDataDir, Path().c_str());
    }
    ~DataFolder() { strcpy(pDataDir, m_Saved); }

private:
    char m_Saved[sizeof pDataDir];
};

inline std::string Bytes(std::initializer_list<int> bytes)
{
    std::string text;
    for (int b : bytes)
        text += (char)b;
    return text;
}

// A disk source on the reading end of a pipe: no name opens one (only a
// regular file is opened by name), yet its reads are those of any stream.
class PipeSource : public CFileBuf
{
public:
    explicit PipeSource(int fd)
    {
        m_pFile = fdopen(fd, "rb");
        SetOpen(m_pFile != nullptr);
    }
};
