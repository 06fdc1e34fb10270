#pragma once
// Reading and writing the application's registry values by the rules every
// reader of the application key keeps: a DWORD is REG_DWORD of 4 bytes, a
// text REG_SZ or REG_EXPAND_SZ (not expanded) that ends in its terminator
// within its field. Anything else is not read, so a text is never cut.

#include "serverlink/app/common/AppSettings.h"

#include "platform/kernel/Registry.h"

#include <string>
#include <vector>
#include <string_view>

// The value, or `fallback` when it is missing, of another type or size.
DWORD QueryRegDword(HKEY key, LPCWSTR name, DWORD fallback);
// Whether the value is a REG_DWORD of 4 bytes, read into `value` (left as
// it was otherwise).
bool TryQueryRegDword(HKEY key, LPCWSTR name, DWORD& value);
// True and the text up to its terminator when the value is a text that,
// with its terminator, fits `units` code units (an empty value of no bytes
// reads as an empty text); false for anything else: missing, another type,
// an odd byte count, no terminator, too long.
bool QueryRegText(HKEY key, LPCWSTR name, size_t units, std::u16string& text);
// The text into `field` when QueryRegText reads it within the field; the
// field as it was otherwise. Whether it was read.
template <size_t N> bool LoadRegText(HKEY key, LPCWSTR name, WCHAR (&field)[N])
{
    std::u16string text;
    if (!QueryRegText(key, name, N, text))
        return false;
    SetSettingText(field, text);
    return true;
}

// REG_DWORD of 4 bytes; REG_SZ with the terminator, (length + 1) × 2 bytes.
// Failures are not reported: the next save tries again.
void SetRegDword(HKEY key, LPCWSTR name, DWORD value);
void SetRegText(HKEY key, LPCWSTR name, std::u16string_view text);

// The application's key (the caller closes it); null without an
// application object.
HKEY OpenAppKey();

// A list's column layout: one int32 per column. Only REG_BINARY of exactly
// `count` entries is read.
bool ReadColumnArray(HKEY key, LPCWSTR name, int count, std::vector<int>& out);
void WriteColumnArray(HKEY key, LPCWSTR name, const std::vector<int>& values);
// Whether the column order names each column 0 ... size - 1 once.
bool IsPermutation(const std::vector<int>& order);
