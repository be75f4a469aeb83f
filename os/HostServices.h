// What the program that has loaded the engine library does for it on its
// window: the pointer's shape and alerts. The library lives in its own
// module with its own copy of every table of this layer, so it finds the
// host's services by name among the symbols the program exports: a host
// program defines and exports
//     extern "C" SHostServices const* NimbrelHostServices();
// (the launcher's window layer does). A program without it has no services.
#pragma once

struct SHostServices
{
    // Gives the system pointer over the host window a shape: 0 arrow,
    // 1 I-beam, 2 pointing hand, 3 wait.
    void (*SetCursorShape)(unsigned int shape);
    // Shows the player a message with one button and returns when it is
    // answered.
    void (*ShowAlert)(char const* title, char const* text);
};

// The exported name of the host's function.
#define NIMBREL_HOST_SERVICES_SYMBOL "NimbrelHostServices"
typedef SHostServices const* (*PFN_NimbrelHostServices)();

// A copy of the host's table as it is now; every member is null when the
// program offers none.
SHostServices GetHostServices();
