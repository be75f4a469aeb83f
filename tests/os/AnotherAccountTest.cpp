// The helpers that run part of a test as another account: whether that
// account can reach a folder is judged as the system walks the path, every
// link followed, and what stands in the way is named.
#include "support/AnotherAccount.h"
#include "support/ChildProcess.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// The account the reach is judged for: as root one of no privilege; else
// the test's own, which owns the test's folders (a folder of mode 0 is
// closed to its owner too).
AccountId Judged()
{
    return geteuid() == 0 ? kNobody : AccountId{geteuid(), getegid()};
}
} // namespace

TEST(AnotherAccount, TheReachOfAPathIsJudgedThroughEveryLinkAndNamesTheFolderInTheWay)
{
    TempDir dir;
    std::string const root = dir.Path();
    std::string const open = dir.Path("open"), elsewhere = dir.Path("elsewhere"), closed = dir.Path("closed");
    for (std::string const& folder : {open, elsewhere, closed, closed + "/inner"})
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0) << folder;
    // A link to a link whose middle one lies in the closed folder, leading
    // back into an open one: neither the path's text nor where it ends up
    // shows the closed folder on the way.
    ASSERT_EQ(symlink(elsewhere.c_str(), (closed + "/onward").c_str()), 0);
    struct
    {
        char const* what;
        char const* link;    // made in the open folder; null for none
        char const* leadsTo; // its text ("%": the test's folder)
        std::string path;    // judged
        std::string blocked; // the folder named as in the way; empty: reachable
    } const table[] = {
        {"a closed folder", nullptr, "", closed + "/inner", closed},
        {"a link into a closed folder", "into", "%/closed/inner", open + "/into", closed},
        {"a link to a link into one", "twice", "%/open/into", open + "/twice", closed},
        {"a relative link into one", "up", "../closed/inner", open + "/up", closed},
        {"a link through a link that lies in a closed folder", "via", "%/closed/onward", open + "/via",
         closed},
        {"a link into an open folder", "across", "%/elsewhere", open + "/across", ""},
        {"an open folder", nullptr, "", elsewhere, ""},
        {"a relative link that climbs into an open folder", "back", "../elsewhere/.", open + "/back/", ""},
    };
    for (auto const& row : table)
    {
        if (!row.link)
            continue;
        std::string text = row.leadsTo;
        if (text[0] == '%')
            text = root + text.substr(1);
        ASSERT_EQ(symlink(text.c_str(), (open + "/" + row.link).c_str()), 0) << row.link;
    }
    // Only now closed: the links in it are made first.
    ASSERT_EQ(chmod(closed.c_str(), 0), 0);
    ASSERT_EQ(chmod(root.c_str(), 0755), 0);
    AccountId const account = Judged();
    for (auto const& row : table)
    {
        SCOPED_TRACE(row.what);
        std::string const why = WhyUnreachable(row.path, account);
        if (row.blocked.empty())
        {
            EXPECT_EQ(why, "");
            continue;
        }
        EXPECT_EQ(
            why.rfind(row.blocked + " may not be searched by the account " + std::to_string(account.user), 0),
            0u)
            << why;
    }
    EXPECT_EQ(WhyUnreachable(root, {0, 0}), "") << "root searches every folder";
}

TEST(AnotherAccount, AWalkThatMeetsWhatItDoesNotExpectSaysWhat)
{
    TempDir dir;
    std::string const open = dir.Path("open");
    ASSERT_EQ(mkdir(open.c_str(), 0755), 0);
    ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
    ASSERT_EQ(symlink((open + "/round2").c_str(), (open + "/round1").c_str()), 0);
    ASSERT_EQ(symlink((open + "/round1").c_str(), (open + "/round2").c_str()), 0);
    ASSERT_EQ(mkfifo((open + "/pipe").c_str(), 0644), 0);
    dir.WriteFile("open/file", "a file");
    struct
    {
        char const* what;
        std::string path;
        std::string says; // the start of the reason; empty: reachable
    } const table[] = {
        {"links that go round", open + "/round1/x", open + "/round"},
        {"a file on the way", open + "/file/x", open + "/file is no folder"},
        {"nothing by a name on the way", open + "/missing/x", open + "/missing cannot be looked at"},
        // Never opened: a walk that ends at a pipe does not wait on it.
        {"a pipe at the end", open + "/pipe", ""},
        {"a file at the end", open + "/file", ""},
    };
    for (auto const& row : table)
    {
        SCOPED_TRACE(row.what);
        std::string const why = WhyUnreachable(row.path, Judged());
        if (row.says.empty())
            EXPECT_EQ(why, "");
        else
            EXPECT_EQ(why.rfind(row.says, 0), 0u) << why;
    }
}

TEST(AnotherAccount, AsRootATemporaryFolderNeverStandsWhereALinkLeadsOutOfReach)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "not root: the temporary folder is handed to no other account";
    // TMPDIR a link to an open folder inside one the other account may not
    // search: the test's folders go where it can reach them, and it can
    // take them over.
    TempDir outer;
    std::string const closed = outer.Path("closed");
    ASSERT_EQ(mkdir(closed.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((closed + "/open").c_str(), 0755), 0);
    ASSERT_EQ(chmod(outer.Path().c_str(), 0755), 0);
    ASSERT_EQ(symlink((closed + "/open").c_str(), outer.Path("tmp").c_str()), 0);
    ScopedEnv tmp("TMPDIR", outer.Path("tmp").c_str());
    TempDir inner;
    EXPECT_NO_THROW(GiveTo(inner.Path(), kNobody)) << inner.Path();
    std::string why;
    bool powerless = true;
    ChildResult r = RunInChild(
        [&]
        {
            if (!BecomeAccount(kNobody, inner.Path(), &why, &powerless))
                std::printf("%s %d", why.c_str(), int(powerless));
        });
    EXPECT_TRUE(r.exited && r.exitCode == 0) << r.Describe();
    EXPECT_EQ(r.out, "");
}

TEST(AnotherAccount, AFolderTheAccountCannotEnterIsNoWantOfPower)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "not root: no other account can be taken";
    TempDir dir;
    std::string const closed = dir.Path("closed");
    ASSERT_EQ(mkdir(closed.c_str(), 0700), 0);
    ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
    ChildResult r = RunInChild(
        [&]
        {
            std::string why;
            bool powerless = true;
            bool const became = BecomeAccount(kNobody, closed, &why, &powerless);
            std::printf("%d %d %s", int(became), int(powerless), why.c_str());
        });
    ASSERT_TRUE(r.exited && r.exitCode == 0) << r.Describe();
    EXPECT_EQ(r.out.rfind("0 0 entering " + closed, 0), 0u) << r.out;
    EXPECT_NE(r.out.find(closed + " may not be searched by the account 65534"), std::string::npos) << r.out;
}
