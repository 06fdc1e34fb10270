#pragma once
// Waiting for threads, events, mutexes and semaphores, named or not, in any
// mix. Results and errors as on Windows:
// - WAIT_OBJECT_0 + i: object i is signalled (the lowest such index when not
//   waiting for all); with wait-all, all of them are.
// - WAIT_ABANDONED_0 + i: object i is a mutex whose owning thread or process
//   ended while owning it; the caller now owns it.
// - WAIT_TIMEOUT when the time ran out; WAIT_FAILED with the last error set
//   (ERROR_INVALID_HANDLE for a handle that is not a waitable object,
//   ERROR_INVALID_PARAMETER for a count of 0 or above 64, or for the same
//   object twice in a wait for all).
//
// A satisfied wait takes what it waited for: one unit of a semaphore, the
// signal of an auto-reset event, ownership of a mutex. A wait for all takes
// everything at once, and nothing as long as any object is unsignalled.

#include "platform/base/WinTypes.h"

constexpr DWORD SYNCHRONIZE = 0x00100000;

constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;
constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_ABANDONED_0 = 0x80;
constexpr DWORD WAIT_ABANDONED = WAIT_ABANDONED_0;
constexpr DWORD WAIT_TIMEOUT = 258;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);
