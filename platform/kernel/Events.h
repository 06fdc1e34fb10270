#pragma once
// Events. A manual-reset event stays signalled until ResetEvent and lets
// every waiter through; an auto-reset event lets one waiter through and is
// unsignalled again by that wait.
//
// Named events are shared with other processes of the same user (see
// NamedObjects.h). Create on a name in use opens that event (its reset mode
// and state stay) and sets ERROR_ALREADY_EXISTS; otherwise the last error is
// 0. A name held by another kind of object fails with ERROR_INVALID_HANDLE;
// Open on an unknown name with ERROR_FILE_NOT_FOUND. An empty name is no
// name. Access rights and security attributes are not checked.

#include "platform/base/WinTypes.h"
#include "platform/kernel/Handles.h"
#include "platform/kernel/Waits.h"

constexpr DWORD EVENT_MODIFY_STATE = 0x2;
constexpr DWORD EVENT_ALL_ACCESS = 0x1F0003;

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES security, BOOL manualReset, BOOL initialState, LPCWSTR name);
HANDLE OpenEventW(DWORD access, BOOL inheritHandle, LPCWSTR name);

BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
