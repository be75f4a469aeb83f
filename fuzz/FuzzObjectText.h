// Memory sources over a copy of the input, and object text for the targets
// that read object files.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>

#include "core/files/CMemFileBuf.h"
#include "core/objects/CObject.h"

// A memory source over a copy of the input, owned by the stream it is given to.
inline CMemFileBuf* MemoryOf(void const* data, size_t size)
{
    unsigned char* block = new unsigned char[size + 1];
    if (size)
        memcpy(block, data, size);
    return new CMemFileBuf(block, size);
}

// The object a text names on its first line, loaded from memory; null when
// it does not load.
inline std::unique_ptr<CObject> LoadObjectText(std::string const& text)
{
    CMemFileBuf* source = MemoryOf(text.data(), text.size());
    CJString const name(source->GetIdentityName().c_str());
    return std::unique_ptr<CObject>(CObject::NewAndLoad(&name, 0, false, nullptr));
}

// The object's text form as the engine writes it; *failed says whether the
// write failed.
inline std::string TextOf(CObject const* object, bool* failed)
{
    CMemFileBuf* memory = new CMemFileBuf();
    CObjectStream stream;
    stream.Open(memory, FILEMODE_CREATE | FILEMODE_WRITE, CObjectStream::kReferencesDisabled);
    object->WriteAscii(&stream, true);
    *failed = stream.HasFailed();
    return std::string(reinterpret_cast<char const*>(memory->GetBlock()), memory->GetLength());
}
