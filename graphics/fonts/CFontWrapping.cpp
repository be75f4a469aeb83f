// Wrapping text into a pixel width, and laying out paragraphs with margins
// and a justification for the first line and another for the following
// lines. Every line stays strictly narrower than its width.

#include "graphics/fonts/CFont.h"

namespace
{
inline unsigned CodeAt(CJString const& text, uint32_t i)
{
    return text.IsUnicode() ? text.GetUnicode(i) : text.GetChar(i);
}

// The room between the margins, in unsigned arithmetic: margins wider than
// the box wrap around to a room wider than any text, which then stands on
// one line, unwrapped.
inline unsigned RoomBetween(unsigned width, unsigned left, unsigned right)
{
    // With width 100 and margins 60 and 50 the result is 100 - 110, which wraps to 4294967286 in
    // 32 bits.
    return width - (left + right);
}

// A line's x, also in wrap-around arithmetic (a wrapped room puts a centred
// line far away, never into an overflow).
inline int LineX(int x, unsigned left, unsigned available, CJustification justification)
{
    // The result is the point the line is aligned on, not always its left edge: Print gets it
    // together with the same justification. For x 10, left 20 and 100 pixels available it is 30
    // for a left-aligned line, 80 for a centred one and 130 for a right-aligned one.
    unsigned offset = left;
    if (justification == JUSTIFY_CENTER)
        offset += available / 2;
    else if (justification == JUSTIFY_RIGHT)
        offset += available;
    return static_cast<int>(static_cast<unsigned>(x) + offset);
}

// Calls f(part) for each '\n'-separated part of text (at least one part for
// a non-empty text, none for an empty one).
template <class F> void ForEachParagraph(CJString const& text, F f)
{
    // Two '\n' in a row give an empty part between them, while a '\n' at the very end adds none:
    // "a\n\nb" gives "a", "" and "b", but "a\n" gives only "a", because start has then reached
    // length.
    uint32_t const length = text.GetLen();
    uint32_t start = 0;
    while (start < length)
    {
        int const end = text.FindCharacter('\n', static_cast<int>(start));
        if (end < 0)
        {
            f(text.Mid(start));
            return;
        }
        f(text.Mid(start, static_cast<uint32_t>(end) - start));
        start = static_cast<uint32_t>(end) + 1;
    }
}
} // namespace

// ---------------------------------------------------------------------------
// One line

unsigned CFont::WrapLine(CJString const& text, uint32_t start, unsigned width, CJString* out, bool breakInsideWord)
{
    // Returns how many characters from start on belong to this line, and appends them to out when
    // there is one; out is not emptied first. The count includes the trailing blank or '\n' the
    // line took along, so the caller can add it to its position. Text that is not Unicode is first
    // tried in whole words, and cut inside a word only if not even the first word fits and
    // breakInsideWord allows it. Unicode text goes straight to the character pass, where
    // breakInsideWord plays no part.
    uint32_t const length = text.GetLen();
    if (!text.IsUnicode())
    {
        // Word pass: whole chunks (a word with its trailing blank or '\n')
        // while the total stays below the width.
        uint32_t p = start;
        uint32_t pendingLength = 0;
        unsigned pendingWidth = 0;
        bool pendingEndsLine = false;
        bool stoppedOnLine = false;
        unsigned total = 0;
        for (;;)
        {
            if (p >= length)
                break;
            // A chunk is measured in one round and accepted or refused in the next. With
            // characters 10 pixels wide and a width of 60, "ab cde f" goes like this: "ab " makes
            // 30 and is taken, "cde " would make 70 and is refused, so the line is "ab " and 3 is
            // returned. The first round has nothing pending and only stops here for a width of 0.
            total += pendingWidth;
            if (total >= width)
            {
                stoppedOnLine = pendingEndsLine;
                break;
            }
            if (pendingLength)
            {
                if (out)
                    out->Concatenate(text.GetCharPtr() + p, pendingLength);
                p += pendingLength;
            }
            // The '\n' has been taken into the line and the count, so the next line starts after
            // it.
            if (pendingEndsLine)
                break;
            uint32_t end = p;
            pendingWidth = 0;
            while (end < length)
            {
                unsigned const code = text.GetChar(end);
                ++end;
                if (code == ' ' || code == '\n')
                {
                    // A blank counts towards the width, a '\n' does not. With characters 10 pixels
                    // wide, "abcd " makes 50 and does not fit a width of 50, though "abcd" alone
                    // would.
                    pendingEndsLine = code == '\n';
                    if (code == ' ')
                        pendingWidth += GetWidth(code);
                    break;
                }
                pendingWidth += GetWidth(code);
            }
            pendingLength = end - p;
        }
        uint32_t const consumed = p - start;
        // One whole chunk is enough to end the search here; the character pass below is for a
        // first word wider than the line.
        if (consumed > 0)
            return consumed;
        if (stoppedOnLine || !breakInsideWord)
            return 0;
    }
    // Character pass: as many characters as stay below the width; '\n' is
    // an ordinary character of no width here.
    uint32_t n = 0;
    unsigned total = 0;
    while (start + n < length)
    {
        // With characters 10 pixels wide and a width of 35, three are taken (30) and the fourth
        // (40) is refused. If the first character already reaches the width, the result is 0, and
        // callers must treat that as no progress.
        total += GetWidth(CodeAt(text, start + n));
        if (total >= width)
            break;
        ++n;
    }
    if (out && n)
        out->Concatenate(text.Mid(start, n));
    return n;
}

unsigned CFont::WrapToBuffer(CJString* text, unsigned int width, CJString* out, bool breakInsideWord)
{
    // A null text counts as nothing fitted. Only the first line is taken, and it is added to
    // whatever out already holds.
    return text ? WrapLine(*text, 0, width, out, breakInsideWord) : 0;
}

CJString CFont::InsertNewLineCharsToWrapToBuffer(CJString const& text, unsigned int width)
{
    CJString result;
    uint32_t const length = text.GetLen();
    result.Expand(length);
    uint32_t p = 0;
    for (;;)
    {
        // Only the count is wanted here; the line is copied below, once its end has been trimmed.
        unsigned const n = WrapLine(text, p, width, nullptr, true);
        // Nothing left or nothing that fits: p could not move on, so going round again would never
        // end.
        if (n == 0)
            return result;
        // Blanks and line ends at the wrap point are dropped.
        unsigned k = n;
        // Trimming shortens only what is copied; p still moves by the full n. "ab\n\ncd" in a wide
        // enough box is read as "ab\n", "\n" and "cd"; the second trims to nothing but still gets
        // its line break, so the empty line survives.
        while (k > 0)
        {
            unsigned const code = CodeAt(text, p + k - 1);
            if (code != ' ' && code != '\n')
                break;
            --k;
        }
        if (k)
            result.Concatenate(text.Mid(p, k));
        p += n;
        if (p >= length)
            return result;
        // Added only when more text follows, so a '\n' that ends the text is dropped.
        result += "\n";
    }
}

CJString CFont::InsertNewLineCharsToWrapToBuffer(char const* text, unsigned int width)
{
    return InsertNewLineCharsToWrapToBuffer(CJString(text), width);
}

// ---------------------------------------------------------------------------
// Paragraphs

int CFont::LayOutParagraph(CFrameInterface* dest, int x, int* y, CJString const& paragraph, unsigned width,
                           int lineSpacing, CJustification firstJustification, unsigned firstLeft,
                           unsigned firstRight, CJustification otherJustification, unsigned otherLeft,
                           unsigned otherRight, unsigned* widestRightEdge, unsigned* lastRightEdge)
{
    // Drawing and measuring share this loop, so a measured text breaks at the same places as a
    // printed one: a null dest skips the printing and the edge pointers ask for the measurements.
    // The first round uses the first line's margins and justification, and each later round uses
    // the other set.
    unsigned available = RoomBetween(width, firstLeft, firstRight);
    unsigned const other = RoomBetween(width, otherLeft, otherRight);
    unsigned left = firstLeft;
    CJustification justification = firstJustification;
    uint32_t const length = paragraph.GetLen();
    uint32_t p = 0;
    int lines = 0;
    int yOffset = 0;
    unsigned rightEdge = 0;
    // How many blanks may be skipped before the next line: any number before the first one,
    // afterwards no more than the previous line had characters.
    uint32_t skipBudget = length;
    bool const counting = widestRightEdge || lastRightEdge;
    CJString line;
    auto noteRightEdge = [&]()
    {
        // The widest edge is only ever raised, so the caller sets it beforehand and can carry it
        // through several paragraphs. The last edge is overwritten by each line and ends up as the
        // last line's.
        if (widestRightEdge && rightEdge > *widestRightEdge)
            *widestRightEdge = rightEdge;
        if (lastRightEdge)
            *lastRightEdge = rightEdge;
    };
    for (;;)
    {
        while (skipBudget != 0 && p < length && CodeAt(paragraph, p) == ' ')
        {
            ++p;
            --skipBudget;
        }
        // WrapLine appends, so the previous line has to go first.
        line.Empty();
        // A line narrower than the following ones never breaks inside a word:
        // the word moves to the next, wider line instead.
        unsigned const n = WrapLine(paragraph, p, available, &line, available >= other);
        if (n > 0)
        {
            p += n;
            ++lines;
            if (dest)
                Print(dest, LineX(x, left, available, justification), (y ? *y : 0) + yOffset, line, justification,
                      0);
            // *y stays as it was until the loop ends, so each line's position is the starting y
            // plus this offset.
            yOffset += GetHeightBetweenBottomAndTopLine() + lineSpacing;
            if (counting)
            {
                if (justification == JUSTIFY_CENTER)
                    rightEdge = left + (GetWidth(line) + available) / 2;
                else if (justification == JUSTIFY_RIGHT)
                    rightEdge = left + available;
                else
                    rightEdge = left + GetWidth(line);
                noteRightEdge();
            }
            skipBudget = n;
        }
        else if (available < other)
        {
            // Nothing fitted on the narrower first line: it stays empty.
            ++lines;
            yOffset += GetHeightBetweenBottomAndTopLine() + lineSpacing;
            // Only the first line can get here, since available equals other from then on. The
            // edge noted is therefore still 0.
            if (counting)
                noteRightEdge();
            skipBudget = 0;
        }
        else
        {
            // On a line as wide as the following ones, no progress means that the paragraph is
            // used up or that not even one character fits. Another round would give the same
            // result.
            break;
        }
        // This also ensures the end of the loop: the branch for an empty first line cannot be
        // taken twice.
        available = other;
        left = otherLeft;
        justification = otherJustification;
    }
    // The spacing after the last line is included, so the next paragraph can start at *y directly.
    // Three lines of height 20 with spacing 4 move it by 72.
    if (y)
        *y += yOffset;
    return lines;
}

unsigned CFont::GetNumLinesWrappedWithMargins(CJString const& paragraph, unsigned int width, int lineSpacing,
                                              CJustification firstJustification, unsigned int firstLeft,
                                              unsigned int firstRight, CJustification otherJustification,
                                              unsigned int otherLeft, unsigned int otherRight,
                                              unsigned int* widestRightEdge, unsigned int* lastRightEdge)
{
    // Without a dest nothing is drawn, and without a y no position is carried on. The edge
    // pointers may be null; a widest edge that is passed needs a starting value.
    return static_cast<unsigned>(LayOutParagraph(nullptr, 0, nullptr, paragraph, width, lineSpacing,
                                                 firstJustification, firstLeft, firstRight, otherJustification,
                                                 otherLeft, otherRight, widestRightEdge, lastRightEdge));
}

int CFont::PrintWrappedWithMargins(CFrameInterface* dest, int x, int* y, CJString const& paragraph, unsigned int width,
                                   int lineSpacing, CJustification firstJustification, unsigned int firstLeft,
                                   unsigned int firstRight, CJustification otherJustification, unsigned int otherLeft,
                                   unsigned int otherRight)
{
    // Moves *y below the paragraph and returns the number of lines.
    return LayOutParagraph(dest, x, y, paragraph, width, lineSpacing, firstJustification, firstLeft, firstRight,
                           otherJustification, otherLeft, otherRight, nullptr, nullptr);
}

int CFont::PrintMultiLineWrappedWithMargins(CFrameInterface* dest, int x, int y, CJString const& text,
                                            unsigned int width, int lineSpacing, CJustification firstJustification,
                                            unsigned int firstLeft, unsigned int firstRight,
                                            CJustification otherJustification, unsigned int otherLeft,
                                            unsigned int otherRight)
{
    // y is this function's own copy: each paragraph moves it on for the next one, and the caller's
    // value stays as it was. The first-line margins and justification apply anew to every
    // paragraph, not just to the start of the text.
    int lines = 0;
    ForEachParagraph(text,
                     [&](CJString const& part)
                     {
                         lines += PrintWrappedWithMargins(dest, x, &y, part, width, lineSpacing, firstJustification,
                                                          firstLeft, firstRight, otherJustification, otherLeft,
                                                          otherRight);
                     });
    return lines;
}

int CFont::PrintMultiLineWrappedWithMargins(CFrameInterface* dest, int x, int y, char const* text, unsigned int width,
                                            int lineSpacing, CJustification firstJustification,
                                            unsigned int firstLeft, unsigned int firstRight,
                                            CJustification otherJustification, unsigned int otherLeft,
                                            unsigned int otherRight)
{
    return PrintMultiLineWrappedWithMargins(dest, x, y, CJString(text), width, lineSpacing, firstJustification,
                                            firstLeft, firstRight, otherJustification, otherLeft, otherRight);
}

// ---------------------------------------------------------------------------
// The wrapped-layout cache

namespace
{
bool SameLayout(CFont::CMultiLineCache const& cache, CJString const& text, unsigned width, int lineSpacing,
                CJustification firstJustification, unsigned firstLeft, unsigned firstRight,
                CJustification otherJustification, unsigned otherLeft, unsigned otherRight)
{
    // The address alone is not enough, because the same string object may hold other text by now,
    // so the characters are compared too. That comparison stands last, and runs only when all the
    // cheaper ones have matched.
    return cache.key == &text && cache.width == width && cache.lineSpacing == lineSpacing &&
           cache.firstJustification == firstJustification && cache.firstLeft == firstLeft &&
           cache.firstRight == firstRight && cache.otherJustification == otherJustification &&
           cache.otherLeft == otherLeft && cache.otherRight == otherRight && cache.text.Compare(text) == 0;
}
} // namespace

void CFont::UpdateMultiLineWrappedWithMarginsCache()
{
    // Works from the values stored in the cache alone, so the layout can be measured again without
    // the caller's string. Both edges start at 0 because the widest is only raised, and because an
    // empty text has no paragraph that would set them.
    CMultiLineCache& cache = m_MultiLineCache;
    cache.widestRightEdge = 0;
    cache.lastRightEdge = 0;
    unsigned lines = 0;
    CJString const text = cache.text;
    ForEachParagraph(text,
                     [&](CJString const& part)
                     {
                         lines += GetNumLinesWrappedWithMargins(
                             part, cache.width, cache.lineSpacing, static_cast<CJustification>(cache.firstJustification),
                             cache.firstLeft, cache.firstRight, static_cast<CJustification>(cache.otherJustification),
                             cache.otherLeft, cache.otherRight, &cache.widestRightEdge, &cache.lastRightEdge);
                     });
    cache.lineCount = lines;
    // Unlike the y of a printed paragraph, the height has no spacing after the last line: three
    // lines of height 20 with spacing 4 make 60 + 8 = 68. No lines need their own case, as the
    // formula would give minus one spacing, which turns into a huge unsigned number.
    cache.height = lines ? static_cast<uint32_t>(static_cast<int>(lines) * GetHeightBetweenBottomAndTopLine() +
                                                 (static_cast<int>(lines) - 1) * cache.lineSpacing)
                         : 0;
}

unsigned CFont::GetHeightMultiLineWrappedWithMargins(CJString const& text, unsigned int width, int lineSpacing,
                                                     CJustification firstJustification, unsigned int firstLeft,
                                                     unsigned int firstRight, CJustification otherJustification,
                                                     unsigned int otherLeft, unsigned int otherRight)
{
    if (!SameLayout(m_MultiLineCache, text, width, lineSpacing, firstJustification, firstLeft, firstRight,
                    otherJustification, otherLeft, otherRight))
    {
        CMultiLineCache& cache = m_MultiLineCache;
        // All inputs are stored before the update, which reads them from the cache and not from
        // the parameters. A new parameter that affects the layout must be added here and in
        // SameLayout, or an old result would be returned for it.
        cache.key = &text;
        cache.text = text;
        cache.width = width;
        cache.lineSpacing = lineSpacing;
        cache.firstJustification = firstJustification;
        cache.firstLeft = firstLeft;
        cache.firstRight = firstRight;
        cache.otherJustification = otherJustification;
        cache.otherLeft = otherLeft;
        cache.otherRight = otherRight;
        UpdateMultiLineWrappedWithMarginsCache();
    }
    return m_MultiLineCache.height;
}

unsigned CFont::GetHeightMultiLineWrappedWithMargins(char const* text, unsigned int width, int lineSpacing,
                                                     CJustification firstJustification, unsigned int firstLeft,
                                                     unsigned int firstRight, CJustification otherJustification,
                                                     unsigned int otherLeft, unsigned int otherRight)
{
    // The cache key becomes the address of this local copy. A later copy may stand at the same
    // address with other characters; the text comparison in SameLayout tells them apart.
    CJString const copy(text);
    return GetHeightMultiLineWrappedWithMargins(copy, width, lineSpacing, firstJustification, firstLeft, firstRight,
                                                otherJustification, otherLeft, otherRight);
}

unsigned CFont::GetMaxWidthMultiLineWrappedWithMargins(CJString const& text, unsigned int width, int lineSpacing,
                                                       CJustification firstJustification, unsigned int firstLeft,
                                                       unsigned int firstRight, CJustification otherJustification,
                                                       unsigned int otherLeft, unsigned int otherRight)
{
    // Called for its effect on the cache, which afterwards holds the measurements for exactly
    // these arguments. The result is the furthest right edge counted from the left side of the
    // box, so it includes the left margin and is not the width of the text alone.
    GetHeightMultiLineWrappedWithMargins(text, width, lineSpacing, firstJustification, firstLeft, firstRight,
                                         otherJustification, otherLeft, otherRight);
    return m_MultiLineCache.widestRightEdge;
}

unsigned CFont::GetMaxWidthMultiLineWrappedWithMargins(char const* text, unsigned int width, int lineSpacing,
                                                       CJustification firstJustification, unsigned int firstLeft,
                                                       unsigned int firstRight, CJustification otherJustification,
                                                       unsigned int otherLeft, unsigned int otherRight)
{
    CJString const copy(text);
    return GetMaxWidthMultiLineWrappedWithMargins(copy, width, lineSpacing, firstJustification, firstLeft,
                                                  firstRight, otherJustification, otherLeft, otherRight);
}
