/*
 * Translates virtual-key codes to characters and scan codes through constant tables, and back
 * again. CharacterOfKey does the character lookup for VkKeyScanW, MapVirtualKeyW and
 * TranslateMessage, trying the active layout's own table before the shared one. The active layout
 * is one atomic value for all threads, read at each table lookup, so a switch takes effect from
 * the next key. Both searches take the first match, which makes the order of table entries and of
 * virtual-key codes part of the result.
 */
#include "platform/ui/Keyboard.h"

#include "platform/ui/Input.h"
#include "platform/ui/Messages.h"

#include <atomic>
#include <cstdint>
#include <iterator>
#include <string_view>

namespace {

// A character of 0 means the key gives none in that state.
struct CKeyCharacters {
    WORD vk;
    char16_t normal;
    char16_t shifted;
};

// The keys whose characters the two layouts share.
constexpr CKeyCharacters kCommonKeys[] {
    { 0x20, u' ', u' ' }, { 0x0D, u'\r', u'\r' }, { 0x08, 0x08, 0x08 }, { 0x09, u'\t', u'\t' },
    { 0x1B, 0x1B, 0x1B }, { 0x6A, u'*', u'*' }, { 0x6B, u'+', u'+' }, { 0x6D, u'-', u'-' }, { 0x6E, u'.', u'.' },
    { 0x6F, u'/', u'/' }, { 0xBC, u',', u'<' }, { 0xBE, u'.', u'>' }, { 0xBF, u'/', u'?' }, { 0xDB, u'[', u'{' },
    { 0xDD, u']', u'}' }, { 0x30, u'0', 0 },
};

// Searched before kCommonKeys, so an entry here hides a shared one: 0x30 gives ')' with Shift
// although the shared entry gives nothing.
constexpr CKeyCharacters kUsKeys[] {
    { 0x31, u'1', u'!' }, { 0x32, u'2', u'@' }, { 0x33, u'3', u'#' }, { 0x34, u'4', u'$' }, { 0x35, u'5', u'%' },
    { 0x36, u'6', u'^' }, { 0x37, u'7', u'&' }, { 0x38, u'8', u'*' }, { 0x39, u'9', u'(' }, { 0x30, u'0', u')' },
    { 0xBA, u';', u':' }, { 0xBB, u'=', u'+' }, { 0xBD, u'-', u'_' }, { 0xC0, u'`', u'~' }, { 0xDC, u'\\', u'|' },
    { 0xDE, u'\'', u'"' },
};

// There is no 0x30 here, so that key falls through to kCommonKeys: '0' alone, no character with
// Shift.
constexpr CKeyCharacters kJapaneseKeys[] {
    { 0x31, u'1', u'!' }, { 0x32, u'2', u'"' }, { 0x33, u'3', u'#' }, { 0x34, u'4', u'$' }, { 0x35, u'5', u'%' },
    { 0x36, u'6', u'&' }, { 0x37, u'7', u'\'' }, { 0x38, u'8', u'(' }, { 0x39, u'9', u')' }, { 0xBA, u':', u'*' },
    { 0xBB, u';', u'+' }, { 0xBD, u'-', u'=' }, { 0xC0, u'@', u'`' }, { 0xDC, u'\\', u'|' }, { 0xDE, u'^', u'~' },
    { 0xE2, u'\\', u'_' },
};

struct CScanCode {
    WORD vk;
    WORD scan;
};
// Order matters where two keys share a scan code, since MAPVK_VSC_TO_VK returns the first: 0x2A
// gives 0x10 rather than 0xA0, and 0x29 gives 0xC0 rather than 0x19.
constexpr CScanCode kScanCodes[] {
    { 0x1B, 0x01 }, { 0x31, 0x02 }, { 0x32, 0x03 }, { 0x33, 0x04 }, { 0x34, 0x05 }, { 0x35, 0x06 }, { 0x36, 0x07 },
    { 0x37, 0x08 }, { 0x38, 0x09 }, { 0x39, 0x0A }, { 0x30, 0x0B }, { 0xBD, 0x0C }, { 0xBB, 0x0D }, { 0x08, 0x0E },
    { 0x09, 0x0F }, { 'Q', 0x10 }, { 'W', 0x11 }, { 'E', 0x12 }, { 'R', 0x13 }, { 'T', 0x14 }, { 'Y', 0x15 },
    { 'U', 0x16 }, { 'I', 0x17 }, { 'O', 0x18 }, { 'P', 0x19 }, { 0xDB, 0x1A }, { 0xDD, 0x1B }, { 0x0D, 0x1C },
    { 0x11, 0x1D }, { 'A', 0x1E }, { 'S', 0x1F }, { 'D', 0x20 }, { 'F', 0x21 }, { 'G', 0x22 }, { 'H', 0x23 },
    { 'J', 0x24 }, { 'K', 0x25 }, { 'L', 0x26 }, { 0xBA, 0x27 }, { 0xDE, 0x28 }, { 0xC0, 0x29 }, { 0x10, 0x2A },
    { 0xA0, 0x2A }, { 0xDC, 0x2B }, { 'Z', 0x2C }, { 'X', 0x2D }, { 'C', 0x2E }, { 'V', 0x2F }, { 'B', 0x30 },
    { 'N', 0x31 }, { 'M', 0x32 }, { 0xBC, 0x33 }, { 0xBE, 0x34 }, { 0xBF, 0x35 }, { 0xA1, 0x36 }, { 0x12, 0x38 },
    { 0x20, 0x39 }, { 0x14, 0x3A }, { 0x70, 0x3B }, { 0x71, 0x3C }, { 0x72, 0x3D }, { 0x73, 0x3E }, { 0x74, 0x3F },
    { 0x75, 0x40 }, { 0x76, 0x41 }, { 0x77, 0x42 }, { 0x78, 0x43 }, { 0x79, 0x44 }, { 0x24, 0x47 }, { 0x26, 0x48 },
    { 0x21, 0x49 }, { 0x25, 0x4B }, { 0x27, 0x4D }, { 0x23, 0x4F }, { 0x28, 0x50 }, { 0x22, 0x51 }, { 0x2D, 0x52 },
    { 0x2E, 0x53 }, { 0xE2, 0x56 }, { 0x1D, 0x7B }, { 0x1C, 0x79 }, { 0x19, 0x29 },
};

// These numbers are themselves the HKL handles, cast to and from the handle type; no object stands
// behind them, so they must not be dereferenced or freed.
constexpr std::uintptr_t kUs = 0x04090409;
constexpr std::uintptr_t kJapanese = 0x04110411;

// The local static is set up on the first call, thread-safely, with US English active until
// ActivateKeyboardLayout changes it.
std::atomic<std::uintptr_t>& ActiveLayout()
{
    static std::atomic<std::uintptr_t> layout { kUs };
    return layout;
}

const CKeyCharacters* FindIn(const CKeyCharacters* begin, const CKeyCharacters* end, int vk)
{
    for (const CKeyCharacters* k = begin; k != end; ++k) {
        if (k->vk == vk)
            return k;
    }
    return nullptr;
}

// Null when neither the layout's own table nor the shared one has the key; letters and numpad
// digits are dealt with before this in CharacterOfKey.
const CKeyCharacters* LayoutKey(int vk)
{
    const bool japanese = ActiveLayout() == kJapanese;
    const CKeyCharacters* own = japanese ? FindIn(std::begin(kJapaneseKeys), std::end(kJapaneseKeys), vk)
                                         : FindIn(std::begin(kUsKeys), std::end(kUsKeys), vk);
    return own ? own : FindIn(std::begin(kCommonKeys), std::end(kCommonKeys), vk);
}

// The high bit of GetKeyState tells whether the key is held; the toggle that Caps Lock needs is
// the low bit.
bool KeyDown(int vk) { return (GetKeyState(vk) & 0x8000) != 0; }

// The control character Ctrl gives with a key, 0 for none.
WCHAR ControlCharacter(int vk)
{
    // Letters count from 1: 'C' is 67 - 65 + 1 = 3.
    if (vk >= 'A' && vk <= 'Z')
        return static_cast<WCHAR>(vk - 'A' + 1);
    switch (vk) {
    case 0xDB: return 0x1B;
    case 0xDC: return 0x1C;
    case 0xDD: return 0x1D;
    case 0x0D: return 0x0A;
    case 0x08: return 0x7F;
    default: return 0;
    }
}

} // namespace

// Caps Lock affects letters only; digits and punctuation look at Shift alone.
WCHAR CharacterOfKey(int vk, bool shift, bool capsLock)
{
    // Shift and Caps Lock cancel out: either one alone gives the capital, both or neither the
    // small letter, so 'Q' (0x51) becomes 0x71, 'q'.
    if (vk >= 'A' && vk <= 'Z')
        return static_cast<WCHAR>(shift != capsLock ? vk : vk - 'A' + 'a');
    if (vk >= static_cast<int>(VK_NUMPAD0) && vk <= static_cast<int>(VK_NUMPAD0) + 9)
        return static_cast<WCHAR>(u'0' + (vk - static_cast<int>(VK_NUMPAD0)));
    const CKeyCharacters* key = LayoutKey(vk);
    if (!key)
        return 0;
    return shift ? key->shifted : key->normal;
}

WORD ScanCodeOfKey(int vk)
{
    for (const CScanCode& code : kScanCodes) {
        if (code.vk == vk)
            return code.scan;
    }
    return 0;
}

HKL LoadKeyboardLayoutW(LPCWSTR name, UINT flags)
{
    const std::u16string_view text = name ? std::u16string_view(name) : std::u16string_view();
    std::uintptr_t layout = 0;
    // The whole eight-digit text must match; a null name was turned into an empty view above and
    // ends as an error like other unknown names.
    if (text == u"00000409")
        layout = kUs;
    else if (text == u"00000411")
        layout = kJapanese;
    if (!layout) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    HKL handle = reinterpret_cast<HKL>(layout);
    // Without KLF_ACTIVATE the caller just gets the handle, and the active layout stays as it is.
    if (flags & KLF_ACTIVATE)
        ActivateKeyboardLayout(handle, 0);
    return handle;
}

HKL ActivateKeyboardLayout(HKL layout, UINT)
{
    const std::uintptr_t value = reinterpret_cast<std::uintptr_t>(layout);
    // Keeps the stored value to the two known layouts; LayoutKey relies on that, as it treats
    // whatever is not Japanese as US.
    if (value != kUs && value != kJapanese) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The exchange sets the new layout and returns the previous one in a single step, so the
    // caller can restore it later.
    return reinterpret_cast<HKL>(ActiveLayout().exchange(value));
}

HKL GetKeyboardLayout(DWORD) { return reinterpret_cast<HKL>(ActiveLayout().load()); }

SHORT VkKeyScanW(WCHAR ch)
{
    // Lower codes win, and a key's plain character is tried before its shifted one: '1' gives
    // 0x31, not the numpad's 0x61, and 'A' gives 0x141.
    for (int vk = 1; vk < 0xFF; ++vk) {
        if (CharacterOfKey(vk, false, false) == ch)
            return static_cast<SHORT>(vk);
        if (CharacterOfKey(vk, true, false) == ch)
            return static_cast<SHORT>(0x100 | vk);
    }
    // Reached only when no key types the character without Ctrl: 3 gives 0x243 (Ctrl+C), while 8
    // was already found as Backspace.
    for (int vk = 1; vk < 0xFF; ++vk) {
        if (ControlCharacter(vk) == ch)
            return static_cast<SHORT>(0x200 | vk);
    }
    return -1;
}

UINT MapVirtualKeyW(UINT code, UINT mapType)
{
    switch (mapType) {
    case MAPVK_VK_TO_VSC:
        return ScanCodeOfKey(static_cast<int>(code));
    case MAPVK_VSC_TO_VK:
        // The table holds 0x36 only under 0xA1, so the loop below would answer with the right-hand
        // key.
        if (code == 0x36)
            return static_cast<UINT>(VK_SHIFT); // no side told apart here
        for (const CScanCode& entry : kScanCodes) {
            if (entry.scan == code)
                return entry.vk;
        }
        return 0;
    case MAPVK_VK_TO_CHAR:
        return CharacterOfKey(static_cast<int>(code), false, false);
    default:
        return 0;
    }
}

// TRUE means the message was a key press, even when no character was posted for it.
BOOL TranslateMessage(const MSG* msg)
{
    if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN))
        return FALSE;
    const int vk = LOWORD(msg->wParam);
    WCHAR ch = 0;
    // The character comes with the message, so neither the layout nor the modifiers are consulted.
    if (vk == static_cast<int>(VK_PACKET)) {
        ch = HIWORD(msg->wParam);
    } else if (KeyDown(VK_CONTROL) && !KeyDown(VK_MENU)) {
        // With Ctrl and Alt both held neither this branch nor the next applies, ch stays 0 and
        // nothing is posted.
        ch = ControlCharacter(vk);
    } else if (!KeyDown(VK_CONTROL)) {
        ch = CharacterOfKey(vk, KeyDown(VK_SHIFT), (GetKeyState(VK_CAPITAL) & 1) != 0);
    }
    if (!ch)
        return TRUE;
    // Posted rather than sent, so the character reaches the window through the queue, with the key
    // message's own lParam.
    PostMessageW(msg->hwnd, msg->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR, ch, msg->lParam);
    return TRUE;
}
