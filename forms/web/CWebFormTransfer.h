// The shared web client runs one polled transfer at a time, and starting a
// transfer silently drops the one pending. The web windows of the forms note
// here which of them started the pending transfer, so that each reports an
// end only for a transfer of its own: a window whose transfer was dropped by
// another's start sees that it no longer owns it.
#pragma once

class CWebFormTransfer
{
public:
    // The owner has just started the client's pending transfer.
    static void Claim(void const* owner);
    static bool IsOwnedBy(void const* owner) { return owner && s_pOwner == owner; }
    // The owner's transfer has ended; nothing when it is not the owner.
    static void Release(void const* owner);
    // Ends the owner's transfer at once without a result, so the client no
    // longer writes into the owner's file; nothing when it is not the owner.
    static void Abort(void const* owner);

private:
    static void const* s_pOwner; // the window whose transfer is pending, or null
};
