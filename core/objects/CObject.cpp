/*
 * Creates, copies, compares and stores objects by walking the property descriptors of their class.
 * A text read cleans up, resets to defaults, parses name=value lines and then cleans up again;
 * names that no field answers to are tried as dynamic properties or skipped. The binary form has
 * no field names and depends on the order of the descriptors and on equal versions. The methods
 * taking a path open their streams with references disabled, while a caller's own stream may have
 * them enabled, which adds object identities. One global holds the name of the file being read,
 * for use in messages.
 */
#include "core/objects/CObject.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <strings.h>

#include "core/files/CMemFileBuf.h"
#include "core/objects/CDynamicPropertyProperty.h"
#include "core/objects/CDynamicPropertyRegistry.h"
#include "core/objects/NameMatch.h"
#include "os/FatalReport.h"
#include "core/properties/CJStringProperty.h"

CPropertyFileName LastPropertyFileOpened("Program.EXE");

// Parts still waiting belong to the old name and are dropped by marking them as joined. With
// m_Parts 2 and m_Joined 0, m_Joined becomes 2 and Get adds nothing. m_Parts is not lowered here,
// so the used slots stay taken until Restore.
CPropertyFileName& CPropertyFileName::operator=(CJString const& text)
{
    m_Text = text;
    m_Joined = m_Parts;
    return *this;
}

CPropertyFileName& CPropertyFileName::operator=(char const* text)
{
    m_Text = text;
    m_Joined = m_Parts;
    return *this;
}

CPropertyFileName& CPropertyFileName::operator+=(CJString const& text)
{
    Get();
    m_Text += text;
    return *this;
}

CPropertyFileName& CPropertyFileName::operator+=(char const* text)
{
    Get();
    m_Text += text;
    return *this;
}

// Joins waiting parts on demand and so changes the text although the method is const. With m_Parts
// 3 and m_Joined 1 it adds parts 1 and 2, and a second call adds nothing.
CJString const& CPropertyFileName::Get() const
{
    for (; m_Joined < m_Parts; ++m_Joined)
        m_Text += m_Part[m_Joined];
    return m_Text;
}

void CPropertyFileName::AppendLater(CJString const& part)
{
    // Past the kept parts the name is built at once.
    if (m_Parts == kKeptParts)
        *this += part;
    else
        m_Part[m_Parts++] = part;
}

// The part slots need no saving: AppendLater writes at m_Parts and above, so the slots below the
// saved count still hold what they held. Text and m_Joined go back together, else parts would be
// missing or added twice.
void CPropertyFileName::Restore(CState const& state)
{
    m_Text = state.m_Text;
    m_Parts = state.m_Parts;
    m_Joined = state.m_Joined;
}
char const* s_ObjectIdString = "Object ID";

namespace
{
// Loading never rewrites data files unless a caller asks for it explicitly.
bool s_WriteBackOnLoadAllowed = false;

float const kBinaryFormatVersion = 27.0f;

// Nesting guard around one object read.
class CNestingScope
{
public:
    explicit CNestingScope(CObjectStream* stream) : m_pStream(stream), m_Entered(stream->EnterNested()) {}
    // Leaves only what was entered, so that a refused read does not upset the stream's nesting
    // count.
    ~CNestingScope()
    {
        if (m_Entered)
            m_pStream->LeaveNested();
    }
    bool Entered() const { return m_Entered; }

private:
    CObjectStream* m_pStream;
    bool m_Entered;
};

// Skips the nested block that may follow an unknown line: an optional class
// name line and a braced block. Without a block, the stream goes back.
void SkipUnknownBlock(CObjectStream* stream)
{
    // After "CFoo", "{", "A=1", "}" the stream stands behind the closing brace. If an ordinary
    // property line follows instead, the stream goes back to this position for the caller to read
    // it.
    int const after = stream->GetReadPosition();
    CObjectLine line(stream);
    if (!line.ReadNonBlank())
    {
        stream->SeekAbsolute(after);
        return;
    }
    char* text = line.Text();
    if (text[0] == 'C' && !line.Equals())
    {
        if (!line.ReadNonBlank())
        {
            stream->SeekAbsolute(after);
            return;
        }
        text = line.Text();
    }
    if (text[0] != '{')
    {
        stream->SeekAbsolute(after);
        return;
    }
    // The opening brace already read counts as 1. An inner "{" makes it 2, its "}" 1 again, and
    // the next "}" 0, which ends the loop; so does the end of the stream.
    int depth = 1;
    while (depth > 0 && line.Read())
    {
        char const* t = line.Text();
        if (t[0] == '{')
            ++depth;
        else if (t[0] == '}')
            --depth;
    }
}

// For a value of 26 and the identity's name the line is "Object ID=0x0000001A"; the reader's
// strtoul with base 0 understands the prefix.
void WriteFormatted(CObjectStream* stream, char const* name, uint32_t value)
{
    char line[96];
    snprintf(line, sizeof line, "%s=0x%08X", name, value);
    stream->WriteLine(line);
}

CSkippedObjectLineHook s_SkippedLineHook = nullptr;
} // namespace

// The hook's last argument is false for a line without '=' and true for a name the class does not
// know. Null turns the reports off.
void SetSkippedObjectLineHook(CSkippedObjectLineHook hook)
{
    s_SkippedLineHook = hook;
}

// ---------------------------------------------------------------------------
// Class information of CObject and of the class nothing may be.

CClassInfo* CObject::sm_pClassInfo = nullptr;

// The result of new is not used: the constructor gets the address of sm_pClassInfo and has to fill
// it. That must happen before AddProperties runs, because AddProperty comes back here and would
// otherwise start a second class info.
CClassInfo* CObject::SGetClassInfo()
{
    if (!sm_pClassInfo)
        new CNormalClassInfo(&sm_pClassInfo, "CObject", 0.0f, CNormalClassInfo::kNoBase,
                             static_cast<unsigned>(sizeof(CObject)), true, &CObject::SNewObject,
                             &CObject::SArrayNewObject, &CObject::AddProperties);
    return sm_pClassInfo;
}

CObject* CObject::SNewObject(char const*, unsigned)
{
    return nullptr;
}
CObject* CObject::SArrayNewObject(unsigned, char const*, unsigned)
{
    return nullptr;
}

void CObject::AddProperties()
{
    // The manager pointer is described like any other field, which is how the loops over the
    // properties reach the dynamic ones as well.
    AddProperty(new CDynamicPropertyProperty("Dynamic Properties",
                                             NIMBREL_OFFSET(CObject, m_pDynamicPropertyManager),
                                             NIMBREL_SIZE(CObject, m_pDynamicPropertyManager), 1));
}

void CObject::AddProperty(CProperty* property)
{
    SGetClassInfo()->AddProperty(property);
}

CClassInfo* CObject::GetClassInfo() const
{
    return SGetClassInfo();
}

NIMBREL_IMPLEMENT_CLASS_INFO(CClassThatCanNotBeConstructedOrDerivedFrom, CObject::SGetClassInfo(), 0.0f, true)
CObject* CClassThatCanNotBeConstructedOrDerivedFrom::SNewObject(char const*, unsigned)
{
    return nullptr;
}
CObject* CClassThatCanNotBeConstructedOrDerivedFrom::SArrayNewObject(unsigned, char const*, unsigned)
{
    return nullptr;
}
void CClassThatCanNotBeConstructedOrDerivedFrom::AddProperties() {}

namespace
{
// The core library's start-up registrations: CObject and the class nothing
// may be. The "Comment" dynamic property is registered beside them.
struct CCoreClassRegistration
{
    // Runs during static initialisation. CObject's class info is registered before a dynamic
    // property is attached to it. The offset of "Comment" is 0 because its value lies in a block
    // of its own and not inside the object.
    CCoreClassRegistration()
    {
        RegisterCObjectClassInfo();
        // Every object file may carry a comment.
        CObject::SGetClassInfo()->RegisterDynamicProperty(
            new CJStringProperty("Comment", 0, static_cast<unsigned>(sizeof(CJString)), nullptr, 1, "",
                                 nullptr),
            0);
        CClassInfoList::GetClassInfoList().Add(CClassThatCanNotBeConstructedOrDerivedFrom::SGetClassInfo());
    }
} s_CoreClassRegistration;
} // namespace

// ---------------------------------------------------------------------------
// Construction

CObject::CObject() : m_pDynamicPropertyManager(nullptr)
{
    InitProperties();
}

CObject::~CObject()
{
    delete m_pDynamicPropertyManager;
    // Has to be null before FreeProperties, where the field's own descriptor would delete whatever
    // the pointer leads to.
    m_pDynamicPropertyManager = nullptr;
    FreeProperties();
}

// Each class's constructor and destructor run these for the descriptors the
// class adds; plain values need neither.
void CObject::InitProperties()
{
    // While a constructor runs, a virtual call resolves to the class under construction, so
    // GetClassInfo gives CObject here when CObject's constructor calls, and a derived class when
    // that class's constructor does. Each level thus initialises just what it adds. The same holds
    // for destructors.
    for (CProperty const* property : GetClassInfo()->GetOwnPropertiesWithInitOrFree())
        property->Init(Instance());
}

void CObject::FreeProperties()
{
    for (CProperty const* property : GetClassInfo()->GetOwnPropertiesWithInitOrFree())
        property->Free(Instance());
}

CObject* CObject::NewObject(char const* sourceFile, unsigned line) const
{
    return GetClassInfo()->New(sourceFile, line);
}

// Gives null for classes that make no objects. The result of Copy needs no test, as both objects
// have the same class.
CObject* CObject::CloneObject(char const* sourceFile, unsigned line) const
{
    CObject* clone = NewObject(sourceFile, line);
    if (clone)
        clone->Copy(this);
    return clone;
}

// An object of the wrong class is stored as null, so the field cannot end up with a pointer of a
// type it was not declared for.
void CUntypedCObjectPointer::SetValue(CObject* object)
{
    m_Field = (!object || object->IsA(m_pBaseClass)) ? object : nullptr;
}

// ---------------------------------------------------------------------------
// Queries

bool CObject::IsA(CClassInfo const* classInfo) const
{
    return GetClassInfo()->IsA(classInfo);
}

CDynamicPropertyRegistry* CObject::GetDynamicPropertyRegistry() const
{
    return GetClassInfo()->GetDynamicPropertyRegistry();
}

bool CObject::HasA(CProperty const* property) const
{
    return FindDynamicProperty(property) != nullptr;
}

CInstanceData* CObject::FindDynamicProperty(CProperty const* property) const
{
    return m_pDynamicPropertyManager ? m_pDynamicPropertyManager->FindProperty(property) : nullptr;
}

bool CObject::Remove(CProperty const* property)
{
    return m_pDynamicPropertyManager && m_pDynamicPropertyManager->RemoveProperty(property);
}

CInstanceData* CObject::AddWithUninitializedValue(CProperty const* property)
{
    if (!m_pDynamicPropertyManager)
        m_pDynamicPropertyManager = new CDynamicPropertyManager();
    return m_pDynamicPropertyManager->AddPropertyWithUninitializedValue(this, property);
}

CInstanceData* CObject::FindOrAddDynamicPropertyWithUninitializedValue(CProperty const* property)
{
    if (!m_pDynamicPropertyManager)
        m_pDynamicPropertyManager = new CDynamicPropertyManager();
    return m_pDynamicPropertyManager->FindOrAddPropertyWithUninitializedValue(this, property);
}

bool CObject::IsSame(CObject const* other) const
{
    if (!other)
        return false;
    CClassInfo const* info = GetClassInfo();
    // Objects of different classes place their fields differently.
    if (other->GetClassInfo() != info)
        return false;
    for (unsigned i = 0; i < info->GetNumItems(); ++i)
    {
        CProperty const* property = info->GetProperty(i);
        if (!property->IsSame(Instance(), other->Instance(), property))
            return false;
    }
    return true;
}

void CObject::PreloadNow() const
{
    CClassInfo const* info = GetClassInfo();
    for (unsigned i = 0; i < info->GetNumItems(); ++i)
        info->GetProperty(i)->PreloadNow(Instance());
}

void CObject::SearchPropertyTree(CPropertyTreeSearchCallBack* callBack)
{
    CClassInfo const* info = GetClassInfo();
    for (unsigned i = 0; i < info->GetNumItems(); ++i)
        info->GetProperty(i)->SearchPropertyTree(Instance(), callBack);
}

void CObject::ResetToDefault()
{
    for (CProperty const* property : GetClassInfo()->GetProperties())
        property->ResetToDefault(Instance());
}

// Properties both classes share are copied and the rest of this object's are reset. This relies on
// a derived class listing its base's properties first and in the same order. Say this class has 8
// properties, the other 7 and their common base 5: 0 to 4 are copied and 5 to 7 reset.
bool CObject::Copy(CObject const* other)
{
    if (!other)
        return false;
    // Arrays and dynamic properties empty the destination before copying,
    // which would lose an object's own values.
    if (other == this)
        return true;
    CClassInfo const* mine = GetClassInfo();
    CClassInfo const* shared = other->GetClassInfo();
    // Climbs from the other object's class until one of the two classes is or derives from the
    // other. When the other object's class derives from this one, it stops at once with the longer
    // list, which is why the smaller count is taken below.
    while (shared && !mine->IsA(shared) && !shared->IsA(mine))
        shared = shared->GetpBaseClassClassInfo();
    if (!shared)
        return false;
    CClassInfo const* theirs = other->GetClassInfo();
    unsigned const common =
        shared->GetNumItems() < mine->GetNumItems() ? shared->GetNumItems() : mine->GetNumItems();
    for (unsigned i = 0; i < common; ++i)
        mine->GetProperty(i)->Copy(Instance(), other->Instance(), theirs->GetProperty(i));
    for (unsigned i = common; i < mine->GetNumItems(); ++i)
        mine->GetProperty(i)->ResetToDefault(Instance());
    return true;
}

unsigned CObject::GetMemorySize() const
{
    return GetClassInfo()->GetObjectSize();
}

void CObject::GetDescription(CJString& out, char const* suffix) const
{
    CClassInfo const* info = GetClassInfo();
    info->GetFriendlyName(out, suffix);
    out += " ";
    // Two values at most are shown, from properties whose editable flag is not 0; each is followed
    // by a space.
    unsigned shown = 0;
    for (unsigned i = 0; i < info->GetNumItems() && shown < 2; ++i)
    {
        CProperty const* property = info->GetProperty(i);
        if (property->GetEditableFlag() == 0)
            continue;
        GetPropertyAsAscii(property, out, true);
        out += " ";
        ++shown;
    }
}

void CObject::GetPropertyAsAscii(CProperty const* property, CJString& out, bool append) const
{
    // A descriptor may empty the string it is given, as the dynamic property one does, so writing
    // straight into out would lose the text to append to.
    CJString value;
    property->GetValueAsAscii(Instance(), value);
    if (append)
        out += value;
    else
        out = value;
}

void CObject::SetPropertyFromAscii(CProperty const* property, char const* name, char const* value,
                                   CObjectStream* stream, uint32_t linePosition)
{
    property->SetValueFromAsciiWithName(Instance(), name, value, stream, linePosition);
}

void CObject::SetPropertyFromAscii(CProperty const* property, char const* value, CObjectStream* stream)
{
    property->SetValueFromAscii(Instance(), value, stream);
}

// ---------------------------------------------------------------------------
// Text reading

bool CObject::ReadAscii(CObjectStream* stream)
{
    // The reset comes before parsing because the text writer can leave out default values: a
    // property missing from the text has to end up at its default and not at its old value.
    PreReadCleanUp();
    ResetToDefault();
    if (!ReadAsciiNoReset(stream, false) || stream->HasFailed())
        return false;
    if (!stream->GetAreReferencesEnabled())
    {
        CClassThatCanNotBeConstructedOrDerivedFrom* discarded = nullptr;
        CTypedCObjectPointer<CClassThatCanNotBeConstructedOrDerivedFrom> holder(discarded);
        PostReadCleanUp(&holder);
    }
    else
    {
        PostReadCleanUp(nullptr);
    }
    return true;
}

// A file that does not open still resets the object, so its old values are gone even when the
// result is false.
bool CObject::ReadAscii(char const* path, unsigned long openFlags)
{
    CObjectStream stream;
    if (!stream.Open(path, static_cast<unsigned>(openFlags) | FILEMODE_READ,
                     CObjectStream::kReferencesDisabled))
    {
        ResetToDefault();
        return false;
    }
    CLastPropertyFileScope scope;
    LastPropertyFileOpened = path;
    bool const ok = ReadAscii(&stream);
    stream.Close();
    return ok;
}

// Reads one object. Standing alone it takes an optional class name, "{", the lines and "}".
// Embedded it has no header; it stops at a '}', at an unknown name or at a repeat of its first
// property, and gives that line back for the enclosing reader to take.
bool CObject::ReadAsciiNoReset(CObjectStream* stream, bool embedded)
{
    CNestingScope nesting(stream);
    if (!nesting.Entered())
        return false;
    CClassInfo const* info = GetClassInfo();
    CObjectLine line(stream);

    if (!embedded)
    {
        if (!line.ReadNonBlank())
            return false;
        char* text = line.Text();
        if (strcmp(text, "{") != 0)
        {
            // Nearly always the object's own class.
            if (!info->IsFoundInRegistryAs(text))
            {
                // Another name is accepted if this object's class derives from it, so text of a
                // base class loads into a derived object but not the other way round.
                CClassInfo* named =
                    CClassInfoList::GetClassInfoList().Find(text, static_cast<unsigned*>(nullptr));
                if (!named || !info->IsA(named))
                    return false;
            }
            if (!line.ReadNonBlank())
                return false;
            if (strcmp(line.Text(), "{") != 0)
                return false;
        }
    }

    // Embedded objects can follow one another without braces, and the first property seen marks
    // where the next one starts. With the lines X=1, Y=2, X=3 the second X is given back and this
    // object ends after Y.
    CProperty const* firstEmbedded = nullptr;
    bool handledAny = false;
    for (;;)
    {
        if (stream->HasFailed())
            return false;
        int const position = stream->GetReadPosition();
        if (!line.Read())
            return false;
        char* text = line.Text();
        if (text[0] == 0)
            continue;
        if (text[0] == '-' && strncmp(text, "----------", 10) == 0)
            continue;
        if (text[0] == '}')
        {
            if (embedded)
            {
                stream->SeekAbsolute(position);
                return true;
            }
            return text[1] == 0;
        }
        if (text[0] == '{')
        {
            char const* fmt =
                "Found unexpected '{' while parsing class \"%s\" in file \"%s\".  ReadCustomProperties was "
                "likely overridden without calling through to the base class for unhandled properties.";
            CJString message;
            message.Format(fmt, info->GetName(), LastPropertyFileOpened.GetCharPtr());
            FatalSystemMessage("Fatal Error", message.GetCharPtr());
        }
        char* equals = line.Equals();
        if (!equals)
        {
            if (s_SkippedLineHook)
                s_SkippedLineHook(info->GetName(), text, stream->GetLineNumberAt(position), false);
            continue;
        }
        *equals = 0;
        char* name = text;
        char* value = equals + 1;

        // The identity counts until the first property has been handled; later the name is treated
        // like others. Setting bit 0x20 folds the case of the first letter, 'O' 0x4F to 'o' 0x6F,
        // and spares names with another first letter the full comparison.
        if (!handledAny && (name[0] | 0x20) == (s_ObjectIdString[0] | 0x20) &&
            EqualNoCase(name, s_ObjectIdString))
        {
            if (stream->GetAreReferencesEnabled())
                stream->GetReferencePatcher()->RecordNewAddress(
                    static_cast<uint32_t>(strtoul(value, nullptr, 0)), this);
            continue;
        }

        CProperty const* property = info->FindPropertyNamed(name, static_cast<uint32_t>(equals - text));
        if (!property)
            property = info->FindPropertyContainingASubPropertyNamed(name);
        if (property && embedded)
        {
            if (!firstEmbedded)
                firstEmbedded = property;
            else if (property == firstEmbedded)
            {
                stream->SeekAbsolute(position);
                return true;
            }
        }
        if (property)
        {
            handledAny = true;
            SetPropertyFromAscii(property, name, value, stream, static_cast<uint32_t>(position));
            // A property that gave the line back without reading it would
            // make this loop read the same line forever.
            if (stream->GetReadPosition() == position)
                line.Read();
            continue;
        }

        char* qualified = strstr(name, "::");
        if (qualified)
        {
            name = qualified + 2;
            if (CProperty const* unqualified = info->FindProperty(name))
                unqualified->SetValueFromAscii(Instance(), value, stream);
        }
        if (strcasecmp(name, "Referenced Object List Location") == 0)
        {
            if (stream->GetAreReferencesEnabled())
                stream->GetReferencePatcher()->ReadReferencedObjectListAscii(value);
            continue;
        }
        if (embedded)
        {
            stream->SeekAbsolute(position);
            return true;
        }
        stream->SetPropertyLinePosition(position);
        ReadCustomPropertyAscii(name, value, stream);
    }
}

// Takes the names that no field answers to. A dynamic property registered for the class is
// attached on demand, and the names of deleted properties are passed over without a report.
void CObject::ReadCustomPropertyAscii(char* name, char* value, CObjectStream* stream)
{
    CClassInfo const* info = GetClassInfo();
    CProperty* dynamic = info->GetDynamicPropertyRegistry()->FindPropertyByName(name);
    if (dynamic && value[0] && strcmp(value, "0") != 0)
    {
        CInstanceData* data = FindOrAddDynamicPropertyWithUninitializedValue(dynamic);
        if (data)
            dynamic->SetValueFromAscii(data, value, stream);
        return;
    }
    if (!info->IsNameOfDeletedProperty(name) && s_SkippedLineHook)
        s_SkippedLineHook(info->GetName(), name, stream ? stream->GetLineNumberAt(stream->GetPropertyLinePosition()) : 0,
                          true);
    if (!info->IsNameOfDeletedProperty(name) && info->GetTreatUnknownPropertyNamesAsErrors())
    {
        CJString message;
        message.Format(
            "Found unknown property \"%s\" with a value of \"%s\" for class %s while processing file \"%s\"",
            name, value, info->GetName(), LastPropertyFileOpened.GetCharPtr());
        FatalSystemMessage("Fatal Error", message.GetCharPtr());
    }
    // Steps over a braced block that belongs to the unknown name; left in place, its "{" would
    // reach ReadAsciiNoReset and raise the fatal message there.
    SkipUnknownBlock(stream);
}

// The first line of the file names the class to make. The read then starts at the "{", which
// ReadAsciiNoReset accepts without a class name. The returned pointer and *out are the same
// object, to be deleted once.
CObject* CObject::NewAndLoad(CJString const* path, unsigned long openFlags, bool writeBack, CObject** out)
{
    if (out)
        *out = nullptr;
    if (!path)
        return nullptr;
    CObjectStream stream;
    if (!stream.Open(path->GetCharPtr(),
                     static_cast<unsigned>(openFlags) | FILEMODE_READ | FILEMODE_INTO_MEMORY,
                     CObjectStream::kReferencesDisabled))
        return nullptr;
    CLastPropertyFileScope scope;
    LastPropertyFileOpened = *path;

    CJString line;
    if (!stream.ReadLineSkippingBlankLines(&line))
        FatalSystemMessage(BadClassWindowTitle.GetCharPtr(), BadClassRetailMessage.GetCharPtr());
    std::unique_ptr<CObject> object(
        CClassInfoList::GetClassInfoList().New(line.GetCharPtr(), nullptr, 0xFFFFFFFFu));

    // The caller may look at the object while it loads; it is taken back
    // when the load does not complete.
    struct COutGuard
    {
        CObject** m_pOut;
        ~COutGuard()
        {
            if (m_pOut)
                *m_pOut = nullptr;
        }
    } guard{out};
    // The guard was declared after the object and is destroyed before it, so on failure *out is
    // null by the time the object is deleted.
    if (out)
        *out = object.get();

    bool const ok = object->ReadAscii(&stream);
    stream.Close();
    if (!ok)
        return nullptr;
    guard.m_pOut = nullptr;
    if (writeBack && s_WriteBackOnLoadAllowed)
        object->WriteAscii(path->GetCharPtr(), 0);
    return object.release();
}

void CObject::SetWriteBackOnLoadAllowed(bool allowed)
{
    s_WriteBackOnLoadAllowed = allowed;
}

// ---------------------------------------------------------------------------
// Text writing

void CObject::WriteAscii(CObjectStream* stream, bool withHeader) const
{
    CClassInfo const* info = GetClassInfo();
    if (withHeader)
    {
        stream->WriteLine(info->GetName());
        stream->WriteLine("{");
        stream->Indent();
    }
    // The reference list and the identity go before the properties because the reader takes an
    // identity only ahead of the first property.
    bool const references = stream->GetAreReferencesEnabled();
    if (references)
    {
        CReferencePatcher* patcher = stream->GetReferencePatcher();
        patcher->WriteReferencedObjectListPlaceHolderAscii();
        WriteFormatted(stream, s_ObjectIdString, patcher->RecordAnObject(this));
    }
    for (unsigned i = 0; i < info->GetNumItems(); ++i)
    {
        CProperty const* property = info->GetProperty(i);
        if (property->GetNameJ().IsEmpty() || !property->GetHasAValueThatShouldBeWrittenToAscii(Instance()))
            continue;
        // With references enabled default values are left out; with them disabled they are
        // written. Both read back alike, as ReadAscii starts from defaults.
        if (references && property->GetHasDefaultValue(Instance()))
            continue;
        property->WriteAsciiNameEquals(Instance(), stream);
        property->WriteAscii(Instance(), stream);
    }
    WriteCustomPropertiesAscii(stream);
    if (withHeader)
    {
        stream->Exdent();
        stream->WriteLine("}");
    }
}

namespace
{
// Writes a memory source's bytes to a file; every failure is reported.
bool WriteMemoryToFile(CMemFileBuf const* memory, char const* path, unsigned flags, int* error = nullptr)
{
    // The error of the first call that failed: the open, a write or the close.
    int failedWith = 0;
    CFile target;
    bool ok = target.Open(path, flags | FILEMODE_CREATE | FILEMODE_WRITE);
    if (!ok)
        failedWith = target.GetSystemError();
    else
    {
        unsigned const length = memory->GetLength();
        ok = length == 0 || target.Write(memory->GetBlock(), length) == length;
        if (!ok)
            failedWith = target.GetSystemError();
        if (!target.Close())
        {
            // A close that fails after a failed write must not cover the error of the write.
            if (ok)
                failedWith = target.GetSystemError();
            ok = false;
        }
    }
    if (error)
        *error = failedWith;
    return ok;
}
} // namespace

// Compressed output goes straight to the target. Otherwise the text is built in memory, compared
// with the present file and written if it differs. A path found not writable gives false with an
// error of 0.
bool CObject::WriteAscii(char const* path, unsigned long openFlags, int* error) const
{
    int ignored = 0;
    if (!error)
        error = &ignored;
    *error = 0;
    unsigned const flags = static_cast<unsigned>(openFlags);
    // Skipped when folders may be made, since the path need not exist yet.
    if (!(flags & FILEMODE_MAKE_FOLDERS) && !CFile::IsWritable(path, flags))
        return false;
    if (flags & FILEMODE_COMPRESSED)
    {
        CObjectStream stream;
        if (!stream.Open(path, flags | FILEMODE_CREATE | FILEMODE_WRITE, CObjectStream::kReferencesDisabled))
        {
            *error = stream.GetSystemError();
            return false;
        }
        if (!GetIndentAsciiFiles())
            stream.DisableIndenting();
        WriteAscii(&stream, true);
        bool const failed = stream.HasFailed();
        if (failed)
            *error = stream.GetSystemError();
        bool const closed = stream.Close();
        if (!closed && !failed)
            *error = stream.GetSystemError();
        return closed && !failed;
    }

    CMemFileBuf* memory = new CMemFileBuf();
    CObjectStream stream;
    stream.Open(memory, (flags | FILEMODE_CREATE | FILEMODE_WRITE) & ~FILEMODE_READ,
                CObjectStream::kReferencesDisabled);
    if (!GetIndentAsciiFiles())
        stream.DisableIndenting();
    WriteAscii(&stream, true);
    if (stream.HasFailed())
    {
        *error = stream.GetSystemError();
        return false;
    }

    {
        // Identical contents leave the file untouched. The creating and writing flags are removed
        // so that the comparison changes nothing on disk, and the inner scope ends this file's use
        // before the same path is opened for writing.
        CFile existing;
        if (existing.Open(path, (flags & ~(FILEMODE_CREATE | FILEMODE_WRITE | FILEMODE_MAKE_FOLDERS)) |
                                    FILEMODE_READ) &&
            stream.FilesContentsAreIdentical(&existing))
            return true;
    }
    return WriteMemoryToFile(memory, path, flags, error);
}

// ---------------------------------------------------------------------------
// Binary form

void CObject::WriteBin(CObjectStream* stream) const
{
    *stream << kBinaryFormatVersion;
    // ReadBin takes the parts in this very order: format version, reference list and identity if
    // enabled, class version, each property, custom properties. As no property names are written,
    // a class whose properties change needs a new version, or old data would be read into the
    // wrong fields.
    if (stream->GetAreReferencesEnabled())
    {
        CReferencePatcher* patcher = stream->GetReferencePatcher();
        patcher->WriteReferencedObjectListPlaceHolderBinary();
        *stream << static_cast<unsigned int>(patcher->RecordAnObject(this));
    }
    CClassInfo const* info = GetClassInfo();
    *stream << info->GetVersion();
    for (unsigned i = 0; i < info->GetNumItems(); ++i)
        info->GetProperty(i)->WriteBin(Instance(), stream);
    WriteCustomPropertiesBin(stream);
}

bool CObject::ReadBin(CObjectStream* stream)
{
    CNestingScope nesting(stream);
    if (!nesting.Entered())
        return false;
    float formatVersion = 0;
    // The extraction below is not checked, so the four bytes must be known to be there first.
    if (stream->GetBytesLeft() < 4)
        return false;
    *stream >> formatVersion;
    if (formatVersion != kBinaryFormatVersion)
        return false;
    if (stream->GetAreReferencesEnabled())
    {
        CReferencePatcher* patcher = stream->GetReferencePatcher();
        if (!patcher->ReadReferencedObjectListBinary())
            return false;
        unsigned identity = 0;
        if (!stream->ReadUint(identity))
            return false;
        patcher->RecordNewAddress(identity, this);
    }
    CClassInfo const* info = GetClassInfo();
    float classVersion = 0;
    if (stream->GetBytesLeft() < 4)
        return false;
    *stream >> classVersion;
    if (classVersion != info->GetVersion())
        return false;
    // Stops at the first failure, and the properties read before it keep their new values.
    for (unsigned i = 0; i < info->GetNumItems(); ++i)
        if (!info->GetProperty(i)->ReadBin(Instance(), stream))
            return false;
    return ReadCustomPropertiesBin(stream);
}

// Built in memory first, so a failure while writing the properties leaves an existing file as it
// was.
bool CObject::WriteBin(char const* path) const
{
    CMemFileBuf* memory = new CMemFileBuf();
    CObjectStream stream;
    stream.Open(memory, FILEMODE_CREATE | FILEMODE_WRITE, CObjectStream::kReferencesDisabled);
    WriteBin(&stream);
    if (stream.HasFailed())
        return false;
    return WriteMemoryToFile(memory, path, 0);
}

bool CObject::ReadBin(char const* path)
{
    CObjectStream stream;
    if (!stream.Open(path, FILEMODE_READ | FILEMODE_INTO_MEMORY, CObjectStream::kReferencesDisabled))
        return false;
    CLastPropertyFileScope scope;
    LastPropertyFileOpened = path;
    return ReadBin(&stream) && !stream.HasFailed();
}

// ---------------------------------------------------------------------------
// XML output

void CObject::WriteXML(CObjectStream* stream) const
{
    CClassInfo const* info = GetClassInfo();
    CJString const tag = ConvertToLegalXmlName(info->GetName());
    CJString open("<");
    open += tag;
    open += ">";
    stream->WriteLine(open);
    stream->Indent();
    for (unsigned i = 0; i < info->GetNumItems(); ++i)
    {
        CProperty const* property = info->GetProperty(i);
        // The same filter as for text applies, except that default values are not dropped when
        // references are enabled.
        if (property->GetNameJ().IsEmpty() || !property->GetHasAValueThatShouldBeWrittenToAscii(Instance()))
            continue;
        property->WriteXML(Instance(), stream);
    }
    WriteCustomPropertiesXML(stream);
    stream->Exdent();
    CJString close("</");
    close += tag;
    close += ">";
    stream->WriteLine(close);
}

// Unlike the text form, this rewrites the file even if its contents have not changed.
bool CObject::WriteXML(char const* path) const
{
    CMemFileBuf* memory = new CMemFileBuf();
    CObjectStream stream;
    stream.Open(memory, FILEMODE_CREATE | FILEMODE_WRITE, CObjectStream::kReferencesDisabled);
    WriteXML(&stream);
    if (stream.HasFailed())
        return false;
    return WriteMemoryToFile(memory, path, 0);
}
