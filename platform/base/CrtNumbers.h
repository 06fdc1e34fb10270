#pragma once
// The C run-time's unsigned number readers as the programs knew them:
// unsigned long is 32 bits there, so "4294967296" saturates to 0xFFFFFFFF
// instead of reading as a 64-bit value. Leading blanks and a sign are taken;
// reading stops at the first character that is not a digit of the base; no
// digits give 0. A minus sign negates the value read (modulo the width), as
// the run time does, unless it overflowed.

#include "platform/base/WinTypes.h"

DWORD CrtWcstoul(const char16_t* text, const char16_t** end, int base);
ULONGLONG CrtWcstoui64(const char16_t* text, const char16_t** end, int base);
