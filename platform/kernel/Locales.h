#pragma once
// Locales and input locales as the programs ask for them.
//
// A locale is its language identifier (the low word of an LCID); the
// layer knows the languages of the table in Locales.cpp. The user's and
// the system's default locale are the environment's (LC_ALL, LC_CTYPE,
// LANG; en-US when none is set or the name is unknown).
//
// The installed input locales are a per-user setting kept where Windows
// keeps it: HKEY_CURRENT_USER\Keyboard Layout\Preload, values "1", "2", ...
// in order, each a layout identifier such as "00000411". Without that key
// (or without one entry that reads) the one input locale is the
// environment's language.

#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

#include <string_view>

using LCID = DWORD;
using LCTYPE = DWORD;
struct HKL__;
using HKL = HKL__*;

constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x0800;
constexpr LCTYPE LOCALE_ILANGUAGE = 0x0001;
constexpr LCTYPE LOCALE_SABBREVLANGNAME = 0x0003;
constexpr LCTYPE LOCALE_NOUSEROVERRIDE = 0x80000000;

constexpr LANGID PRIMARYLANGID(LANGID id) { return static_cast<LANGID>(id & 0x3FF); }
constexpr WORD SUBLANGID(LANGID id) { return static_cast<WORD>(id >> 10); }
constexpr LANGID LANGIDFROMLCID(LCID id) { return static_cast<LANGID>(id & 0xFFFF); }

// The language of a POSIX locale name ("ja_JP.UTF-8", "pt_BR", "C"):
// 0 when the table does not know it.
LANGID LanguageFromLocaleName(std::string_view name);
// The language of the environment's character locale, en-US by default.
LANGID GetUserDefaultLangID();
// The language of the messages locale the resources are chosen by (LC_ALL,
// LC_MESSAGES, LANG), in full ("zh_HK" is 0x0C04); en-US by default.
LANGID GetUserDefaultUILanguage();

// The locale's information as text. LOCALE_ILANGUAGE gives the language
// identifier as four hexadecimal digits ("0411"), LOCALE_SABBREVLANGNAME
// its three-letter abbreviation ("JPN", "ENU"). With `count` 0 the
// characters needed (with the terminator) are returned; a buffer too short
// gives 0 with ERROR_INSUFFICIENT_BUFFER. An unknown locale gives 0 with
// ERROR_INVALID_PARAMETER, another type ERROR_INVALID_FLAGS.
int GetLocaleInfoW(LCID locale, LCTYPE type, LPWSTR data, int count);

// The input locales in the user's order; the low word of each is its
// language. With `count` 0 (or no list) the number of them; else how many
// were copied.
int GetKeyboardLayoutList(int count, HKL* list);
