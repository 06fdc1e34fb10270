#pragma once
// Counting semaphores: each satisfied wait takes one unit. A name works as
// for events (Events.h); Create on a name in use keeps that semaphore's count
// and maximum.

#include "platform/base/WinTypes.h"
#include "platform/kernel/Handles.h"
#include "platform/kernel/Waits.h"

constexpr DWORD SEMAPHORE_ALL_ACCESS = 0x1F0003;

// ERROR_INVALID_PARAMETER unless 0 <= initialCount <= maximumCount and
// maximumCount > 0.
HANDLE CreateSemaphoreW(LPSECURITY_ATTRIBUTES security, LONG initialCount, LONG maximumCount, LPCWSTR name);

// Adds `releaseCount` (> 0) units and gives the count before. A release
// that would pass the maximum changes nothing and fails with
// ERROR_TOO_MANY_POSTS.
BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LONG* previousCount);
