/*
 * Keeps a held bit and a pressed bit for each key, and a ring of typed characters that hooks may
 * intercept. Key events set the bits and characters enter the ring separately, so the two can be
 * read independently; FlushKeys clears both.
 */
#include "windows/input/CKeyboard.h"

#include "os/Platform.h"

#include <cstring>

namespace
{
// The desktop's key repeat in seconds; the window layer may give its own.
float s_RepeatDelay = 0.5f;
float s_RepeatInterval = 0.05f;
} // namespace

CKeyboard::CKeyboard() : m_Count(0), m_WriteIndex(0), m_ReadIndex(0)
{
    std::memset(m_KeyStates, 0, sizeof m_KeyStates);
    std::memset(m_Ring, 0, sizeof m_Ring);
}

CKeyboard* CKeyboard::Instance()
{
    static CKeyboard keyboard;
    return &keyboard;
}

void CKeyboard::SetKeyDown(unsigned int scan)
{
    if (scan < kNumKeys)
        m_KeyStates[scan] |= 3u;
}

void CKeyboard::SetKeyUp(unsigned int scan)
{
    // Only the held bit goes: a quick tap takes the state from 3 to 2, so WasKeyPressed still
    // reports it until a flush.
    if (scan < kNumKeys)
        m_KeyStates[scan] &= ~1u;
}

bool CKeyboard::ModifierKeyIsDown(unsigned int scan) const
{
    if (scan == 0)
        return true;
    return scan < kNumKeys && (m_KeyStates[scan] & 1u);
}

bool CKeyboard::WasKeyPressed(unsigned int scan) const
{
    return scan < kNumKeys && (m_KeyStates[scan] & 2u);
}

void CKeyboard::PutInAsciiBuffer(unsigned int c)
{
    if (c == 0)
        return;
    // Hooks are asked in order, and the first to return true keeps the character out of the ring.
    for (CKeyboardAsciiCharHookInfo const& hook : m_Hooks)
        if (hook.m_pFunction && hook.m_pFunction(hook.m_pData, c))
            return;
    m_Ring[m_WriteIndex] = static_cast<uint8_t>(c & 0xFF);
    m_WriteIndex = (m_WriteIndex + 1) % kRingSize;
    // Ten slots hold at most nine characters. A tenth moves the read index past the oldest and
    // leaves the count at 9.
    if (m_Count + 1 > kRingSize - 1)
        m_ReadIndex = (m_ReadIndex + 1) % kRingSize; // the oldest goes
    else
        ++m_Count;
}

unsigned int CKeyboard::GetAnAsciiChar()
{
    if (m_Count == 0)
        return 0;
    unsigned int const c = m_Ring[m_ReadIndex];
    m_ReadIndex = (m_ReadIndex + 1) % kRingSize;
    --m_Count;
    return c;
}

void CKeyboard::ClearAsciiCharBuffer(CFlushFlags flags)
{
    if (flags == FLUSH_PROCESS_EVENTS)
        ProcessSystemEvents();
    m_Count = 0;
    m_WriteIndex = 0;
    m_ReadIndex = 0;
}

void CKeyboard::FlushKeys(CFlushFlags flags)
{
    // With FLUSH_ONLY no host events run, and the states and ring are cleared as they stand.
    if (flags == FLUSH_PROCESS_EVENTS)
        ProcessSystemEvents();
    for (unsigned int i = 1; i < kNumKeys; ++i)
        m_KeyStates[i] &= ~2u;
    if (flags == FLUSH_PROCESS_EVENTS)
        ProcessSystemEvents();
    for (unsigned int i = 1; i < kNumKeys; ++i)
        m_KeyStates[i] &= ~1u;
    ClearAsciiCharBuffer(flags);
}

float CKeyboard::HAL_GetRepeateDelay()
{
    return s_RepeatDelay;
}

float CKeyboard::HAL_GetRepeateInterval()
{
    return s_RepeatInterval;
}

void CKeyboard::HAL_SetRepeatSettings(float delay, float interval)
{
    s_RepeatDelay = delay;
    s_RepeatInterval = interval;
}
