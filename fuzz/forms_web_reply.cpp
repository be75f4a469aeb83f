// The web post control's reply record parser over arbitrary reply bodies: it
// accepts or refuses, never reads past the body, and an accepted record's
// message stays within the format's limits.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "forms/web/CWebReplyRecord.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    if (size > CWebReplyRecord::kMaxReplyBytes + 16)
        return 0;
    // An exact-size copy, so that a read past the body is caught.
    unsigned char* body = static_cast<unsigned char*>(std::malloc(size ? size : 1));
    if (size)
        std::memcpy(body, data, size);
    CWebReplyRecord record;
    if (record.Parse(body, static_cast<uint32_t>(size)))
    {
        if (size > CWebReplyRecord::kMaxReplyBytes ||
            record.m_Message.GetLen() > CWebReplyRecord::kMaxMessageBytes)
            __builtin_trap();
        // The record's text has no zero inside it.
        for (uint32_t i = 0; i < record.m_Message.GetLen(); ++i)
            if ((record.m_Message.IsUnicode()
                     ? record.m_Message.GetUnicode(i)
                     : static_cast<unsigned char>(record.m_Message.GetCharPtr()[i])) == 0)
                __builtin_trap();
    }
    std::free(body);
    return 0;
}
