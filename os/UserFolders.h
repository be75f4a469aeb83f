// Where the product keeps its files for this user and for all users:
//   per-user data      $XDG_DATA_HOME (default $HOME/.local/share)
//   per-user config    $XDG_CONFIG_HOME (default $HOME/.config)
//   all-users data     $NIMBREL_SHARED_DIR, else $XDG_DATA_HOME/NimbrelSolution/Shared
// A relative XDG variable is ignored (the default is used), as the XDG rules
// say. With HOME unset the password database gives the home folder.
// Every function answers false when no home folder can be found.
#pragma once

#include <string>
#include <sys/types.h>

bool GetHomeFolder(std::string& path);
bool GetUserDataHome(std::string& path);
bool GetUserConfigHome(std::string& path);

// "$XDG_DATA_HOME/NimbrelSolution": the product's per-user root.
bool GetProductUserFolder(std::string& path);
// The all-users root (see above).
bool GetProductSharedFolder(std::string& path);

// Creates the folder and every missing parent with the given mode (the umask
// does not widen or narrow it). An existing folder is success; an existing
// file in the way is failure.
bool CreateFolderPath(std::string const& path, mode_t mode = 0700);
