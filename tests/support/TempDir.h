// Temporary folders for tests, removed with everything in them at the end of
// the test.
//
//   TempDir dir;                      // an empty folder under $TMPDIR or /tmp
//                                     // (/tmp, as root, for a TMPDIR another
//                                     // account cannot reach: AnotherAccount.h)
//   std::string file = dir.Path("a.txt");
//
//   TempHome home;                    // also points the user's folders at it
//
// TempHome sets, for its lifetime, HOME, XDG_DATA_HOME, XDG_CONFIG_HOME and
// NIMBREL_SHARED_DIR to folders inside it, and restores the old values after:
// no test writes into the real home folder.
#pragma once

#include "ScopedEnv.h"

#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(TempDir const&) = delete;
    TempDir& operator=(TempDir const&) = delete;

    // The folder, without a trailing '/'.
    std::string const& Path() const { return m_Path; }
    // A path inside it ("<folder>/<relative>").
    std::string Path(std::string const& relative) const { return m_Path + "/" + relative; }

    // Writes a file (creating missing folders below the temporary folder);
    // returns its full path.
    std::string WriteFile(std::string const& relative, std::string const& contents) const;
    // The whole file, or an empty text with exists false when it is missing.
    static std::string ReadFile(std::string const& path, bool* exists = nullptr);
    static bool Exists(std::string const& path);
    // Permission bits of a file or folder, -1 when it is missing.
    static int Mode(std::string const& path);
    // The names in a folder, sorted, without "." and "..".
    static std::vector<std::string> List(std::string const& folder);

private:
    std::string m_Path;
    pid_t m_Owner;
};

class TempHome : public TempDir
{
public:
    // With withSharedDir false NIMBREL_SHARED_DIR is unset (the all-users
    // folder then falls back to the per-user data folder).
    explicit TempHome(bool withSharedDir = true);
    ~TempHome();

    std::string const& Home() const { return m_Home; }
    std::string const& DataHome() const { return m_DataHome; }     // XDG_DATA_HOME
    std::string const& ConfigHome() const { return m_ConfigHome; } // XDG_CONFIG_HOME
    std::string const& SharedDir() const { return m_SharedDir; }   // NIMBREL_SHARED_DIR ("" when unset)

private:
    // value null: unset.
    void Set(char const* name, char const* value);

    std::vector<std::unique_ptr<ScopedEnv>> m_Saved;
    std::string m_Home;
    std::string m_DataHome;
    std::string m_ConfigHome;
    std::string m_SharedDir;
};
