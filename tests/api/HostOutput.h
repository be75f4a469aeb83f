// What the tests read of a C host's output: the hosts print one fact a line,
// each line beginning with its name ("required 0", "error <last error>").
#pragma once

#include <string>

// The first line of the output that begins with the text; empty when there
// is none.
inline std::string LineOf(std::string const& out, std::string const& begins)
{
    size_t from = out.compare(0, begins.size(), begins) == 0 ? 0 : out.find("\n" + begins);
    if (from == std::string::npos)
        return std::string();
    if (out[from] == '\n')
        ++from;
    return out.substr(from, out.find('\n', from) - from);
}
