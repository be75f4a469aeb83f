// CJString: the engine's one string value type.
//
// A string is one pointer to a data block that copies share by reference
// counting; the block is copied only when a holder writes to it. The block
// holds either 8-bit text or 16-bit ("Unicode") text:
//
//   reference count  u32  holders of the block
//   capacity         u32  size of the text area in bytes (N for 8-bit text,
//                         2N + 1 for 16-bit text of N characters)
//   Unicode flag     u8   0: 8-bit bytes, 1: 16-bit units in machine order
//   text             the characters
//   terminator       a zero byte, or a zero 16-bit unit
//
// The length is not stored: it is the number of characters before the first
// zero character. Growth is exact; reserve with Expand or GetBuffer before
// building long texts.
//
// Because the object is a single pointer and has no virtual functions, a
// CJString survives being moved as raw bytes (object properties do that).
// A CJString living in raw memory that no constructor ran over is made valid
// with InitHack and released with FreeHack.
//
// All positions and lengths are in characters (bytes of 8-bit text, units of
// 16-bit text). A null char const* argument counts as empty text.
#pragma once

#include <cstdarg>
#include <cstdint>

#if defined(__GNUC__) || defined(__clang__)
#define NIMBREL_PRINTF_FORMAT(fmtIndex, firstArg) __attribute__((format(printf, fmtIndex, firstArg)))
#else
#define NIMBREL_PRINTF_FORMAT(fmtIndex, firstArg)
#endif

class CJString
{
public:
    // ReleaseBuffer(kAtPresentLength) ends the text where it already ends.
    static constexpr uint32_t kAtPresentLength = 0xFFFFFFFFu;

    // ---- Construction and assignment ------------------------------------
    CJString();
    CJString(CJString const& other);
    CJString(CJString&& other) noexcept;
    CJString(char const* text);
    // An 8-bit block of capacity n holding at most n bytes of text (stops at a
    // zero byte); n = 0 gives the empty string.
    CJString(char const* text, uint32_t n);
    // The same for 16-bit text, giving a 16-bit block.
    CJString(unsigned short const* text, uint32_t n);
    // ch repeated n times; a code above 255 gives 16-bit text.
    CJString(unsigned short ch, uint32_t n);
    // Exactly alen bytes of a followed by blen bytes of b.
    CJString(char const* a, uint32_t alen, char const* b, uint32_t blen);
    ~CJString();

    CJString& operator=(CJString const& other);
    CJString& operator=(CJString&& other) noexcept;
    CJString& operator=(char const* text);

    void Set(CJString const& other);
    // A new copy of the first n characters of other (as Mid(0, n)).
    void Set(CJString const& other, uint32_t n);
    // Always leaves 8-bit text.
    void Set(char const* text);
    // At most n bytes of text (stops at a zero byte) in a block of capacity
    // n; the block held alone is reused when it has room. The cheap way to
    // assign text whose length is known (no strlen). text may point into
    // this string's own text.
    void Set(char const* text, uint32_t n);

    void Empty();
    // Writes a zero at position 0 and keeps the block when it is held alone.
    void EmptyContentsButPreserveBuffer();

    // For strings in raw memory that no constructor ran over.
    void InitHack();
    void FreeHack();

    // ---- Access and state -----------------------------------------------
    char const* GetCharPtr() const;
    unsigned short const* GetUnicodePtr() const;

    unsigned char GetChar(uint32_t i) const;
    unsigned short GetUnicode(uint32_t i) const;
    // 16-bit text: the unit; 8-bit text: the byte widened as a signed value.
    unsigned short operator[](uint32_t i) const;

    bool IsUnicode() const;
    bool IsEmpty() const;
    bool ContainsSomething() const { return !IsEmpty(); }
    uint32_t GetLen() const;
    uint32_t GetLengthInBytes() const;
    // Capacity in characters.
    uint32_t GetCapacity() const;
    uint32_t GetAvailableSpaceLeftInBuffer() const;
    bool GetContainsOnlyAsciiCharacters() const;

    // ---- Buffers and capacity -------------------------------------------
    void ExpandPreserveUnique(uint32_t n);
    void ExpandReplaceUnique(uint32_t n);
    void Expand(uint32_t n);
    char* GetBuffer(uint32_t n);
    unsigned short* GetUnicodeBuffer(uint32_t n);
    char* GetBufferDiscardOldData(uint32_t n);
    void ReleaseBuffer(uint32_t n = kAtPresentLength);
    // i must not exceed the capacity in characters.
    void SetCharacter(uint32_t i, unsigned short ch);

    // ---- Conversion and storage encoding --------------------------------
    void ConvertToUnicode();
    void ConvertToASCII();
    // 8-bit text for storage: "UNICODE-HEX<" + hex of the bytes + ">" when the
    // text holds codes above 255.
    CJString EncodeUnicodeAsHex() const;
    void DecodeHexUnicode();
    void HexStringToBin(unsigned char* dst, uint32_t n) const;

    // ---- Comparison -----------------------------------------------------
    int Compare(CJString const& other) const;
    int CompareNoCase(CJString const& other) const;
    int Compare(char const* text) const;
    int CompareNoCase(char const* text) const;
    int ComparePartialNoCase(CJString const& other, uint32_t n) const;

    bool operator==(CJString const& other) const { return Compare(other) == 0; }
    bool operator!=(CJString const& other) const { return Compare(other) != 0; }
    bool operator<(CJString const& other) const { return Compare(other) < 0; }
    bool operator==(char const* text) const { return Compare(text) == 0; }
    bool operator!=(char const* text) const { return Compare(text) != 0; }

    // ---- Searching (positions in characters, -1 when not found) ----------
    int FindString(CJString const& s, int start = 0) const;
    int FindString(char const* s, int start = 0) const;
    int FindStringNoCase(CJString const& s, int start = 0) const;
    int FindCharacter(unsigned short ch, int start = 0, bool forward = true) const;
    uint32_t CountOccurrencesOfCharacter(unsigned short ch, uint32_t start = 0) const;
    uint32_t GetNumberOfLinesInString(uint32_t start = 0) const;
    bool IsWhiteSpace(uint32_t i) const;
    uint32_t FindFirstNonWhiteSpace() const;

    // ---- Substrings -----------------------------------------------------
    CJString Mid(uint32_t start) const;
    CJString Mid(uint32_t start, uint32_t count) const;
    CJString Left(uint32_t n) const { return Mid(0, n); }
    CJString Right(uint32_t n) const;

    // ---- Appending and editing ------------------------------------------
    void Concatenate(CJString const& s, uint32_t n);
    void Concatenate(CJString const& s);
    void Concatenate(char const* text, uint32_t n);
    void Concatenate(char const* text);
    void Concatenate(unsigned short ch, uint32_t n);
    CJString& operator+=(CJString const& s);
    CJString& operator+=(char const* text);
    CJString& operator+=(char ch);

    void AppendStringWithSeparatorIfNeeded(char const* sep, CJString const& s);

    void Format(char const* fmt, ...) NIMBREL_PRINTF_FORMAT(2, 3);
    void FormatV(char const* fmt, va_list args);
    void AppendFormat(char const* fmt, ...) NIMBREL_PRINTF_FORMAT(2, 3);
    void AppendFormatV(char const* fmt, va_list args);
    void AppendDecimal(int64_t value, uint32_t pad, unsigned int width);

    void ReplaceString(uint32_t pos, uint32_t n, CJString const& s);
    void InsertString(uint32_t pos, CJString const& s);
    void InsertCharacter(uint32_t pos, unsigned short ch);
    void RemovePartOfString(uint32_t pos, uint32_t n);

    // Replace the first occurrence of find at or after start.
    bool ReplaceString(CJString const& find, CJString const& replacement, int start = 0);
    bool ReplaceString(char const* find, CJString const& replacement, int start = 0);
    bool ReplaceString(char const* find, char const* replacement, int start = 0);
    // Replace every occurrence; returns the number of replacements. An empty
    // find text replaces nothing.
    int ReplaceAllStrings(CJString const& find, CJString const& replacement, int start = 0);
    int ReplaceAllStrings(char const* find, CJString const& replacement, int start = 0);

    void ReplaceChar(char from, char to);
    void StripAllBut(char const* allowed);
    void StripWhiteSpace();
    bool StripSufixIfPresent(CJString const& s);
    bool StripSufixIfPresent(char const* s);
    void StripPrefixIfPresent(CJString const& s);
    void LTrim();
    void RTrim();
    void CleanUpFormatString();
    // Replace the first "%d" (else "%u", else "%i") by value formatted with
    // zero padding (pad 1) and width. Takes 64 bits so that a long of the
    // caller is never cut to 32.
    bool ReplaceDecimal(int64_t value, uint32_t pad, unsigned int width);
    // Replace the first "%f" (else "%g").
    bool ReplaceFloat(float value, uint32_t pad, unsigned int width, unsigned int precision);

    // ---- Numbers --------------------------------------------------------
    int32_t Atol() const;
    float Atof() const;
    // Decimal only: radix is accepted for callers' sake and not used.
    void Itoa(int value, int radix = 10);
    void LonglongToAscii(long long value);

    // ---- Paths and URLs (8-bit text) ------------------------------------
    void AppendFileToFolder(char const* name, uint32_t n);
    void AppendFileToFolder(char const* name);
    void AppendFileToFolder(CJString const& name);
    void MakePathName(CJString const& folder, CJString const& name);
    void MakePathName(CJString const& folder, CJString const& name, CJString const& extension);
    // root/folder/-name/file.ext: the "-"-prefixed folder of one list item.
    void MakeDashFolderPathName(CJString const& root, CJString const& path, CJString const& file,
                                char const* extension);
    static void SplitPathName(char const* path, CJString* folder, CJString* name);
    static void SplitPathName(CJString const& path, CJString* folder, CJString* name);
    CJString GetURLEncoded() const;

    // ---- Globals --------------------------------------------------------
    static CJString const& GetWhiteSpaceChars();

    // The shared block of every empty string (for tests and diagnostics).
    static void const* GetGlobalEmptyString();
    void const* GetBlock() const { return m_pBlock; }
    uint32_t GetReferenceCount() const;

private:
    // Block access; the fields are read and written through memcpy because
    // the block is laid out by hand, without padding.
    uint32_t RefCount() const;
    void SetRefCount(uint32_t n);
    uint32_t CapacityBytes() const;
    bool IsShared() const;
    char* Text() const;
    unsigned short* Wide() const;

    static unsigned char* NewBlock(uint32_t chars, bool unicode);
    // count bytes of 8-bit text (no zero among them) into a block of the given
    // capacity (at least count), in place when this string holds its block
    // alone with room enough.
    void AssignText(char const* text, uint32_t count, uint32_t capacity);
    static void Release(unsigned char* block);
    void AddReference();
    void TerminateReference();
    void Adopt(unsigned char* block);
    void Swap(CJString& other) noexcept;
    bool PointsInto(void const* p) const;
    unsigned short CodeAt(uint32_t i) const;
    int CompareCodes(CJString const& other, uint32_t n, bool fold) const;
    bool MatchesAt(uint32_t pos, CJString const& s, uint32_t n, bool fold) const;
    int FindCodes(CJString const& s, int start, bool fold) const;
    void PutCode(uint32_t i, unsigned short code);
    void AppendBytes(uint32_t len, char const* text, uint32_t n);
    bool ReplaceFirstOf(char const* const* placeholders, int count, CJString const& replacement);
    void FormatV1(char const* fmt, ...);
    static uint32_t FormatToBuffer(char* small, uint32_t smallSize, CJString* large, uint32_t* estimate,
                                   char const* fmt, va_list args);
    struct FormattedText;

    unsigned char* m_pBlock;
};

CJString operator+(CJString const& a, char const* b);
CJString operator+(char const* a, CJString const& b);
CJString operator+(CJString const& a, CJString const& b);
