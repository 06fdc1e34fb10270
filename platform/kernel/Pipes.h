#pragma once
// Named pipes under their Windows names, byte mode only.
//
// A pipe "\\.\pipe\NAME" (either separator, the prefix without case) is a
// Unix stream socket "NAME" in the folder "suite-pipes" of the user's runtime
// folder (RuntimeFolder.h), mode 0700. The server end is made by
// CreateNamedPipeW and waits with ConnectNamedPipe; the client end is opened
// by CreateFileW on the pipe's name with OPEN_EXISTING. Both ends check the
// peer's user id (SO_PEERCRED): a client of another user is turned away
// before ConnectNamedPipe returns, a server of another user is not spoken to
// (ERROR_ACCESS_DENIED).
//
// ReadFile and WriteFile work on both ends. As on Windows, a read returns
// once some bytes are there (at most the size asked for): callers that need
// an exact count read again. A read or peek on a connection whose peer has
// closed fails with ERROR_BROKEN_PIPE once the bytes still waiting are
// read; a write to it fails with ERROR_NO_DATA. Writes never raise SIGPIPE.
// On a server end they fail with ERROR_PIPE_LISTENING before its first
// client and with ERROR_PIPE_NOT_CONNECTED after DisconnectNamedPipe.
//
// Every blocking call on a pipe handle (ConnectNamedPipe, ReadFile,
// WriteFile) can be cancelled from another thread with CancelIoEx: the
// calls pending on that handle at that moment fail with
// ERROR_OPERATION_ABORTED; later calls run normally.

#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"
#include "platform/kernel/Files.h"

constexpr DWORD ERROR_BAD_PIPE = 230;
constexpr DWORD ERROR_PIPE_BUSY = 231;
constexpr DWORD ERROR_NO_DATA = 232;
constexpr DWORD ERROR_PIPE_NOT_CONNECTED = 233;
constexpr DWORD ERROR_PIPE_CONNECTED = 535;
constexpr DWORD ERROR_PIPE_LISTENING = 536;

constexpr DWORD PIPE_ACCESS_INBOUND = 0x1;
constexpr DWORD PIPE_ACCESS_OUTBOUND = 0x2;
constexpr DWORD PIPE_ACCESS_DUPLEX = 0x3;
constexpr DWORD FILE_FLAG_FIRST_PIPE_INSTANCE = 0x00080000;

constexpr DWORD PIPE_TYPE_BYTE = 0x0;
constexpr DWORD PIPE_TYPE_MESSAGE = 0x4;
constexpr DWORD PIPE_READMODE_BYTE = 0x0;
constexpr DWORD PIPE_READMODE_MESSAGE = 0x2;
constexpr DWORD PIPE_WAIT = 0x0;
constexpr DWORD PIPE_NOWAIT = 0x1;

constexpr DWORD PIPE_UNLIMITED_INSTANCES = 255;
constexpr DWORD NMPWAIT_USE_DEFAULT_WAIT = 0x0;
constexpr DWORD NMPWAIT_WAIT_FOREVER = 0xFFFFFFFF;

// True when `path` names a pipe ("\\.\pipe\" and a name). The name itself
// is checked by the calls: one plain file name (no separator, not "." or
// "..", no control characters) or ERROR_INVALID_NAME.
bool IsPipePath(LPCWSTR path);

// One server instance of the pipe. The first instance of a name in this
// process makes its socket; further instances (up to maxInstances, which
// the first one fixes) share it. A name another live process serves fails
// with ERROR_ACCESS_DENIED; a socket left behind by a dead server is
// replaced. Message modes and PIPE_NOWAIT are refused
// (ERROR_INVALID_PARAMETER). The buffer sizes and the default time-out are
// accepted and not used.
HANDLE CreateNamedPipeW(LPCWSTR name, DWORD openMode, DWORD pipeMode, DWORD maxInstances, DWORD outBufferSize,
    DWORD inBufferSize, DWORD defaultTimeOut, LPSECURITY_ATTRIBUTES security);

// Waits for a client of this user. TRUE when one connected; FALSE with
// ERROR_PIPE_CONNECTED when one is already connected to this instance.
// `overlapped` must be null.
BOOL ConnectNamedPipe(HANDLE pipe, LPOVERLAPPED overlapped);

// Ends the instance's connection (the client then sees ERROR_BROKEN_PIPE),
// so that ConnectNamedPipe can take the next client.
BOOL DisconnectNamedPipe(HANDLE pipe);

// Waits until the pipe has a server (up to `timeOut` ms; NMPWAIT_USE_DEFAULT_WAIT
// is 50 ms). FALSE with ERROR_FILE_NOT_FOUND when none came in time.
BOOL WaitNamedPipeW(LPCWSTR name, DWORD timeOut);

// The bytes waiting, without taking them: up to `size` of them into
// `buffer` (either may be null/0), their count into `read`, and the whole
// count waiting into `available`. `leftThisMessage` is 0 (byte mode).
// FALSE with ERROR_BROKEN_PIPE when the peer has closed and nothing waits.
BOOL PeekNamedPipe(HANDLE pipe, LPVOID buffer, DWORD size, LPDWORD read, LPDWORD available, LPDWORD leftThisMessage);

// Cancels the calls pending on `handle` (see above). `overlapped` must be
// null. FALSE with ERROR_NOT_FOUND when nothing was pending.
constexpr DWORD ERROR_NOT_FOUND = 1168;
BOOL CancelIoEx(HANDLE handle, LPOVERLAPPED overlapped);
