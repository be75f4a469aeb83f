// Shared pieces of the file-layer tests: a temporary data folder that the
// global data folder points at for the test's lifetime.
#pragma once

#include "core/files/CFile.h"
#include "support/TempDir.h"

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
