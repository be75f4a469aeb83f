// Translatable texts and the translation table.
//
// User-visible texts fixed in the program are global CTranslatedJString
// objects: a CJString that starts out as the English text and queues itself,
// with an annotation for the translator, for a later translation step.
// CLocalizedText holds the translation table; a text with an entry in it is
// replaced by its translation. Nothing loads a table yet, so every text keeps
// its English form.
#pragma once

#include "core/memory/CList.h"
#include "core/text/CJString.h"

#include <cstdint>

// Delimiter texts of the translation file format. Only "[END]" and " (%s)"
// are used by the lookup.
extern char const* const ENGLISH_STRING_DELIMITER;               // "ENGLISH: "
extern char const* const LOCALIZED_STRING_DELIMITER;             // "LOCALIZED: "
extern char const* const END_LOCALIZATION_LINE_STRING_DELIMITER; // "[END]"
extern char const* const ANNOTATION_FORMAT_STRING;               // " (%s)"
extern uint32_t const ENGLISH_STRING_DELIMITER_LEN;
extern uint32_t const LOCALIZED_STRING_DELIMITER_LEN;
extern uint32_t const END_LOCALIZATION_LINE_STRING_DELIMITER_LEN;
extern uint32_t const ANNOTATION_FORMAT_STRING_LEN; // without the "%s"

struct CStringAnnotationPair
{
    CJString* m_pString;       // the registered text (a global, not owned)
    char const* m_pAnnotation; // what the text means, for the translator; may be null
};

// The queue of registered texts (made on first use).
extern CList<CStringAnnotationPair>* pForceAddStrings;

struct CLocalizedString
{
    CJString m_Key;         // English text, then "[END]" and " (annotation)" when annotated
    CJString m_Translation; // the translated text
};

class CLocalizedText
{
public:
    constexpr CLocalizedText() : m_pTable(nullptr), m_Count(0) {}
    ~CLocalizedText();
    CLocalizedText(CLocalizedText const&) = delete;
    CLocalizedText& operator=(CLocalizedText const&) = delete;

    // Queues a non-empty text with its annotation; flag is not used.
    void QueToBeGottenWhenAvailable(CJString* text, char const* annotation, bool flag);
    void Translate(CJString* text, char const* annotation, bool flag = false);
    void TranslateWorkerFunction(CJString* text, char const* annotation, bool flag);
    void RemoveTables();

    // Installs a table (sorted here by key); the object takes ownership of the
    // array, which must come from new[]. Keys are built with MakeKey.
    void SetTable(CLocalizedString* table, uint32_t count);
    static CJString MakeKey(CJString const& english, char const* annotation);

    uint32_t GetEntryCount() const { return m_Count; }
    // The registered texts, in registration order (empty before any).
    static CList<CStringAnnotationPair>& GetQueue();
    // Frees the queue; only for the library's unload, once no text is left.
    static void ReleaseQueue();

private:
    CLocalizedString* m_pTable; // sorted ascending by CJString::Compare of the keys
    uint32_t m_Count;           // entries in the table
};

extern CLocalizedText LocalizedText;

class CTranslatedJString : public CJString
{
public:
    CTranslatedJString(char const* english, char const* annotation = nullptr, bool flag = false);
    CTranslatedJString& operator=(CJString const& other)
    {
        CJString::operator=(other);
        return *this;
    }
    char const* GetEnglish() const { return m_pEnglish; }

private:
    char const* m_pEnglish; // the English source text it was made from
};

// For texts only editors show: a plain string, never queued.
class CTranslatedEditorJString : public CJString
{
public:
    explicit CTranslatedEditorJString(char const* english) : CJString(english) {}
};
