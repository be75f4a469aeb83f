#include "core/web/curl/CurlLibrary.h"

#include <dlfcn.h>
#include <openssl/ssl.h>

#include <type_traits>

// The types the table gives the TLS functions are the TLS library's own.
#define NIMBREL_TLS_TYPE_CHECK(name, signature)                                                                 \
    static_assert(std::is_same<decltype(&::name), signature>::value, #name " has another type");
NIMBREL_TLS_FUNCTIONS(NIMBREL_TLS_TYPE_CHECK)
#undef NIMBREL_TLS_TYPE_CHECK

namespace
{
CCurlLibrary const* Load()
{
    // The run-time name of libcurl 4. A look-up through its handle searches
    // the libraries it brought in too, where the TLS functions are.
    void* handle = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return nullptr;
    static CCurlLibrary s_Library;
    bool complete = true;
#define NIMBREL_CURL_LOOK_UP(name)                                                                           \
    s_Library.name = reinterpret_cast<decltype(s_Library.name)>(dlsym(handle, #name));                       \
    complete = complete && s_Library.name;
    NIMBREL_CURL_FUNCTIONS(NIMBREL_CURL_LOOK_UP)
#undef NIMBREL_CURL_LOOK_UP
#define NIMBREL_TLS_LOOK_UP(name, signature)                                                                \
    s_Library.name = reinterpret_cast<decltype(s_Library.name)>(dlsym(handle, #name));
    NIMBREL_TLS_FUNCTIONS(NIMBREL_TLS_LOOK_UP)
#undef NIMBREL_TLS_LOOK_UP
    return complete ? &s_Library : nullptr;
}
} // namespace

CCurlLibrary const* LoadCurlLibrary()
{
    static CCurlLibrary const* const s_Loaded = Load();
    return s_Loaded;
}
