// The web client's Set-Cookie parser over arbitrary header values: it
// accepts or refuses, never reads past the text, and an accepted cookie has
// a name and stays within the size limit the jar keeps.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/web/curl/CCookieJar.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    // An exact-size copy, so that a read past the value is caught.
    char* text = static_cast<char*>(std::malloc(size ? size : 1));
    if (size)
        __builtin_memcpy(text, data, size);
    CCookieJar::CCookie cookie;
    if (CCookieJar::ParseSetCookie(text, size, &cookie) &&
        (cookie.m_Name.empty() || cookie.m_Name.size() + cookie.m_Value.size() > CCookieJar::kMaxCookieBytes))
        __builtin_trap();
    std::free(text);
    return 0;
}
