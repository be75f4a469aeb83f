// Checking what a downloaded update package brings before anything of it is
// staged: every member's bytes against the CRC-32 its archive stores, and the
// records, fonts and pictures of an update set loaded the way the library
// would load them, with any fatal report of the loaders turned into a
// refusal. A package is outside input: its damage refuses it, never ends the
// host.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class CFile;

// What to check of each member beyond its CRC-32.
enum class CMemberCheck
{
    CrcOnly,     // the package itself: its members are update sets and notes
    LoadContents // an update set: records, fonts and pictures must load
};

// Compares the CRC-32 of every member of the stored zip archive at path
// (relative to the working folder) with the stored one; with LoadContents,
// also loads each member the library would load. Only a member that is
// loaded is held whole: any other (an update set the package carries, a
// sound) is read in pieces, whatever its size. False with the reason
// (naming the member as shownAs + "/" + member name, or shownAs alone for
// the archive itself) when the archive cannot be read, a member does not
// match its CRC-32, or a member does not load; systemError (when given)
// then receives the error number of the system call that failed when the
// archive or a member could not be read, and 0 when the archive's own
// bytes are at fault.
// A member the archive reader leaves out for its name (one that leads out
// of the archive's folder, holds a NUL or is too long) refuses any archive,
// and so do two members whose names are equal in any letter case (a lookup
// serves one of them for both). An update set's members go into
// a merged set, so with LoadContents a name the archive writer refuses (a
// backslash, a control character) and a folder entry that carries data
// refuse it too, before any member is read. Every CRC-32 is compared,
// read in pieces, before the member is loaded.
bool UpdateArchiveIsWhole(char const* path, char const* shownAs, CMemberCheck check, std::string* reason,
                          int* systemError = nullptr);

// The CRC-32 of the open file's bytes, read from its start in pieces; false
// when it cannot be read whole.
bool CrcInPieces(CFile& file, uint32_t* crc);

// Runs load with the engine's fatal reports turned into a false result: the
// report's text goes to reason. For loading what came from outside through
// loaders whose damage reports are fatal for the game's own data.
bool LoadsWithoutAFatalReport(std::function<bool()> const& load, std::string* reason);

// The checks of single members, by the name's kind; true for a member the
// library never loads (a note, an unknown kind).
bool UpdateMemberLoads(char const* name, unsigned char const* bytes, size_t size, std::string* reason);
