#include "core/web/curl/CurlLibrary.h"

#include <dlfcn.h>

namespace
{
CCurlLibrary const* Load()
{
    // The run-time name of libcurl 4. Loaded into the global scope: the
    // backend looks up the TLS library's cipher functions there, in the
    // library libcurl itself brings in.
    void* handle = dlopen("libcurl.so.4", RTLD_NOW | RTLD_GLOBAL);
    if (!handle)
        return nullptr;
    static CCurlLibrary s_Library;
    bool complete = true;
#define NIMBREL_CURL_LOOK_UP(name)                                                                           \
    s_Library.name = reinterpret_cast<decltype(s_Library.name)>(dlsym(handle, #name));                       \
    complete = complete && s_Library.name;
    NIMBREL_CURL_FUNCTIONS(NIMBREL_CURL_LOOK_UP)
#undef NIMBREL_CURL_LOOK_UP
    return complete ? &s_Library : nullptr;
}
} // namespace

CCurlLibrary const* LoadCurlLibrary()
{
    static CCurlLibrary const* const s_Loaded = Load();
    return s_Loaded;
}
