#pragma once
// Threads under their Windows names. A thread handle is waitable and becomes
// signalled when the thread's routine has returned; the thread's exit code is
// the routine's result.
//
// A C++ exception that escapes a thread routine ends the process: the layer
// prints the exception and the thread id on stderr, then aborts.

#include "platform/base/WinTypes.h"
#include "platform/kernel/Handles.h"

constexpr DWORD CREATE_SUSPENDED = 0x4;
constexpr DWORD STILL_ACTIVE = 259;

constexpr int THREAD_PRIORITY_IDLE = -15;
constexpr int THREAD_PRIORITY_LOWEST = -2;
constexpr int THREAD_PRIORITY_BELOW_NORMAL = -1;
constexpr int THREAD_PRIORITY_NORMAL = 0;
constexpr int THREAD_PRIORITY_ABOVE_NORMAL = 1;
constexpr int THREAD_PRIORITY_HIGHEST = 2;
constexpr int THREAD_PRIORITY_TIME_CRITICAL = 15;
constexpr int THREAD_PRIORITY_ERROR_RETURN = 0x7FFFFFFF;

using LPTHREAD_START_ROUTINE = DWORD (*)(LPVOID);

// `stackSize` only ever enlarges the system's default stack (on Windows it
// is a commit size below the reserve). CREATE_SUSPENDED holds the thread
// before its routine until ResumeThread; other flags are ignored. The id is
// stored before the call returns. Security attributes are ignored.
HANDLE CreateThread(LPSECURITY_ATTRIBUTES security, SIZE_T stackSize, LPTHREAD_START_ROUTINE routine,
    LPVOID parameter, DWORD flags, LPDWORD threadId);

// Lowers the suspend count and returns its previous value; the thread runs
// once it is 0. (DWORD)-1 for a bad handle.
DWORD ResumeThread(HANDLE thread);

// STILL_ACTIVE until the routine has returned.
BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode);

// The system's thread id (as gettid) and process id.
DWORD GetCurrentThreadId();
DWORD GetCurrentProcessId();

// The priority is kept with the thread and given back by GetThreadPriority.
// It is also handed to the system as a nice value, as far as the system
// allows; a refusal there does not fail the call. Values other than the
// THREAD_PRIORITY_ ones fail with ERROR_INVALID_PARAMETER.
BOOL SetThreadPriority(HANDLE thread, int priority);
int GetThreadPriority(HANDLE thread);

// Names a thread of this process for debuggers and tools (ps, top):
// (DWORD)-1 for the caller. The system keeps 15 bytes; a longer name is cut
// at a whole character.
void SetThreadName(DWORD threadId, const char* name);

// Sleep(0) gives up the rest of the time slice; INFINITE never returns.
void Sleep(DWORD milliseconds);

// Milliseconds since the system started, sleep included. The 32-bit form
// wraps after 49.7 days.
DWORD GetTickCount();
ULONGLONG GetTickCount64();
