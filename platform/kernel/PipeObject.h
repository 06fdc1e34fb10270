#pragma once
// What the file calls need of the pipes (internal to platform/kernel):
// CreateFileW on a pipe's name opens its client end, and ReadFile and
// WriteFile on a pipe handle come here. The rules are those of Pipes.h.

#include "platform/kernel/Files.h"

// The client end of the pipe `path` (IsPipePath). Only OPEN_EXISTING opens
// one (else ERROR_INVALID_PARAMETER); GENERIC_READ and GENERIC_WRITE in
// `access` allow reading and writing. No server: ERROR_FILE_NOT_FOUND, as
// for a socket nobody listens on any more; all instances' backlog full:
// ERROR_PIPE_BUSY.
HANDLE OpenPipeClient(LPCWSTR path, DWORD access, DWORD disposition);

bool IsPipeHandle(HANDLE handle);

// On a server end before its first client ERROR_PIPE_LISTENING, after
// DisconnectNamedPipe ERROR_PIPE_NOT_CONNECTED, until the next client.
BOOL ReadPipe(HANDLE pipe, LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED overlapped);
BOOL WritePipe(HANDLE pipe, LPCVOID buffer, DWORD toWrite, LPDWORD written, LPOVERLAPPED overlapped);
