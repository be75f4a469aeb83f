#include "AnotherAccount.h"

#include <filesystem>
#include <grp.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

void CopyForEveryAccount(std::string const& built, std::string const& copy)
{
    std::error_code error;
    fs::path const original = fs::canonical(built, error);
    if (!error)
    {
        // The file itself already stands there: only its mode changes.
        std::error_code notThere;
        bool const there = !fs::is_symlink(copy, notThere) && fs::equivalent(original, copy, notThere);
        if (!there)
        {
            fs::remove(copy, error);
            if (!error)
                fs::copy_file(original, copy, error);
        }
    }
    if (error || chmod(copy.c_str(), 0755) != 0)
        throw std::runtime_error("cannot copy " + built + " to " + copy +
                                 " for every account: " + (error ? error.message() : "chmod failed"));
}

std::string WhyUnreachable(std::string const& path, AccountId const& account)
{
    // Root searches every folder.
    if (account.user == 0)
        return std::string();
    fs::path folder;
    for (fs::path const& part : fs::absolute(path).lexically_normal())
    {
        folder /= part;
        struct stat status;
        if (stat(folder.c_str(), &status) != 0)
            return folder.string() + " cannot be looked at";
        if (!S_ISDIR(status.st_mode))
            break;
        mode_t const search = status.st_uid == account.user    ? S_IXUSR
                              : status.st_gid == account.group ? S_IXGRP
                                                               : S_IXOTH;
        if ((status.st_mode & search) == 0)
            return folder.string() + " may not be searched by the account " + std::to_string(account.user);
    }
    return std::string();
}

void GiveTo(std::string const& tree, AccountId const& account)
{
    auto give = [&](fs::path const& path)
    {
        if (lchown(path.c_str(), account.user, account.group) != 0)
            throw std::runtime_error("cannot give " + path.string() + " to the account " +
                                     std::to_string(account.user));
    };
    for (auto const& entry : fs::recursive_directory_iterator(tree))
        give(entry.path());
    give(tree);
    std::string const why = WhyUnreachable(tree, account);
    if (!why.empty())
        throw std::runtime_error("the test's folder " + tree + " is out of the account's reach: " + why);
}

bool BecomeAccount(AccountId const& account, std::string const& folder)
{
    // The folder is entered as the account: one it cannot search fails here,
    // not later in what it runs.
    return setgroups(0, nullptr) == 0 && setresgid(account.group, account.group, account.group) == 0 &&
           setresuid(account.user, account.user, account.user) == 0 && chdir(folder.c_str()) == 0;
}
