// The keyboard: the state of every key by scan code (PC set 1, extended keys
// at 256 + code) and a short queue of typed engine key codes.
#pragma once

#include "core/memory/CArrayBase.h"

#include <cstdint>

// Scan codes the toolkit reads.
enum : unsigned int
{
    kScanLeftCtrl = 29,
    kScanRightCtrl = 285,
    kScanLeftShift = 42,
    kScanRightShift = 54,
    kScanLeftAlt = 56,
    kScanRightAlt = 312,
};

// Engine key codes of the queue that the controls act on.
enum : unsigned int
{
    kKeyCtrlA = 1,
    kKeyHome = 5,
    kKeyUp = 6,
    kKeyPageUp = 7,
    kKeyBackspace = 8,
    kKeyTab = 9,
    kKeyDown = 10,
    kKeyLeft = 11,
    kKeyRight = 12,
    kKeyEnter = 13,
    kKeyEnd = 14,
    kKeyPageDown = 15,
    kKeyInsert = 16,
    kKeyDelete = 17,
    kKeyOpen = 20, // opens a pop-up list
    kKeyEscape = 27,
};

class CKeyboard
{
public:
    // 0: let the host process its pending events first; other values do not.
    enum CFlushFlags : unsigned int
    {
        FLUSH_PROCESS_EVENTS = 0,
        FLUSH_ONLY = 1,
    };

    struct CKeyboardAsciiCharHookInfo
    {
        bool (*m_pFunction)(void* data, unsigned int character); // true: consumed
        void* m_pData;
    };

    static constexpr unsigned int kNumKeys = 512;
    static constexpr unsigned int kRingSize = 10;

    static CKeyboard* Instance();

    // Scan codes at or above 512 are ignored.
    void SetKeyDown(unsigned int scan);
    void SetKeyUp(unsigned int scan);
    // Scan code 0 is always held.
    bool ModifierKeyIsDown(unsigned int scan) const;
    // Bit 1 of a key: pressed since the last flush.
    bool WasKeyPressed(unsigned int scan) const;

    void PutInAsciiBuffer(unsigned int c);
    // 0 when nothing waits.
    unsigned int GetAnAsciiChar();
    unsigned int GetNumWaitingChars() const { return m_Count; }
    void ClearAsciiCharBuffer(CFlushFlags flags);
    void FlushKeys(CFlushFlags flags);

    void AddAsciiCharHook(CKeyboardAsciiCharHookInfo const& hook) { m_Hooks.Add(hook); }
    void RemoveAllAsciiCharHooks() { m_Hooks.RemoveAll(); }

    // The desktop's key repeat delay and interval in seconds.
    static float HAL_GetRepeateDelay();
    static float HAL_GetRepeateInterval();
    // The host's window layer may give its own settings (seconds).
    static void HAL_SetRepeatSettings(float delay, float interval);

private:
    CKeyboard();

    uint32_t m_KeyStates[kNumKeys];  // bit 0 held, bit 1 pressed since the last flush
    uint8_t m_Ring[kRingSize];       // typed characters, oldest at the read index
    uint32_t m_Count;                // waiting characters (at most 9)
    uint32_t m_WriteIndex;           // next slot to fill
    uint32_t m_ReadIndex;            // oldest character
    CArrayPOD<CKeyboardAsciiCharHookInfo> m_Hooks; // asked before a character is queued
};
