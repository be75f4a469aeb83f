// Typed text from the desktop arrives as UTF-8; the engine's keyboard takes
// 8-bit character codes in ISO 8859-1, the set it widens its 8-bit text by
// (code c is U+00cc). This turns one into the other.
#pragma once

#include <string>

namespace ui
{

// The ISO 8859-1 codes of the characters of a UTF-8 text, in order. A
// character the set has no code for (above U+00FF) is left out, and so is
// every byte that does not begin a well-formed sequence (cut short,
// overlong, a surrogate, above U+10FFFF): nothing typed comes through as a
// different character.
std::string Latin1FromTypedUtf8(char const* utf8);

} // namespace ui
