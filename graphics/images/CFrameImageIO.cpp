#include "graphics/images/CFrameImageIO.h"

#include <cstdlib>
#include <strings.h>

#include "core/files/CFile.h"
#include "core/memory/CArrayBase.h"
#include "os/FatalReport.h"
#include "graphics/frames/CFrame.h"
#include "graphics/frames/CFrameFilter.h"

NIMBREL_IMPLEMENT_ABSTRACT_CLASS(CFrameImageIO, CObject, 1.0f)

CFrameImageIO::CFrameImageIO()
{
    InitProperties();
}

CFrameImageIO::~CFrameImageIO()
{
    FreeProperties();
}

void CFrameImageIO::AddProperties() {}

namespace
{

// Prototypes are static objects that outlive every caller; the array itself
// is made on first use so registration order does not matter, and only the
// library's unload frees it.
CArrayPOD<CFrameImageIO*>*& RegistrySlot()
{
    static CArrayPOD<CFrameImageIO*>* s_Registry = nullptr;
    return s_Registry;
}

CArrayPOD<CFrameImageIO*>& Registry()
{
    CArrayPOD<CFrameImageIO*>*& registry = RegistrySlot();
    if (!registry)
        registry = new CArrayPOD<CFrameImageIO*>;
    return *registry;
}

// The one buffer every source load reads its file into. It only grows, so a
// session loading hundreds of pictures allocates only for larger files.
class CImageLoadFreeOnDeleteBuffer
{
public:
    ~CImageLoadFreeOnDeleteBuffer() { CFrame::FreeBuffer(m_pData); }
    unsigned char* GetBuffer(unsigned size)
    {
        if (size > m_Size || !m_pData)
        {
            unsigned char* grown = CFrame::AllocateBufferToOverwrite(size);
            CFrame::FreeBuffer(m_pData);
            m_pData = grown;
            m_Size = size;
        }
        return m_pData;
    }

private:
    unsigned m_Size = 0;              // bytes of the block
    unsigned char* m_pData = nullptr; // the block, CFrame::AllocateBufferToOverwrite's
};

CImageLoadFreeOnDeleteBuffer& LoadBuffer()
{
    static CImageLoadFreeOnDeleteBuffer s_Buffer;
    return s_Buffer;
}

} // namespace

void CFrameImageIO::ReleaseRegistry()
{
    CArrayPOD<CFrameImageIO*>*& registry = RegistrySlot();
    delete registry;
    registry = nullptr;
}

CFrameImageIO** GetRegisteredImageIOArray(unsigned* count)
{
    CArrayPOD<CFrameImageIO*>& registry = Registry();
    if (count)
        *count = registry.GetCount();
    return registry.GetItems();
}

void CreateFullPathAndFile(CJString* out, char const* folder, char const* name, char const* extension)
{
    if (!folder)
    {
        *out = name;
        *out += extension;
        return;
    }
    out->MakePathName(CJString(folder), CJString(name), CJString(extension));
}

void CFrameImageIO::RegisterNewFileTypeHandler(CFrameImageIO* prototype)
{
    Registry().Add(prototype);
}

unsigned CFrameImageIO::GetNumberOfRegisteredFileExtensions()
{
    return Registry().GetCount();
}

char const* CFrameImageIO::GetRegisteredFileExtensionWithDot(unsigned index)
{
    CArrayPOD<CFrameImageIO*>& registry = Registry();
    return index < registry.GetCount() ? registry[index]->GetExtensionWithDot() : nullptr;
}

CFrameImageIO* CFrameImageIO::CreateImageIOForExtension(char const* extensionWithDot)
{
    if (!extensionWithDot)
        return nullptr;
    for (CFrameImageIO* prototype : Registry())
        if (strcasecmp(prototype->GetExtensionWithDot(), extensionWithDot) == 0)
            return static_cast<CFrameImageIO*>(prototype->NewObject(__FILE__, __LINE__));
    return nullptr;
}

CFrameImageIO* CFrameImageIO::CreateCompatibleImageIOForExistingFile(char const* folder, char const* name,
                                                                     unsigned openFlags)
{
    CArrayPOD<CFrameImageIO*>& registry = Registry();
    unsigned const count = registry.GetCount();
    unsigned match = count;
    CJString matchPath;
    for (unsigned i = 0; i < count && match == count; ++i)
    {
        CreateFullPathAndFile(&matchPath, folder, name, registry[i]->GetExtensionWithDot());
        if (CFile::Exists(matchPath.GetCharPtr(), openFlags))
            match = i;
    }
    if (match == count)
        return nullptr;
    for (unsigned i = 0; i < count; ++i)
    {
        if (i == match)
            continue;
        CJString other;
        CreateFullPathAndFile(&other, folder, name, registry[i]->GetExtensionWithDot());
        if (CFile::Exists(other.GetCharPtr(), openFlags))
        {
            CJString text("\"");
            text += matchPath;
            text += "\" has more than one image file of the same name saved in the same directior.  The game "
                    "cannont tell which one you want.  Please delete or more one of them.";
            FatalSystemMessage("Fatal Error loading a frame", text.GetCharPtr());
        }
    }
    CFrameImageIO* codec = CreateImageIOForExtension(registry[match]->GetExtensionWithDot());
    if (codec)
        codec->SetPath(matchPath.GetCharPtr());
    return codec;
}

bool CFrameImageIO::LoadAndProcessFrame(CFrame* frame, CFrameFilter* filter, unsigned openFlags)
{
    if (!frame)
        return false;
    if (!filter)
        filter = CFrame::GetDefaultFilter();
    char const* path = m_Path.GetCharPtr();

    CFile file;
    if (!file.Open(path, openFlags | FILEMODE_READ))
        return false;
    unsigned const length = file.GetLength();
    // No picture the readers accept needs more: 16 M pixels of 4 bytes, with
    // a packet header for every pixel at worst.
    if (length > 5u * kMaxImagePixels + 65536)
        return false;
    unsigned char* data = LoadBuffer().GetBuffer(length);
    bool const complete = data && file.Read(data, length) == length;
    file.Close();
    frame->DeallocatePalette();
    if (!complete)
        return false;

    unsigned const depth = GetBitDepth(data, length);
    // A source in its non-preferred form is rewritten (through a temporary
    // file and a rename) when it may be written; a read-only or archived
    // source is simply used as it is.
    if (depth != 0 && SourceNeedsToBeResaved(path) && CFile::IsWritable(path, openFlags & FILEMODE_NAME_UNCHANGED))
    {
        CFrame temporary;
        if (ReadBitsFromBuffer(&temporary, data, length, path, depth))
            Save(&temporary, path, openFlags & ~FILEMODE_READ);
    }

    if (!ReadBitsFromBuffer(frame, data, length, path, depth))
        return false;
    filter->Filter(frame);
    return frame->GetBuffer() != nullptr;
}
