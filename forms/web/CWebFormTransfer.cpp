/*
 * Tracks the shared client's transfer by its owner's address, so only the current owner can
 * release or abort it; a new claim simply replaces the old.
 */
#include "forms/web/CWebFormTransfer.h"

#include "core/web/CWebIO.h"

void const* CWebFormTransfer::s_pOwner = nullptr;

void CWebFormTransfer::Claim(void const* owner)
{
    s_pOwner = owner;
}

void CWebFormTransfer::Release(void const* owner)
{
    if (IsOwnedBy(owner))
        s_pOwner = nullptr;
}

void CWebFormTransfer::Abort(void const* owner)
{
    if (!IsOwnedBy(owner))
        return;
    s_pOwner = nullptr;
    CWebIO::Instance()->AbortNonBlockingOperation();
}
