// The work between a package taken and the trial of its new sets: every
// member checked against its CRC-32, the update sets copied out to "Update",
// each loaded the way the library would load it, merged into the new data
// sets and read back. On a package of a few hundred megabytes it takes many
// seconds, so the library runs it in the trial program, away from the
// host's frames.
#pragma once

#include <string>

struct CUpdatePreparation
{
    enum class EOutcome
    {
        Staged,    // the merged sets stand in "Update"
        Refused,   // the package's own bytes or records are at fault: text names them and why
        Discarded, // the package goes: text is the whole last error, empty for none
        Kept       // a system call failed a step, whatever its error (space, a limit,
                   // memory, descriptors, permission, a file system that drops): the
                   // package stays for a later try; text says what
    };
    EOutcome outcome = EOutcome::Staged;
    std::string text;
};

// Runs in the program folder (the working folder). packageRead is the name
// the package is read by. Whatever the outcome but Staged, nothing is left
// staged.
CUpdatePreparation PrepareUpdateSets(char const* packageRead);
