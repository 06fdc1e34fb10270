#pragma once
// A GUID in the layout Windows stores it in (16 bytes, first three fields
// little-endian when written to a file).

#include "platform/base/WinTypes.h"

#include <compare>

struct GUID {
    DWORD Data1 { 0 };
    WORD Data2 { 0 };
    WORD Data3 { 0 };
    BYTE Data4[8] {};

    friend constexpr bool operator==(const GUID&, const GUID&) = default;
};
static_assert(sizeof(GUID) == 16);

using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

inline constexpr GUID GUID_NULL {};

constexpr bool IsEqualGUID(REFGUID a, REFGUID b) { return a == b; }
