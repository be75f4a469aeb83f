#pragma once
// Equality of names with their ASCII letters folded, as strcasecmp answers it
// in the C locale. Inline because the object file readers ask on nearly
// every line, and most names differ in their first letter or their length.

inline bool EqualNoCase(char const* a, char const* b)
{
    for (;; ++a, ++b)
    {
        unsigned char x = static_cast<unsigned char>(*a);
        unsigned char y = static_cast<unsigned char>(*b);
        if (x != y)
        {
            if (x >= 'A' && x <= 'Z')
                x = static_cast<unsigned char>(x - 'A' + 'a');
            if (y >= 'A' && y <= 'Z')
                y = static_cast<unsigned char>(y - 'A' + 'a');
            if (x != y)
                return false;
        }
        if (x == 0)
            return true;
    }
}
