// The one UTF-16 codec of the engine (the clipboard's "UnicodeText" data,
// wide text for the engine's strings). Units are in the machine's order.
// Code points that UTF-16 cannot carry (surrogates, above U+10FFFF) are
// written as U+FFFD, and so is every surrogate read without its other half.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Appends the code point as one unit, or as a surrogate pair above U+FFFF.
void AppendUtf16(std::vector<uint16_t>& out, uint32_t code);

// The code point at units[0] (n > 0 units there) and the units it takes: a
// pair takes two, everything else one.
size_t DecodeUtf16At(uint16_t const* units, size_t n, uint32_t& code);
