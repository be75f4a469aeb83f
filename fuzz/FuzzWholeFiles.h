// Whole files for the update targets, which read the installed sets back
// after every input and write the input as the package: a file in one read,
// and a write that ends the run when it fails (the fuzzer's own folder has
// nothing to refuse).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// The whole file in one read: every input reads the installed sets back
// (megabytes), which a read in small pieces made a large part of its time.
// Empty when it cannot be opened.
inline std::string ReadAll(std::string const& path)
{
    std::string bytes;
    int const file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info = {};
    if (file < 0 || fstat(file, &info) != 0)
    {
        if (file >= 0)
            close(file);
        return bytes;
    }
    bytes.resize(size_t(info.st_size));
    size_t done = 0;
    while (done < bytes.size())
    {
        ssize_t const got = read(file, &bytes[done], bytes.size() - done);
        if (got <= 0)
            break;
        done += size_t(got);
    }
    bytes.resize(done);
    close(file);
    return bytes;
}

inline void WriteAll(std::string const& path, void const* data, size_t size)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || (size && std::fwrite(data, 1, size, f) != size) || std::fclose(f) != 0)
        std::abort();
}

// The fatal report hook of targets whose outside input must never reach a
// fatal report: one that does is a crash the fuzzer keeps.
[[noreturn]] inline void FatalIsACrash(char const* title, char const* text)
{
    std::fprintf(stderr, "fatal report from outside input: %s: %s\n", title, text);
    __builtin_trap();
}
