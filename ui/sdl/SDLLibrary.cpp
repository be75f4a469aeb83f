/*
 * Fills one table of SDL2 function pointers from the shared library at run time and hands out that
 * same table on each later call. A failed attempt leaves the static table untouched, so the next
 * call starts afresh.
 */
#include "ui/sdl/SDLLibrary.h"

#include <dlfcn.h>

namespace ui
{

const SDLLibrary* LoadSDLLibrary(std::string& error)
{
    static SDLLibrary s_Library;
    static bool s_Loaded = false;
    if (s_Loaded)
        return &s_Library;
    // The run-time name of SDL2 on every distribution; the development link
    // "libSDL2.so" is not installed with the library alone.
    void* handle = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!handle)
    {
        // dlerror may return null, which must not be added to a string.
        const char* why = dlerror();
        error = std::string("SDL2 cannot be loaded: ") + (why ? why : "unknown reason");
        return nullptr;
    }
    SDLLibrary library;
    const char* missing = nullptr;
#define NIMBREL_SDL_LOOK_UP(name)                                                                            \
    library.name = reinterpret_cast<decltype(library.name)>(dlsym(handle, #name));                           \
    if (!library.name && !missing)                                                                           \
        missing = #name;
    NIMBREL_SDL_FUNCTIONS(NIMBREL_SDL_LOOK_UP)
#undef NIMBREL_SDL_LOOK_UP
    if (missing)
    {
        // The name is a literal of this program, so it does not depend on the handle closed next.
        error = std::string("SDL2 cannot be used: it has no ") + missing;
        dlclose(handle);
        return nullptr;
    }
    s_Library = library;
    s_Loaded = true;
    return &s_Library;
}

} // namespace ui
