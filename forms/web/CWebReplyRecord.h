// The reply record: what a web server answers to a form post, read by the
// web post control. The reply comes from the network, so it is read as a
// bounded, length-checked text and anything else counts as no record.
//
// The body holds exactly:
//
//   QVReply/1 <navigation mode> <message length><line end>
//   <message>[<line end>]
//
// - "QVReply/1" and the single blanks are literal; <line end> is "\n" or
//   "\r\n".
// - <navigation mode>: a decimal integer, an optional '-' and 1 to 10 digits,
//   within the range of a 32-bit signed integer. 2 asks the client to post
//   the form again later; any other value means the server rejected it.
// - <message length>: 1 to 4 decimal digits, at most kMaxMessageBytes; the
//   number of bytes of <message> that follow the line end.
// - <message>: UTF-8 text shown to the user; no zero byte and no control
//   character other than tab, carriage return and line feed.
// - After the message only one optional line end; nothing else.
// - The whole body is at most kMaxReplyBytes long.
#pragma once

#include <cstdint>

#include "core/text/CJString.h"

class CWebReplyRecord
{
public:
    enum : uint32_t
    {
        kMaxReplyBytes = 8192,   // longest body the post control keeps
        kMaxMessageBytes = 4096, // longest message
    };
    enum : int32_t
    {
        kNavigationPostAgain = 2, // the only mode that is not a rejection
    };

    CWebReplyRecord() : m_NavigationMode(0) {}

    // True when data holds exactly one well-formed record; the record is then
    // filled. On false the record is left as it was.
    bool Parse(unsigned char const* data, uint32_t length);

    int32_t m_NavigationMode; // what the server asks the client to do
    CJString m_Message;       // the server's words for the user; 8-bit when
                              // every character fits ISO 8859-1, else 16-bit
};
