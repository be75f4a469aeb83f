#pragma once
// The root of every data class. An object's persistent state is the list of
// property descriptors its class declares; through them objects are read and
// written as text, binary and XML property files, copied, compared and reset.

#include <cstdint>

#include "core/memory/CMemoryPool.h"
#include "core/objects/CClassInfo.h"
#include "core/objects/CObjectStream.h"
#include "core/properties/CProperty.h"
#include "core/text/CJString.h"

class CDynamicPropertyManager;
class CObjectEditor;
class CPropertyTreeSearchCallBack;
class CNetworkMessageStream;
class CFile;

// Tools that check object files learn of every line a text load passes over:
// a property name the class does not know (unknownName true, line is the
// name), or a line that is not "name=value" (a comment). Neither survives
// writing the object back. lineNumber counts the lines read from the file.
typedef void (*CSkippedObjectLineHook)(char const* className, char const* line, unsigned lineNumber,
                                       bool unknownName);
// Null (the default) tells nothing.
void SetSkippedObjectLineHook(CSkippedObjectLineHook hook);

// The name of the object file being read, named in fatal reports. A nested
// object's reader adds ":" and its field's name; those parts are kept aside
// and joined to the text only when someone reads the name, since nearly every
// file is read without anyone asking.
class CPropertyFileName
{
public:
    explicit CPropertyFileName(char const* text) : m_Text(text) {}
    CPropertyFileName(CPropertyFileName const&) = delete;
    CPropertyFileName& operator=(CPropertyFileName const&) = delete;

    CPropertyFileName& operator=(CJString const& text);
    CPropertyFileName& operator=(char const* text);
    CPropertyFileName& operator+=(CJString const& text);
    CPropertyFileName& operator+=(char const* text);

    CJString const& Get() const;
    operator CJString const&() const { return Get(); }
    char const* GetCharPtr() const { return Get().GetCharPtr(); }

    // Adds part to the name until the state saved before it is restored.
    void AppendLater(CJString const& part);

    struct CState
    {
        CJString m_Text;
        unsigned m_Parts;
        unsigned m_Joined;
    };
    CState Save() const { return CState{m_Text, m_Parts, m_Joined}; }
    void Restore(CState const& state);

private:
    static constexpr unsigned kKeptParts = 16;

    mutable CJString m_Text;          // the name with m_Joined of the parts
    CJString m_Part[kKeptParts];      // parts added by nested readers, outermost first
    unsigned m_Parts = 0;             // parts in use
    mutable unsigned m_Joined = 0;    // parts already in m_Text
};

extern CPropertyFileName LastPropertyFileOpened;
extern char const* s_ObjectIdString;

// Saves LastPropertyFileOpened and restores it when the scope ends.
class CLastPropertyFileScope
{
public:
    CLastPropertyFileScope() : m_Saved(LastPropertyFileOpened.Save()) {}
    ~CLastPropertyFileScope() { LastPropertyFileOpened.Restore(m_Saved); }
    CLastPropertyFileScope(CLastPropertyFileScope const&) = delete;
    CLastPropertyFileScope& operator=(CLastPropertyFileScope const&) = delete;

private:
    CPropertyFileName::CState m_Saved;
};

// A field that holds an object pointer, seen by an object that has just been
// read so that it may replace itself.
class CGenericTypedCObjectPointer
{
public:
    virtual ~CGenericTypedCObjectPointer() {}
    virtual void SetValue(CObject* object) = 0;
    virtual CObject* GetValue() const = 0;
    virtual CClassInfo* GetBaseClassInfo() const = 0;
};

class CUntypedCObjectPointer : public CGenericTypedCObjectPointer
{
public:
    CUntypedCObjectPointer(CObject*& field, CClassInfo* baseClass) : m_Field(field), m_pBaseClass(baseClass)
    {
    }
    void SetValue(CObject* object) override;
    CObject* GetValue() const override { return m_Field; }
    CClassInfo* GetBaseClassInfo() const override { return m_pBaseClass; }

private:
    CObject*& m_Field;
    CClassInfo* m_pBaseClass;
};

class CSubscriber
{
public:
    virtual void MessageFromPublisher(CObject*, char const*) {}
    virtual ~CSubscriber() {}
};

// Objects are made and dropped by the thousand while files are read: their
// blocks come from the per-thread small block cache.
class CObject : public CSubscriber, public CPooledClassBase
{
public:
    static CClassInfo* sm_pClassInfo;
    static CClassInfo* SGetClassInfo();
    static CObject* SNewObject(char const* sourceFile, unsigned line);
    static CObject* SArrayNewObject(unsigned count, char const* sourceFile, unsigned line);
    static void AddProperties();
    static void AddProperty(CProperty* property);

    CObject();
    CObject(CObject const&) = delete;
    CObject& operator=(CObject const&) = delete;
    ~CObject() override;

    virtual CClassInfo* GetClassInfo() const;
    virtual void NewCustomEditor(CObjectEditor*) {}
    virtual void EditorDoneAttaching(CObjectEditor*) {}
    virtual void EditorDoneEditing() {}
    virtual char const* GetLegacyName() const { return nullptr; }
    virtual void PreloadNow() const;
    virtual void SearchPropertyTree(CPropertyTreeSearchCallBack* callBack);
    virtual void WriteCustomPropertiesAscii(CObjectStream*) const {}
    virtual bool GetIndentAsciiFiles() const { return true; }
    virtual void ReadCustomPropertyAscii(char* name, char* value, CObjectStream* stream);
    virtual void WriteCustomPropertiesXML(CObjectStream*) const {}
    virtual void WriteCustomPropertiesBin(CObjectStream*) const {}
    virtual bool ReadCustomPropertiesBin(CObjectStream*) { return true; }
    virtual void WriteDeltasToNetwork(CNetworkMessageStream* stream, CObject const* previous) const;
    virtual void ReadDeltasFromNetwork(CNetworkMessageStream const* stream);
    virtual void PreReadCleanUp() {}
    virtual void PostReadCleanUp(CGenericTypedCObjectPointer*) {}
    virtual void ResetToDefault();
    virtual bool Copy(CObject const* other);
    virtual unsigned GetMemorySize() const;
    virtual void GetDescription(CJString& out, char const* suffix) const;
    virtual void SetParent(CObject*) {}

    // Factories.
    CObject* NewObject(char const* sourceFile, unsigned line) const;
    CObject* CloneObject(char const* sourceFile, unsigned line) const;
    static CObject* NewAndLoad(CJString const* path, unsigned long openFlags, bool writeBack, CObject** out);

    // Queries.
    bool IsA(CClassInfo const* classInfo) const;
    CDynamicPropertyRegistry* GetDynamicPropertyRegistry() const;
    bool HasA(CProperty const* property) const;
    CInstanceData* FindDynamicProperty(CProperty const* property) const;
    bool Remove(CProperty const* property);
    CInstanceData* AddWithUninitializedValue(CProperty const* property);
    CInstanceData* FindOrAddDynamicPropertyWithUninitializedValue(CProperty const* property);
    CDynamicPropertyManager* GetDynamicPropertyManager() const { return m_pDynamicPropertyManager; }
    bool IsSame(CObject const* other) const;

    // Property access by descriptor.
    void GetPropertyAsAscii(CProperty const* property, CJString& out, bool append) const;
    void SetPropertyFromAscii(CProperty const* property, char const* name, char const* value,
                              CObjectStream* stream, uint32_t linePosition);
    void SetPropertyFromAscii(CProperty const* property, char const* value, CObjectStream* stream);

    // Files and streams.
    bool ReadAscii(CObjectStream* stream);
    bool ReadAscii(char const* path, unsigned long openFlags);
    bool ReadAsciiNoReset(CObjectStream* stream, bool embedded);
    void WriteAscii(CObjectStream* stream, bool withHeader) const;
    // False when the file could not be written; *error (when given) is then
    // the error number of the call that failed, 0 when none did (the name
    // was refused).
    bool WriteAscii(char const* path, unsigned long openFlags, int* error = nullptr) const;
    bool ReadBin(CObjectStream* stream);
    void WriteBin(CObjectStream* stream) const;
    void WriteXML(CObjectStream* stream) const;
    // Whole-file helpers over the stream forms: binary and XML to a path,
    // written through a temporary file and renamed into place.
    bool WriteBin(char const* path) const;
    bool ReadBin(char const* path);
    bool WriteXML(char const* path) const;

    // Loading never rewrites data files unless the caller turns this on.
    static void SetWriteBackOnLoadAllowed(bool allowed);

protected:
    void InitProperties();
    void FreeProperties();
    // Fields of an object live at the descriptors' offsets from here.
    CInstanceData* Instance() { return reinterpret_cast<CInstanceData*>(this); }
    CInstanceData const* Instance() const { return reinterpret_cast<CInstanceData const*>(this); }

private:
    friend class CDynamicPropertyProperty;
    CDynamicPropertyManager* m_pDynamicPropertyManager; // owned, null until the first dynamic property
};

// A registered abstract class, named where no class may be used.
class CClassThatCanNotBeConstructedOrDerivedFrom : public CObject
{
    NIMBREL_DECLARE_CLASS(CClassThatCanNotBeConstructedOrDerivedFrom)
public:
    CClassThatCanNotBeConstructedOrDerivedFrom() { InitProperties(); }
    ~CClassThatCanNotBeConstructedOrDerivedFrom() override { FreeProperties(); }
};

template <class T> class CTypedCObjectPointer : public CGenericTypedCObjectPointer
{
public:
    explicit CTypedCObjectPointer(T*& field) : m_Field(field) {}
    void SetValue(CObject* object) override
    {
        m_Field = (object && object->IsA(T::SGetClassInfo())) ? static_cast<T*>(object) : nullptr;
    }
    CObject* GetValue() const override { return m_Field; }
    CClassInfo* GetBaseClassInfo() const override { return T::SGetClassInfo(); }

private:
    T*& m_Field;
};
