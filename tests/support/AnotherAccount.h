// Running something as another account of the machine, as the tests that
// meet what a player's account meets do (as root: an account of no
// privilege, which root's powers would otherwise hide).
//
// That account reaches nothing of the checkout or the build: they may stand
// in a folder only their owner may enter (a clone in `mktemp -d`, a home
// folder). So what it must read or run is copied into the test's own folder
// (which, as root, TempDir puts where every account may reach it), the
// folder is given to it, and it works from there, never from the test's
// working folder in the build:
//
//   CopyForEveryAccount(TestingLibraryPath(), dir.Path("NimbrelSolution.so"));
//   GiveTo(dir.Path(), kNobody);                  // throws when it cannot reach it
//   RunInChild([&] { if (!BecomeAccount(kNobody, dir.Path())) _exit(126); ... });
#pragma once

#include <string>
#include <sys/types.h>

struct AccountId
{
    uid_t user;
    gid_t group;
};

// "nobody", in the group "nogroup".
AccountId const kNobody = {65534, 65534};

// Copies the file at built (through any links) to copy, replacing whatever
// stands there (a link into the build, say), readable and runnable by every
// account. Throws when it cannot.
void CopyForEveryAccount(std::string const& built, std::string const& copy);

// Gives the folder and everything below it to the account (a link itself,
// never what it leads to; the modes as they are). Throws when it cannot, or
// when the account could still not reach the folder: a folder on the way to
// it that the account may not search is named, before the test runs
// anything there.
void GiveTo(std::string const& tree, AccountId const& account);

// In a child about to run something as the account: takes the account for
// good (no supplementary groups, its group, its user) and works from folder
// (the test's working folder may stand in the build). False when a step
// fails: the child must then end before it runs anything. why, when given,
// then names the step and its error; powerless, when given, is then true
// only when taking the account was refused for want of the power to (root
// without it in a container), never for a folder the account cannot enter.
bool BecomeAccount(AccountId const& account, std::string const& folder, std::string* why = nullptr,
                   bool* powerless = nullptr);

// Why the account could not reach the path, or empty when it can: the
// folder on the way it may not search, found as the system walks the path,
// through every link (and the links those lead to) as it follows them.
std::string WhyUnreachable(std::string const& path, AccountId const& account);
