/*
 * Collects translatable texts and replaces a text by its table entry when one matches.
 * Constructing a CTranslatedJString puts its address and annotation in a shared queue, which
 * translates nothing by itself. SetTable sorts an array by key and takes it over;
 * TranslateWorkerFunction then builds a key from the text and binary-searches that array. Queue
 * and table are separate state with separate release calls.
 */
#include "core/text/CLocalizedText.h"

#include <algorithm>
#include <cstring>

char const* const ENGLISH_STRING_DELIMITER = "ENGLISH: ";
char const* const LOCALIZED_STRING_DELIMITER = "LOCALIZED: ";
char const* const END_LOCALIZATION_LINE_STRING_DELIMITER = "[END]";
char const* const ANNOTATION_FORMAT_STRING = " (%s)";
uint32_t const ENGLISH_STRING_DELIMITER_LEN = 9;
uint32_t const LOCALIZED_STRING_DELIMITER_LEN = 11;
uint32_t const END_LOCALIZATION_LINE_STRING_DELIMITER_LEN = 5;
uint32_t const ANNOTATION_FORMAT_STRING_LEN = 5 - 2;

CList<CStringAnnotationPair>* pForceAddStrings = nullptr;

// Constant-initialised (constexpr constructor), so it is valid before any
// translatable text of another file queues itself from its initialiser.
CLocalizedText LocalizedText;

namespace
{
// Never destroyed with the static objects: texts in other translation units
// may still be queued or read during static destruction. Only the library's
// unload frees it.
CList<CStringAnnotationPair>*& QueueSlot()
{
    // The null initialiser is a constant, so the slot is ready even when another file's static
    // constructor asks for the queue first.
    static CList<CStringAnnotationPair>* queue = nullptr;
    return queue;
}
} // namespace

CList<CStringAnnotationPair>& CLocalizedText::GetQueue()
{
    CList<CStringAnnotationPair>*& queue = QueueSlot();
    if (!queue)
        queue = new CList<CStringAnnotationPair>;
    return *queue;
}

void CLocalizedText::ReleaseQueue()
{
    CList<CStringAnnotationPair>*& queue = QueueSlot();
    // The global alias is cleared before the delete so that it does not dangle.
    if (pForceAddStrings == queue)
        pForceAddStrings = nullptr;
    delete queue;
    queue = nullptr;
}

CLocalizedText::~CLocalizedText()
{
    RemoveTables();
}

void CLocalizedText::QueToBeGottenWhenAvailable(CJString* text, char const* annotation, bool /*flag*/)
{
    CList<CStringAnnotationPair>& queue = GetQueue();
    pForceAddStrings = &queue;
    if (!text || text->IsEmpty())
        return;
    queue.Add(CStringAnnotationPair{text, annotation});
}

void CLocalizedText::Translate(CJString* text, char const* annotation, bool flag)
{
    TranslateWorkerFunction(text, annotation, flag);
}

// "Open" with annotation "menu" gives "Open[END] (menu)"; with a null or empty annotation the key
// is plain "Open".
CJString CLocalizedText::MakeKey(CJString const& english, char const* annotation)
{
    CJString key(english);
    if (annotation && *annotation)
    {
        key += END_LOCALIZATION_LINE_STRING_DELIMITER;
        key.AppendFormat(" (%s)", annotation);
    }
    return key;
}

void CLocalizedText::TranslateWorkerFunction(CJString* text, char const* annotation, bool /*flag*/)
{
    if (!text || text->IsEmpty() || !m_pTable || m_Count == 0)
        return;
    CJString key = MakeKey(*text, annotation);
    // Signed 64-bit bounds let high fall to -1 when the key sorts before entry 0; an unsigned
    // bound would wrap and index far outside the table.
    int64_t low = 0, high = static_cast<int64_t>(m_Count) - 1;
    while (low <= high)
    {
        int64_t mid = (low + high) / 2;
        int order = m_pTable[mid].m_Key.Compare(key);
        if (order == 0)
        {
            *text = m_pTable[mid].m_Translation;
            return;
        }
        if (order > 0)
            high = mid - 1;
        else
            low = mid + 1;
    }
}

void CLocalizedText::SetTable(CLocalizedString* table, uint32_t count)
{
    RemoveTables();
    if (!table)
        return;
    std::sort(table, table + count,
              [](CLocalizedString const& a, CLocalizedString const& b)
              { return a.m_Key.Compare(b.m_Key) < 0; });
    m_pTable = table;
    m_Count = count;
}

void CLocalizedText::RemoveTables()
{
    delete[] m_pTable;
    m_pTable = nullptr;
    m_Count = 0;
}

// The base class is filled first, so the queue's empty-text test sees the English text. The
// english pointer is kept, not copied, and must outlive the object.
CTranslatedJString::CTranslatedJString(char const* english, char const* annotation, bool flag)
    : CJString(english), m_pEnglish(english)
{
    LocalizedText.QueToBeGottenWhenAvailable(this, annotation, flag);
}
