/*
 * Passes the file layer's archive questions on to the registered mounts object, held in one
 * process-wide atomic pointer. Each call loads the pointer once, so its null test and its use see
 * the same object.
 */
#include "core/files/ArchiveHooks.h"

#include <atomic>

namespace
{
std::atomic<CArchiveMounts*> s_Mounts{nullptr};
} // namespace

void SetArchiveMounts(CArchiveMounts* mounts)
{
    // Release pairs with the acquire in GetArchiveMounts: a thread that sees the pointer also sees
    // what was written to the object before.
    s_Mounts.store(mounts, std::memory_order_release);
}

CArchiveMounts* GetArchiveMounts()
{
    return s_Mounts.load(std::memory_order_acquire);
}

CFileBuf* ArchiveTreeOpen(char const* name, unsigned mode)
{
    CArchiveMounts* mounts = GetArchiveMounts();
    return mounts ? mounts->OpenAFileWithinArchive(name, mode) : nullptr;
}

void ArchiveTreeEnumerate(CEnumerateFilesCallback* callback, CFileEnumInputs* inputs)
{
    if (CArchiveMounts* mounts = GetArchiveMounts())
        mounts->EnumerateFiles(callback, inputs);
}

bool ArchiveTreeIsWritable(char const* name, bool* writable)
{
    CArchiveMounts* mounts = GetArchiveMounts();
    return mounts && mounts->IsWritable(name, writable);
}

bool ArchiveTreeIsNewer(char const* name, char const* other)
{
    CArchiveMounts* mounts = GetArchiveMounts();
    return mounts && mounts->IsNewer(name, other);
}

bool ArchiveTreeIsFileInArchive(char const* name, unsigned mode)
{
    CArchiveMounts* mounts = GetArchiveMounts();
    return mounts && mounts->IsFileInArchive(name, mode);
}
