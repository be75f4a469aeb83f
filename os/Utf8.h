// The one UTF-8 codec of the engine, the launcher and its window layer. Bad
// bytes follow one rule everywhere: a byte that does not begin a well-formed sequence (cut
// short, overlong, a surrogate, above U+10FFFF) stands for itself as
// ISO 8859-1, the way the engine widens its 8-bit text. Decoding therefore
// never fails, and text that is really Latin-1 comes through unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Appends the code point as UTF-8; surrogates and code points above U+10FFFF
// become U+FFFD.
void AppendUtf8(std::string& out, uint32_t code);

// The length of the well-formed sequence at p (at most n bytes, n > 0) with
// its code point in code, or 0 when the bytes there are not one.
size_t DecodeUtf8Sequence(unsigned char const* p, size_t n, uint32_t& code);

// The code point at byte i of text and the bytes it takes: a bad byte is one
// byte standing for itself.
size_t DecodeUtf8At(std::string const& text, size_t i, uint32_t& code);

// The code points of a text.
std::vector<uint32_t> DecodeUtf8(std::string const& text);

// Appends bytes as valid UTF-8: well-formed sequences are kept, every other
// byte is encoded as the Latin-1 character it stands for (so the result is at
// most twice as long).
void AppendAsUtf8(std::string& out, unsigned char const* p, size_t n);
