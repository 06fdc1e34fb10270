/*
 * Turns a password into a masked XOR chain of two bytes per UTF-16 unit, and back. Both directions
 * start from the same constant and carry the unmasked chain value forward, so units must be
 * handled in order from the first.
 */
#include "serverlink/engine/PasswordScramble.h"

#include <string_view>

int ScramblePassword(BYTE* stored, DWORD capacity, LPCWSTR password)
{
    if (password == nullptr)
        return -1;
    const std::u16string_view text(password);
    if (text.size() > capacity / 2)
        return -1;
    WORD chain = kPasswordChainStart;
    size_t at = 0;
    for (const char16_t unit : text) {
        // For a first unit of 0x0041 the chain becomes 0x5A82 and the masked word 0xFFBE, stored
        // as BE FF.
        chain ^= static_cast<WORD>(unit);
        const WORD word = chain ^ kPasswordMask;
        stored[at++] = static_cast<BYTE>(word & 0xFF);
        stored[at++] = static_cast<BYTE>(word >> 8);
    }
    return static_cast<int>(at);
}

BOOL UnscramblePassword(LPWSTR password, DWORD capacity, DWORD count, const BYTE* stored)
{
    const DWORD units = count / 2;
    // Capacity 0 is refused before the subtraction, which would otherwise wrap round.
    if (password == nullptr || (units > 0 && stored == nullptr) || capacity == 0 || units > capacity - 1)
        return FALSE;
    WORD chain = kPasswordChainStart;
    for (DWORD i = 0; i < units; ++i) {
        const WORD word = static_cast<WORD>(stored[2 * i] | (stored[2 * i + 1] << 8));
        const WORD c = word ^ kPasswordMask;
        password[i] = static_cast<char16_t>(c ^ chain);
        chain = c;
    }
    password[units] = 0;
    return TRUE;
}
