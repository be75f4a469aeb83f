// The engine ends the process on a fatal report; under the fuzzer that is a
// normal outcome of malformed input, so the report's hook throws instead and
// each target catches FatalReported around the work it does.
#pragma once

#include "os/FatalReport.h"

struct FatalReported
{
};

inline void ThrowInsteadOfExiting(char const*, char const*)
{
    throw FatalReported();
}
