#pragma once
// Registered window messages: one number in 0xC000-0xFFFF per name, the
// name compared without case, the same in every process of the user's
// session. The names live in a table in named shared memory under a named
// mutex; a process that dies while writing leaves no half entry.

#include "platform/ui/WindowTypes.h"

// 0 with ERROR_INVALID_PARAMETER for an empty name or one of more than 255
// characters, ERROR_NOT_ENOUGH_MEMORY when the range is used up.
UINT RegisterWindowMessageW(LPCWSTR name);
