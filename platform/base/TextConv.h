#pragma once
// UTF-8 <-> UTF-16 conversion and the case rules of the wide string calls.
// The "ANSI" code page of this system is UTF-8; a text that is not valid in
// its encoding is refused, never patched with '?'.

#include "platform/base/WinTypes.h"

#include <string>
#include <string_view>

// Both return false, and leave `out` empty, when the input is not valid
// (bad UTF-8 sequences, overlong forms, encoded surrogates, lone surrogates).
bool Utf8ToUtf16(std::string_view in, std::u16string& out);
bool Utf16ToUtf8(std::u16string_view in, std::string& out);

constexpr UINT CP_ACP = 0;
constexpr UINT CP_UTF8 = 65001;
constexpr DWORD MB_ERR_INVALID_CHARS = 0x8;
constexpr DWORD WC_ERR_INVALID_CHARS = 0x80;

// The Windows conversion calls over UTF-8 (CP_ACP and CP_UTF8 alike). A
// length of -1 takes the source up to and including its terminating zero.
// With a destination size of 0 they return the size needed. Invalid input
// fails with ERROR_NO_UNICODE_TRANSLATION whatever the flags say.
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR src, int srcBytes, LPWSTR dst, int dstChars);
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR src, int srcChars, LPSTR dst, int dstBytes,
    LPCSTR defaultChar, BOOL* usedDefaultChar);

// Simple one-to-one case mapping of a UTF-16 unit (Latin, Greek, Cyrillic
// and full-width Latin letters); other units are returned unchanged.
char16_t ToLowerChar(char16_t c);
char16_t ToUpperChar(char16_t c);

// <0, 0, >0 like wcscmp / _wcsicmp.
int CompareText(std::u16string_view a, std::u16string_view b);
int CompareTextNoCase(std::u16string_view a, std::u16string_view b);
bool EqualsNoCase(std::u16string_view a, std::u16string_view b);

// Length of a zero-terminated UTF-16 text; 0 for null.
size_t WideLength(const char16_t* s);
