#pragma once
// The old stored form of an FTP connection's password: each UTF-16 unit
// chained into the next with XOR and masked, two bytes a unit, little-
// endian, no terminator. It hides nothing from anyone who has these two
// constants, so nothing writes it any more: a stored old form is read once
// and the password is then kept protected.

#include "platform/base/WinTypes.h"

constexpr WORD kPasswordChainStart = 0x5AC3;
constexpr WORD kPasswordMask = 0xA53C;

// The password scrambled into `stored`: the bytes written (2 per unit, 0
// for an empty password), or -1 when `capacity` bytes cannot hold them.
// Only the round-trip tests make this form.
int ScramblePassword(BYTE* stored, DWORD capacity, LPCWSTR password);
// `count` bytes of the stored form back into `password`, which holds
// `capacity` units: count / 2 units and a terminator (an odd last byte is
// ignored; below 2 bytes the text is empty). FALSE, with nothing written,
// when the units and the terminator do not fit or a pointer is null.
BOOL UnscramblePassword(LPWSTR password, DWORD capacity, DWORD count, const BYTE* stored);
