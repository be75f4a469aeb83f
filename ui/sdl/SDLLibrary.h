// SDL2, loaded when the SDL backend is chosen rather than when the launcher
// starts: a headless launcher never maps SDL and the libraries it pulls in
// (X11, Wayland, sound), which is most of the dynamic loader's work at
// start-up. SDL's headers give the types; the functions are looked up in the
// library by name into one table.
#pragma once

#include <SDL.h>

#include <string>

namespace ui
{

// Every SDL function the backend calls.
#define NIMBREL_SDL_FUNCTIONS(X)                                                                             \
    X(SDL_ConvertPixels)                                                                                     \
    X(SDL_CreateRenderer)                                                                                    \
    X(SDL_CreateSystemCursor)                                                                                \
    X(SDL_CreateTexture)                                                                                     \
    X(SDL_CreateWindow)                                                                                      \
    X(SDL_DestroyRenderer)                                                                                   \
    X(SDL_DestroyTexture)                                                                                    \
    X(SDL_DestroyWindow)                                                                                     \
    X(SDL_FreeCursor)                                                                                        \
    X(SDL_GetClipboardText)                                                                                  \
    X(SDL_GetCurrentVideoDriver)                                                                             \
    X(SDL_GetError)                                                                                          \
    X(SDL_GetGlobalMouseState)                                                                               \
    X(SDL_GetModState)                                                                                       \
    X(SDL_GetWindowFlags)                                                                                    \
    X(SDL_GetWindowID)                                                                                       \
    X(SDL_GetWindowSurface)                                                                                  \
    X(SDL_HasClipboardText)                                                                                  \
    X(SDL_HideWindow)                                                                                        \
    X(SDL_Init)                                                                                              \
    X(SDL_PollEvent)                                                                                         \
    X(SDL_PushEvent)                                                                                         \
    X(SDL_Quit)                                                                                              \
    X(SDL_RaiseWindow)                                                                                       \
    X(SDL_RegisterEvents)                                                                                    \
    X(SDL_RenderClear)                                                                                       \
    X(SDL_RenderCopy)                                                                                        \
    X(SDL_RenderPresent)                                                                                     \
    X(SDL_SetClipboardText)                                                                                  \
    X(SDL_SetCursor)                                                                                         \
    X(SDL_SetHint)                                                                                           \
    X(SDL_SetWindowTitle)                                                                                    \
    X(SDL_ShowMessageBox)                                                                                    \
    X(SDL_ShowWindow)                                                                                        \
    X(SDL_UpdateTexture)                                                                                     \
    X(SDL_UpdateWindowSurface)                                                                               \
    X(SDL_WaitEventTimeout)                                                                                  \
    X(SDL_free)                                                                                              \
    X(SDL_getenv)                                                                                            \
    X(SDL_strcasecmp)

// One pointer for each function in NIMBREL_SDL_FUNCTIONS, under the function's own name, so that a
// call through the table reads like a direct SDL call. The same list drives the look-up in
// LoadSDLLibrary: a function added there gains both its member and its look-up, and nothing else
// needs editing. A name the installed library lacks makes the whole load fail, so adding one also
// raises what the backend demands of SDL2.
struct SDLLibrary
{
// The type comes from SDL's header by decltype, which does not evaluate its operand, so the
// program needs no link against SDL2 to build this table. The leading :: picks SDL's global
// declaration rather than the member of the same name. For SDL_Quit the line becomes
// decltype(&::SDL_Quit) SDL_Quit = nullptr; and a call with the wrong arguments is still caught by
// the compiler.
#define NIMBREL_SDL_POINTER(name) decltype(&::name) name = nullptr;
    // Each pointer starts out null, but a table returned by LoadSDLLibrary holds no null entry,
    // because one failed look-up rejects it. Callers may therefore call through any member without
    // a test. The members are plain pointers, so assigning one table to another copies it whole;
    // LoadSDLLibrary relies on this to publish a finished table. The helper macro is undefined
    // after use, as it has a meaning only inside this struct.
    NIMBREL_SDL_FUNCTIONS(NIMBREL_SDL_POINTER)
#undef NIMBREL_SDL_POINTER
};

// The loaded library, or null with error set when it or one of its
// functions cannot be found. Loaded once; never unloaded.
const SDLLibrary* LoadSDLLibrary(std::string& error);

} // namespace ui
