// A sample bundle set up for a system update through the real library: its
// Lumaro set rewritten so that the catalogue processes the package, the
// package the web download control leaves, and the backup the library
// writes. Shared by the tests of the launcher's update.
#pragma once

#include "LauncherFixture.h"

#include <string>
#include <sys/types.h>

// The catalogue's button on the start screen.
extern char const* const kClickOtherGames;

// The sample's Lumaro set with the catalogue's About button running the
// update action before it opens the About page (or, onEntry, the catalogue's
// page running it as it is entered), and its version record set to version
// (when not 0).
void RewriteLumaroDat(std::string const& path, int version, bool onEntry = false);

// The version of the Lumaro set's record, as Python reads it.
std::string LumaroVersionIn(std::string const& path);

std::string PackagePathOf(LauncherBundle const& bundle);

// Agrees, and gives the bundle a Lumaro set of version 12 whose About button
// processes the package. The set's path.
std::string PrepareUpdatingBundle(LauncherBundle const& bundle);

// The package the web download control leaves in the user's data folder:
// a Lumaro set of version 13. Its path.
std::string WriteVersion13Package(LauncherBundle const& bundle);

// Agrees, and gives the bundle a Lumaro set of version 12 whose catalogue
// processes the package as it is entered, and the package of version 13.
// The package's path.
std::string PrepareBundleThatUpdatesOnEntry(LauncherBundle const& bundle);

// The library's backup of a bundle's install, as it writes one before it
// asks for the update.
void BackUpTheInstall(std::string const& resources);

// Writes a marker file once the file at path is gone, looking for at most
// three minutes: the package goes once it is installed or refused, however
// long its trial runs while the launcher's loop goes on. The looking is done
// by a process of its own, never a thread: a child the test forks beside a
// thread that holds the sanitizer's allocator lock waits for it for ever.
class MarkWhenGone
{
public:
    MarkWhenGone(std::string const& path, std::string const& marker);
    ~MarkWhenGone();
    MarkWhenGone(MarkWhenGone const&) = delete;
    MarkWhenGone& operator=(MarkWhenGone const&) = delete;

private:
    pid_t m_Watcher = -1;
};
