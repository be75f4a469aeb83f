#include "core/objects/CObjectStream.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "core/objects/CObject.h"
#include "os/Platform.h"

// ---------------------------------------------------------------------------
// CObjectStream

CObjectStream::CObjectStream()
    : m_pPatcher(new CReferencePatcher()), m_Closed(true), m_Failed(false), m_Depth(0)
{
}

CObjectStream::~CObjectStream()
{
    Close();
    delete m_pPatcher;
}

bool CObjectStream::Open(char const* path, unsigned flags, CReferenceOption option)
{
    if (!CFile::Open(path, flags))
        return false;
    m_Closed = false;
    m_Failed = false;
    m_Depth = 0;
    m_pPatcher->Init(this, flags, option);
    return true;
}

bool CObjectStream::Open(CFileBuf* source, unsigned flags, CReferenceOption option)
{
    CFile::Open(source, flags);
    m_Closed = false;
    m_Failed = false;
    m_Depth = 0;
    m_pPatcher->Init(this, flags, option);
    return true;
}

bool CObjectStream::Close()
{
    if (!m_Closed)
    {
        m_Closed = true;
        m_pPatcher->Close();
    }
    return CFile::Close();
}

bool CObjectStream::GetAreReferencesEnabled() const
{
    return m_pPatcher->GetAreReferencesEnabled();
}

bool CObjectStream::EnterNested()
{
    if (m_Depth >= kMaxNestingDepth)
    {
        m_Failed = true;
        return false;
    }
    ++m_Depth;
    return true;
}

void CObjectStream::LeaveNested()
{
    if (m_Depth > 0)
        --m_Depth;
}

namespace
{
// Enough for the usual nesting; deeper readers simply allocate. Longer
// buffers are not kept, so that one huge line does not stay allocated.
constexpr unsigned kMaxSpareLines = 16;
constexpr uint32_t kMaxSpareLineRoom = 4096;

// One pool for the process, not one per thread: a thread-local object with a
// destructor would keep the library from being unloaded. A thread that finds
// the pool in use by another one does without it rather than waiting.
struct CSpareLines
{
    std::atomic<bool> m_Busy{false};
    unsigned m_Count = 0;
    CJString m_Lines[kMaxSpareLines];
};

CSpareLines& SpareLines()
{
    static CSpareLines spares;
    return spares;
}
} // namespace

CBorrowedLine::CBorrowedLine()
{
    CSpareLines& spares = SpareLines();
    if (spares.m_Busy.exchange(true, std::memory_order_acquire))
        return;
    if (spares.m_Count > 0)
        m_Line = std::move(spares.m_Lines[--spares.m_Count]);
    spares.m_Busy.store(false, std::memory_order_release);
}

CBorrowedLine::~CBorrowedLine()
{
    if (m_Line.GetCapacity() > kMaxSpareLineRoom)
        return;
    CSpareLines& spares = SpareLines();
    if (spares.m_Busy.exchange(true, std::memory_order_acquire))
        return;
    if (spares.m_Count < kMaxSpareLines)
        spares.m_Lines[spares.m_Count++] = std::move(m_Line);
    spares.m_Busy.store(false, std::memory_order_release);
}

// ---------------------------------------------------------------------------
// CReferencePatcher

namespace
{
char const* const kListLocationName = "Referenced Object List Location";

void WriteLocationText(CFile* file, uint32_t value, bool lineEnd)
{
    char line[96];
    snprintf(line, sizeof line, "%s=0x%08X", kListLocationName, value);
    if (lineEnd)
        file->WriteLine(line);
    else
        file->WriteString(line);
}

void WriteU32(CFile* file, uint32_t value)
{
    *file << static_cast<unsigned int>(value);
}
} // namespace

CReferencePatcher::CReferencePatcher()
    : m_Active(false), m_ListPosition(0xFFFFFFFFu), m_ListKnown(false), m_ListForm(2), m_OpenFlags(0),
      m_pFile(nullptr), m_Option(CObjectStream::kReferencesDisabled)
{
}

void CReferencePatcher::Init(CFile* file, unsigned flags, CObjectStream::CReferenceOption option)
{
    m_Active = true;
    m_OpenFlags = flags;
    m_Option = option;
    m_pFile = file;
    m_ListPosition = 0xFFFFFFFFu;
    m_ListKnown = false;
    m_ListForm = 2;
    m_AddressMap.clear();
    m_PatchList.clear();
    m_Referenced.clear();
    m_Written.clear();
    m_Identities.clear();
}

void CReferencePatcher::WriteReferencedObjectListPlaceHolderAscii()
{
    if (m_ListPosition != 0xFFFFFFFFu || !m_pFile)
        return;
    m_ListForm = 0;
    m_ListPosition = static_cast<uint32_t>(m_pFile->GetPosition());
    WriteLocationText(m_pFile, 0x00420042u, true);
}

void CReferencePatcher::WriteReferencedObjectListPlaceHolderBinary()
{
    if (m_ListPosition != 0xFFFFFFFFu || !m_pFile)
        return;
    m_ListForm = 1;
    m_ListPosition = static_cast<uint32_t>(m_pFile->GetPosition());
    WriteU32(m_pFile, 42);
}

uint32_t CReferencePatcher::GetIdentity(CObject const* object)
{
    for (auto const& entry : m_Identities)
        if (entry.first == object)
            return entry.second;
    uint32_t const identity = static_cast<uint32_t>(m_Identities.size()) + 1;
    m_Identities.emplace_back(object, identity);
    return identity;
}

uint32_t CReferencePatcher::RecordAnObject(CObject const* object)
{
    uint32_t const identity = GetIdentity(object);
    m_Written.push_back(identity);
    return identity;
}

void CReferencePatcher::AddReferencedIdentity(uint32_t identity)
{
    if (std::find(m_Referenced.begin(), m_Referenced.end(), identity) == m_Referenced.end())
        m_Referenced.push_back(identity);
}

void CReferencePatcher::AddPatchItem(uint32_t oldIdentity, CObject** place)
{
    m_PatchList.push_back(CPatchItem{oldIdentity, 0, place, false});
}

void CReferencePatcher::ReadReferencedObjectListAscii(char const* value)
{
    if (m_ListPosition != 0xFFFFFFFFu || !m_pFile)
        return;
    m_ListForm = 0;
    unsigned long const listPosition = strtoul(value ? value : "", nullptr, 0);
    int const kept = m_pFile->GetPosition();
    m_ListPosition = static_cast<uint32_t>(kept);
    if (listPosition < m_pFile->GetLength() && m_pFile->SeekAbsolute(static_cast<int>(listPosition)))
    {
        CJString line;
        if (m_pFile->ReadLine(&line) && line.GetLen() <= 200)
        {
            char const* text = line.GetCharPtr() + line.FindFirstNonWhiteSpace();
            if (strcasecmp(text, "Referenced Objects") == 0)
            {
                m_ListKnown = true;
                m_pFile->ReadLine(&line); // "{"
                m_pFile->ReadLine(&line);
                unsigned long const count = strtoul(line.GetCharPtr(), nullptr, 10);
                m_Referenced.clear();
                m_Referenced.reserve(std::min<unsigned long>(count, m_pFile->GetLength()));
                while (m_pFile->ReadLine(&line))
                {
                    char const* entry = line.GetCharPtr() + line.FindFirstNonWhiteSpace();
                    if (entry[0] == '}')
                        break;
                    m_Referenced.push_back(static_cast<uint32_t>(strtoul(entry, nullptr, 0)));
                }
            }
        }
    }
    m_pFile->SeekAbsolute(kept);
}

bool CReferencePatcher::ReadReferencedObjectListBinary()
{
    if (m_ListPosition != 0xFFFFFFFFu || !m_pFile)
        return true;
    m_ListForm = 1;
    unsigned listPosition = 0;
    if (!m_pFile->ReadUint(listPosition))
        return false;
    int const kept = m_pFile->GetPosition();
    m_ListPosition = static_cast<uint32_t>(kept);
    bool ok = false;
    unsigned mark = 0;
    unsigned count = 0;
    if (m_pFile->SeekAbsolute(static_cast<int>(listPosition)) && m_pFile->ReadUint(mark) &&
        m_pFile->ReadUint(count) && count <= m_pFile->GetBytesLeft() / 4)
    {
        m_Referenced.clear();
        m_Referenced.reserve(count);
        m_ListKnown = true;
        ok = true;
        for (unsigned i = 0; i < count && ok; ++i)
        {
            unsigned identity = 0;
            ok = m_pFile->ReadUint(identity);
            m_Referenced.push_back(identity);
        }
    }
    m_pFile->SeekAbsolute(kept);
    return ok;
}

void CReferencePatcher::RecordNewAddress(uint32_t oldIdentity, CObject* object)
{
    if (!GetAreReferencesEnabled())
        return;
    if (m_ListKnown && std::find(m_Referenced.begin(), m_Referenced.end(), oldIdentity) == m_Referenced.end())
        return;
    m_AddressMap.push_back(CAddressOldNew{oldIdentity, object});
}

CObject* CReferencePatcher::GetNewAddress(uint32_t oldIdentity) const
{
    for (CAddressOldNew const& pair : m_AddressMap)
        if (pair.m_OldIdentity == oldIdentity)
            return pair.m_pNewObject;
    return nullptr;
}

void CReferencePatcher::ProcessPatchList()
{
    for (CPatchItem& item : m_PatchList)
        if (!item.m_Resolved && item.m_pPlace)
        {
            *item.m_pPlace = GetNewAddress(item.m_OldIdentity);
            item.m_Resolved = true;
        }
    m_PatchList.clear();
}

void CReferencePatcher::WriteReferenceList()
{
    if (!m_pFile || m_ListForm == 2)
        return;
    if (m_ListForm == 1)
    {
        m_pFile->SeekAbsolute(static_cast<int>(m_pFile->GetLength()));
        uint32_t const blockStart = static_cast<uint32_t>(m_pFile->GetPosition());
        WriteU32(m_pFile, 0x12345678u);
        WriteU32(m_pFile, static_cast<uint32_t>(m_Referenced.size()));
        for (uint32_t identity : m_Referenced)
            WriteU32(m_pFile, identity);
        m_pFile->SeekAbsolute(static_cast<int>(m_ListPosition));
        WriteU32(m_pFile, blockStart);
        m_pFile->SeekAbsolute(static_cast<int>(m_pFile->GetLength()));
        return;
    }
    uint32_t const blockStart = static_cast<uint32_t>(m_pFile->GetPosition());
    m_pFile->WriteLine("Referenced Objects");
    m_pFile->WriteLine("{");
    m_pFile->Indent();
    char line[64];
    snprintf(line, sizeof line, "%d", static_cast<int>(m_Referenced.size()));
    m_pFile->WriteLine(line);
    for (uint32_t identity : m_Referenced)
    {
        snprintf(line, sizeof line, "0x%08X", identity);
        m_pFile->WriteLine(line);
        if (std::find(m_Written.begin(), m_Written.end(), identity) == m_Written.end())
        {
            CJString warning(
                "***Programming Error*** #294 Saving a reference to something that is not saved in "
                "this file.  This will not work properly when this file is loaded.  ");
            CJString const name = m_pFile->GetFileName();
            if (!name.IsEmpty())
            {
                warning += "Have a programmer find the reference in the file \"";
                warning += name;
                warning += "\"";
            }
            GlobalShowWarningMessage(warning.GetCharPtr());
            m_pFile->WriteLine("Error=/\\is referenced but not saved in this file/\\");
        }
    }
    m_pFile->Exdent();
    m_pFile->WriteLine("}");
    int const end = m_pFile->GetPosition();
    m_pFile->SeekAbsolute(static_cast<int>(m_ListPosition));
    WriteLocationText(m_pFile, blockStart, false);
    m_pFile->SeekAbsolute(end);
}

void CReferencePatcher::Close()
{
    if (m_Active && GetAreReferencesEnabled())
    {
        if (IsReading())
            ProcessPatchList();
        else
            WriteReferenceList();
    }
    m_Active = false;
}
