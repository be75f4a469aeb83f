// Archives under the fuzzer: compressed members end the process by design
// (the archive reader's fatal report "Compressed Zip File Found"), so the
// method fields of the central directory are cleared and the fuzzer explores
// past them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

inline void ClearCompressionMethods(std::vector<uint8_t>& bytes)
{
    for (size_t i = 0; i + 12 <= bytes.size(); ++i)
        if (bytes[i] == 'P' && bytes[i + 1] == 'K' && bytes[i + 2] == 1 && bytes[i + 3] == 2)
            bytes[i + 10] = bytes[i + 11] = 0;
}
