#pragma once
// The maker's library "Trellink.dll", which tells the installed editor's
// version and edition. Three exports, reached through GetProcAddress:
// _TRELLINK_Open@4, _TRELLINK_GetInfo@8 and _TRELLINK_Close@4. It answers
// from the editor's record in the machine store (docs/makerlib-trellink.md):
// HKLM SOFTWARE\Orvane\Kavel\5.00\Installation\Kavel, REG_DWORD values
// "Version" and "EditionFlags". Without the record the answer holds version
// 0, which callers read as "edition unknown".

#include "platform/base/WinTypes.h"

#include <array>
#include <cstddef>
#include <cstdint>

// The argument of Open, 16 bytes: the size, then the interface version 5.
struct TrellinkOpenParams {
    std::uint32_t size { 16 };
    std::uint16_t interfaceVersion { 5 };
    std::uint8_t reserved[10] {};
};
static_assert(sizeof(TrellinkOpenParams) == 16);

// The argument of GetInfo, 32 bytes; the caller zeroes it and sets the size.
struct TrellinkInfo {
    std::uint32_t size { 32 };          // 0, in
    std::uint32_t versionMajor { 0 };   // 4
    std::uint32_t versionMinor { 0 };   // 8
    std::uint32_t editionFlags { 0 };   // 12
    std::uint32_t reserved1 { 0 };      // 16
    std::uint32_t installedVersion { 0 }; // 20: the record's version, 0 without one
    std::uint32_t reserved2[2] {};      // 24
};
static_assert(sizeof(TrellinkInfo) == 32);
static_assert(offsetof(TrellinkInfo, editionFlags) == 12 && offsetof(TrellinkInfo, installedVersion) == 20);

using TRELLINK_HANDLE = void*;
using PFN_TRELLINK_OPEN = TRELLINK_HANDLE (*)(const TrellinkOpenParams* params);
// 0 on success.
using PFN_TRELLINK_GETINFO = LONG (*)(TRELLINK_HANDLE handle, TrellinkInfo* info);
using PFN_TRELLINK_CLOSE = void (*)(TRELLINK_HANDLE handle);

constexpr const char16_t* kTrellinkModuleName = u"Trellink.dll";
constexpr const char16_t* kTrellinkEditorKey = u"SOFTWARE\\Orvane\\Kavel\\5.00\\Installation\\Kavel";

// Registers "Trellink.dll" in the program's folder with its three exports.
HMODULE RegisterTrellinkModule();

// For tests: the bytes of the last Open and GetInfo arguments as they came
// in, and how many sessions are open.
std::array<BYTE, 16> TrellinkLastOpenBytes();
std::array<BYTE, 32> TrellinkLastInfoBytes();
int TrellinkOpenSessions();
