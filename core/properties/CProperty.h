#pragma once
// The descriptor of one persistent field of a data class: where the value
// lies, how large it is, and how it is read and written as text, binary,
// XML and network data.

#include <cstddef>
#include <cstdint>

#include "core/text/CJString.h"

class CObject;
class CClassInfo;
class CObjectStream;
class CNetworkMessageStream;
class CObjectEditor;
class CPropertyTreeSearchCallBack;
class CContextStack;
class CMessage;
class CVirtualArray;

// The base address every value operation receives: the object itself, a
// dynamic property's value block or an array element. Never dereferenced
// as a type of its own.
struct CInstanceData;

// Byte offset of a member of a data class. Data classes are polymorphic, so
// this is offsetof on a non-standard-layout type, which both compilers
// support for classes without virtual bases.
#define NIMBREL_OFFSET(Class, member)                                                                        \
    (                                                                                                        \
        []() -> unsigned                                                                                     \
        {                                                                                                    \
            _Pragma("GCC diagnostic push")                                                                   \
                _Pragma("GCC diagnostic ignored \"-Winvalid-offsetof\"") return static_cast<unsigned>(       \
                    offsetof(Class, member));                                                                \
            _Pragma("GCC diagnostic pop")                                                                    \
        }())
#define NIMBREL_SIZE(Class, member) static_cast<unsigned>(sizeof(static_cast<Class*>(nullptr)->member))
#define NIMBREL_MEMBER(Class, member) (&static_cast<Class*>(nullptr)->member)

// Shared helpers for the concrete property types.
namespace PropertyDetail
{
inline char* At(CInstanceData* instance, unsigned offset)
{
    return reinterpret_cast<char*>(instance) + offset;
}
inline char const* At(CInstanceData const* instance, unsigned offset)
{
    return reinterpret_cast<char const*>(instance) + offset;
}
inline CObject* AsObject(CInstanceData* instance)
{
    return reinterpret_cast<CObject*>(instance);
}
inline CObject const* AsObject(CInstanceData const* instance)
{
    return reinterpret_cast<CObject const*>(instance);
}

// The fast path of the two readers below: an optional sign and up to 18
// decimal digits are read inline; anything else goes to Slow.
template <class R, R (*Slow)(char const*)> inline R AsciiToNumber(char const* text)
{
    char const* p = text;
    bool const negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;
    if (static_cast<unsigned>(*p - '0') > 9)
        return Slow(text);
    int64_t value = 0;
    for (int digits = 0; static_cast<unsigned>(*p - '0') <= 9; ++p, ++digits)
    {
        if (digits == 18)
            return Slow(text);
        value = value * 10 + (*p - '0');
    }
    return static_cast<R>(negative ? -value : value);
}

// atoi, with the plain decimal numbers of object files read inline: nearly
// every value line holds one. Anything else (white space in front, more
// digits than a 64-bit accumulator holds without overflow) goes to atoi, so
// the answer is atoi's in every case.
int AsciiToIntSlow(char const* text);
inline int AsciiToInt(char const* text) { return AsciiToNumber<int, AsciiToIntSlow>(text); }

// The number as strtoll reads it, saturated at the 64-bit bounds: callers
// saturate or refuse a value beyond their own type instead of letting it
// wrap ("4294967299" is not 3).
int64_t AsciiToInt64Slow(char const* text);
inline int64_t AsciiToInt64(char const* text) { return AsciiToNumber<int64_t, AsciiToInt64Slow>(text); }
// The same, saturated at the int32_t bounds.
inline int32_t AsciiToInt32Saturated(char const* text)
{
    int64_t const value = AsciiToInt64(text);
    return value < INT32_MIN ? INT32_MIN : value > INT32_MAX ? INT32_MAX : static_cast<int32_t>(value);
}
} // namespace PropertyDetail

class CProperty
{
public:
    typedef unsigned CEditableFlag;

    CProperty(char const* name, char const* units, unsigned offset, unsigned size, CEditableFlag editable);
    explicit CProperty(CProperty const* other);
    // Clones copy through here, so that the name's text is the copy's own.
    CProperty(CProperty const& other) : CProperty(&other) {}
    virtual ~CProperty();

    virtual CProperty* Clone() const = 0;
    virtual bool CanBeUsedByDynamicProperties() const = 0;
    virtual void Copy(CInstanceData* destination, CInstanceData const* source,
                      CProperty const* sourceProperty) const = 0;
    virtual bool IsSame(CInstanceData const* a, CInstanceData const* b, CProperty const* bProperty) const;
    // Init and Free do nothing here; a class that overrides either keeps
    // GetHasInitOrFree true, so that objects call them.
    virtual void Init(CInstanceData* instance) const;
    virtual void Free(CInstanceData* instance) const;
    // False for a plain value that needs no work when an object is made or
    // destroyed: its class then leaves it out of those loops.
    virtual bool GetHasInitOrFree() const { return true; }
    virtual void ResetToDefault(CInstanceData* instance) const = 0;
    virtual void PostReadCleanUp(CInstanceData* instance, bool referencesDisabled) const;
    virtual void GetValueAsAscii(CInstanceData const* instance, CJString& out) const = 0;
    virtual void SetValueFromAscii(CInstanceData* instance, char const* value,
                                   CObjectStream* stream) const = 0;
    virtual void SetValueFromAsciiWithName(CInstanceData* instance, char const* name, char const* value,
                                           CObjectStream* stream, uint32_t linePosition) const;
    virtual bool GetHasAValueThatShouldBeWrittenToAscii(CInstanceData const* instance) const;
    virtual bool GetHasDefaultValue(CInstanceData const* instance) const;
    virtual void WriteAsciiNameEquals(CInstanceData const* instance, CObjectStream* stream) const;
    virtual void WriteAscii(CInstanceData const* instance, CObjectStream* stream) const;
    virtual void WriteXML(CInstanceData const* instance, CObjectStream* stream) const;
    virtual void WriteXMLDataBetweenTags(CInstanceData const* instance, CObjectStream* stream) const;
    virtual void WriteBin(CInstanceData const* instance, CObjectStream* stream) const = 0;
    virtual bool ReadBin(CInstanceData* instance, CObjectStream* stream) const = 0;
    // Network deltas: the concrete bodies come with the network message stream.
    virtual void WriteDeltasToNetwork(CInstanceData const* instance, CNetworkMessageStream* stream,
                                      CInstanceData const* previous) const;
    virtual void ReadDeltasFromNetwork(CInstanceData* instance, CNetworkMessageStream const* stream) const;
    virtual unsigned GetBitMask() const;
    virtual bool GetAllowDuplicateOffsets() const;
    virtual bool IsValid(CClassInfo* classInfo) const;
    virtual bool GetDoesPropertyContainASubPropertyNamed(char const* name) const;
    virtual void PreloadNow(CInstanceData const* instance) const;
    virtual void SearchPropertyTree(CInstanceData* instance, CPropertyTreeSearchCallBack* callBack) const;
    virtual bool HandleMessage(CInstanceData* instance, CContextStack* context, CMessage* message) const;
    virtual CInstanceData* AllocInstance(char const* sourceFile, unsigned line) const;
    virtual void DeallocInstance(CInstanceData* instance) const;
    virtual CInstanceData* ArrayAlloc(unsigned long count, char const* sourceFile, unsigned line) const;
    virtual void ArrayDealloc(CInstanceData* array) const;
    virtual void MoveProperty(CInstanceData* destination, CInstanceData const* source) const;
    virtual unsigned GetTotalSize() const;

    char const* GetName() const { return m_pNameText; }
    uint32_t GetNameLength() const { return m_NameLength; }
    char const* GetLegacyName() const { return m_LegacyName.GetCharPtr(); }
    CJString const& GetNameJ() const { return m_Name; }
    CJString const& GetGroup() const { return m_Group; }
    CJString const& GetDescription() const { return m_Description; }
    CJString const& GetUnits() const { return m_Units; }
    CJString const& GetMemberName() const { return m_MemberName; }
    unsigned GetOffset() const { return m_Offset; }
    unsigned GetSize() const { return m_Size; }
    unsigned GetMemberSize() const { return m_MemberSize; }
    CEditableFlag GetEditableFlag() const { return m_Editable; }
    bool GetIsRegisteredForUseByDynamicProperties() const { return m_RegisteredForDynamicUse; }
    bool GetPropertyIsAMemberOfACObject() const { return m_MemberOfAnObject; }

    void SetDescription(char const* text);
    void SetLegacyName(char const* name);
    void SetIsRegisteredForuseByDynamicProperties();
    void SetPropertyIsAMemberOfACObject(bool member);
    // Names a line in a file may carry for this property: its name or, when
    // set, its legacy name (both case-insensitive).
    bool IsNamed(char const* name) const;
    // The same for a name of length bytes, as the readers know it.
    bool IsNamed(char const* name, uint32_t length) const;

    void RegisterForUseOn(CClassInfo* classInfo, unsigned options);
    CInstanceData* AddUninitializedValueTo(CObject* object) const;
    bool RemoveFrom(CObject* object) const;
    bool IsOn(CObject const* object) const;

protected:
    CJString m_Name;        // the text before "=" in property files
    char const* m_pNameText; // m_Name's text, asked for on nearly every line read
    uint32_t m_NameLength;   // bytes of m_Name, which never changes
    CJString m_Description; // help text for editors
    CJString m_Group;       // editor group: the part of the given name before the first "/"
    unsigned m_Offset;      // where the value lies in the instance data
    unsigned m_Size;        // bytes of the value
    unsigned m_MemberSize;  // bytes of the whole member (the array record for arrays)
    CJString m_MemberName;  // the source member this describes
    bool m_MemberOfAnObject;
    CEditableFlag m_Editable;       // non-zero: shown in object descriptions
    CJString m_LegacyName;          // an older name readers also accept
    CJString m_Units;               // unit label ("Pixels", "Points")
    bool m_RegisteredForDynamicUse; // registered as a dynamic property somewhere
};

// The value operations every concrete descriptor class overrides, declared
// inside the class (followed by a semicolon). The storage group copies,
// compares and resets the value, reads and writes its binary form and
// allocates arrays of it; the text group converts it to and from text and
// carries its network deltas. NIMBREL_PROPERTY_VALUE_OVERRIDES declares both;
// a class hierarchy that implements them at different levels names the
// groups one by one.
#define NIMBREL_PROPERTY_STORAGE_OVERRIDES                                                                   \
    void Copy(CInstanceData* destination, CInstanceData const* source, CProperty const* sourceProperty)      \
        const override;                                                                                      \
    bool IsSame(CInstanceData const* a, CInstanceData const* b, CProperty const* bProperty) const override;  \
    void ResetToDefault(CInstanceData* instance) const override;                                             \
    void WriteBin(CInstanceData const* instance, CObjectStream* stream) const override;                      \
    bool ReadBin(CInstanceData* instance, CObjectStream* stream) const override;                             \
    CInstanceData* ArrayAlloc(unsigned long count, char const* sourceFile, unsigned line) const override;    \
    void ArrayDealloc(CInstanceData* array) const override

#define NIMBREL_PROPERTY_TEXT_OVERRIDES                                                                      \
    void GetValueAsAscii(CInstanceData const* instance, CJString& out) const override;                       \
    void SetValueFromAscii(CInstanceData* instance, char const* value, CObjectStream* stream)                \
        const override;                                                                                      \
    void WriteDeltasToNetwork(CInstanceData const* instance, CNetworkMessageStream* stream,                  \
                              CInstanceData const* previous) const override;                                 \
    void ReadDeltasFromNetwork(CInstanceData* instance, CNetworkMessageStream const* stream) const override

#define NIMBREL_PROPERTY_VALUE_OVERRIDES                                                                     \
    NIMBREL_PROPERTY_STORAGE_OVERRIDES;                                                                      \
    NIMBREL_PROPERTY_TEXT_OVERRIDES

// The further overrides of a descriptor whose value holds other values (a
// nested object, an array of elements): it owns what it holds, cleans up
// after a read, takes the lines that name its sub-properties, writes itself
// as a block, and passes preloading and tree searches on to what it holds.
#define NIMBREL_PROPERTY_NESTED_OVERRIDES                                                                    \
    void Init(CInstanceData* instance) const override;                                                       \
    void Free(CInstanceData* instance) const override;                                                       \
    void PostReadCleanUp(CInstanceData* instance, bool referencesDisabled) const override;                   \
    void SetValueFromAsciiWithName(CInstanceData* instance, char const* name, char const* value,             \
                                   CObjectStream* stream, uint32_t linePosition) const override;             \
    bool GetHasAValueThatShouldBeWrittenToAscii(CInstanceData const* instance) const override;               \
    bool GetHasDefaultValue(CInstanceData const* instance) const override;                                   \
    void WriteAsciiNameEquals(CInstanceData const* instance, CObjectStream* stream) const override;          \
    void WriteAscii(CInstanceData const* instance, CObjectStream* stream) const override;                    \
    bool GetDoesPropertyContainASubPropertyNamed(char const* name) const override;                           \
    void PreloadNow(CInstanceData const* instance) const override;                                           \
    void SearchPropertyTree(CInstanceData* instance, CPropertyTreeSearchCallBack* callBack) const override

// Registers a descriptor as a dynamic property of a class while static
// objects are constructed.
class CAutoRegisterDynamicProperty
{
public:
    CAutoRegisterDynamicProperty(CProperty* property, CClassInfo* classInfo, unsigned options,
                                 char const* description);
};

// Converts an internal value to the value an editor displays and back.
template <class T> class CFormula
{
public:
    virtual ~CFormula() {}
    virtual T Calculate(T internal) const = 0;
    virtual T ReverseCalculate(T display) const = 0;
};

template <class T> class CNullFormula : public CFormula<T>
{
public:
    T Calculate(T internal) const override { return internal; }
    T ReverseCalculate(T display) const override { return display; }
    static CNullFormula<T>* Shared()
    {
        static CNullFormula<T> s_Formula;
        return &s_Formula;
    }
};

// Makes a name usable as an XML tag: blanks, '?', '&' and '\'' become '_',
// and so does any other character a tag cannot hold.
CJString ConvertToLegalXmlName(char const* name);
// Appends text to out with the XML special characters escaped.
void AppendXmlEscaped(CJString& out, char const* text);
