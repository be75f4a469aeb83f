// Arbitrary bytes as a binary object: the first byte picks the class of the
// test family, the rest is its binary form. An object that reads must write
// again. The engine's fatal reports (an unknown class name) are a normal
// outcome here.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "core/files/CMemFileBuf.h"
#include "core/objects/CObject.h"
#include "os/FatalReport.h"
#include "support/objects/TestFamily.h"
#include "FuzzFatalHook.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    SetFatalReportHookForTesting(&ThrowInsteadOfExiting);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    if (size < 1)
        return 0;
    char const* const classes[] = {"CTestRecord", "CTestForm", "CTestSpecialLeaf", "CTestFormButtonControl"};
    char const* name = classes[data[0] % 4];
    try
    {
        std::unique_ptr<CObject> object(CClassInfoList::GetClassInfoList().New(name, nullptr, 0));
        unsigned char* block = new unsigned char[size];
        memcpy(block, data + 1, size - 1);
        CObjectStream stream;
        stream.Open(new CMemFileBuf(block, size - 1), FILEMODE_READ, CObjectStream::kReferencesDisabled);
        if (!object->ReadBin(&stream))
            return 0;
        CMemFileBuf* memory = new CMemFileBuf();
        CObjectStream out;
        out.Open(memory, FILEMODE_CREATE | FILEMODE_WRITE, CObjectStream::kReferencesDisabled);
        object->WriteBin(&out);
        object->WriteAscii(&out, true);
        object->WriteXML(&out);
    }
    catch (FatalReported const&)
    {
    }
    return 0;
}
