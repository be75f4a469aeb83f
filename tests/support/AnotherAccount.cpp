#include "AnotherAccount.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <grp.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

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

namespace
{
// The names of a path, each pushed onto the walk's stack, the first last.
void PushNames(std::vector<std::string>& left, std::string const& path)
{
    std::vector<std::string> names;
    for (size_t at = 0; at <= path.size();)
    {
        size_t const slash = std::min(path.find('/', at), path.size());
        if (slash > at)
            names.push_back(path.substr(at, slash - at));
        at = slash + 1;
    }
    left.insert(left.end(), names.rbegin(), names.rend());
}

// Whether the account may search the folder: by the owner's bits when it
// owns it, else by the group's when it is its group, else by the others'.
bool Searchable(struct stat const& status, AccountId const& account)
{
    mode_t const search = status.st_uid == account.user    ? S_IXUSR
                          : status.st_gid == account.group ? S_IXGRP
                                                           : S_IXOTH;
    return (status.st_mode & search) != 0;
}
} // namespace

std::string WhyUnreachable(std::string const& path, AccountId const& account)
{
    // Root searches every folder.
    if (account.user == 0)
        return std::string();
    std::string const whole = fs::absolute(path).string();
    std::string const of = " (on the way to " + path + ")";
    // The walk the system makes: each name looked up in the folder reached
    // so far, which the account must search; a link's text takes its place.
    std::vector<std::string> left;
    PushNames(left, whole);
    std::string folder = "/";
    std::string through; // the last link followed
    struct stat status;
    if (stat("/", &status) != 0)
        return "/ cannot be looked at";
    if (!Searchable(status, account))
        return "/ may not be searched by the account " + std::to_string(account.user);
    int links = 0;
    while (!left.empty())
    {
        std::string const name = left.back();
        left.pop_back();
        if (name == ".")
            continue;
        // The folder reached is a real one: its parent is the one above it.
        if (name == "..")
        {
            folder = fs::path(folder).parent_path().string();
            continue;
        }
        std::string const next = folder == "/" ? "/" + name : folder + "/" + name;
        if (lstat(next.c_str(), &status) != 0)
            return next + " cannot be looked at" + of;
        if (S_ISLNK(status.st_mode))
        {
            // As many as the system follows.
            if (++links > 40)
                return next + " is one of links that go round" + of;
            std::vector<char> text(size_t(status.st_size) + PATH_MAX + 1);
            ssize_t const got = readlink(next.c_str(), text.data(), text.size() - 1);
            if (got < 0)
                return next + " cannot be read as a link" + of;
            std::string const target(text.data(), size_t(got));
            if (!target.empty() && target[0] == '/')
                folder = "/";
            PushNames(left, target);
            through = next;
            continue;
        }
        // A file ends the walk: only folders are searched.
        if (!S_ISDIR(status.st_mode))
            return left.empty() ? std::string() : next + " is no folder" + of;
        if (!Searchable(status, account))
            return next + " may not be searched by the account " + std::to_string(account.user) +
                   (through.empty() ? of : " (where " + through + " leads, on the way to " + path + ")");
        folder = next;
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

bool BecomeAccount(AccountId const& account, std::string const& folder, std::string* why, bool* powerless)
{
    // error: the failed step's, taken before anything else can change it.
    auto failed = [&](int error, std::string const& step, bool taking)
    {
        if (why)
            *why = step + " failed (" + std::strerror(error) + ")";
        if (powerless)
            *powerless = taking && error == EPERM;
        return false;
    };
    if (setgroups(0, nullptr) != 0)
        return failed(errno, "dropping the supplementary groups", true);
    if (setresgid(account.group, account.group, account.group) != 0)
        return failed(errno, "taking the group " + std::to_string(account.group), true);
    if (setresuid(account.user, account.user, account.user) != 0)
        return failed(errno, "taking the user " + std::to_string(account.user), true);
    // The folder is entered as the account: one it cannot search fails here,
    // not later in what it runs.
    if (chdir(folder.c_str()) != 0)
    {
        int const error = errno;
        std::string const reason = WhyUnreachable(folder, account);
        return failed(error, "entering " + folder + (reason.empty() ? "" : " (" + reason + ")"), false);
    }
    return true;
}
