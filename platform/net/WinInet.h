#pragma once
// The FTP side of the internet library the programs call: an internet
// handle, an FTP connection (which logs in as it opens), listings, files
// read over a data connection in active mode, raw commands and the last
// reply. The client is our own, over sockets.
//
// Every call that can fail sets the thread's last error to one of the
// ERROR_INTERNET_* codes below (or a Win32 code) and returns FALSE/null.
// Waits on the server use the receive time-out of the internet handle.

#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

using HINTERNET = void*;
using INTERNET_PORT = WORD;

constexpr INTERNET_PORT INTERNET_DEFAULT_FTP_PORT = 21;
constexpr INTERNET_PORT INTERNET_INVALID_PORT_NUMBER = 0;

constexpr DWORD INTERNET_OPEN_TYPE_PRECONFIG = 0;
constexpr DWORD INTERNET_OPEN_TYPE_DIRECT = 1;
constexpr DWORD INTERNET_SERVICE_FTP = 1;

constexpr DWORD INTERNET_FLAG_RELOAD = 0x80000000;
constexpr DWORD INTERNET_FLAG_NO_CACHE_WRITE = 0x04000000;
constexpr DWORD INTERNET_FLAG_EXISTING_CONNECT = 0x20000000;
constexpr DWORD INTERNET_FLAG_PASSIVE = 0x08000000;
constexpr DWORD FTP_TRANSFER_TYPE_ASCII = 0x1;
constexpr DWORD FTP_TRANSFER_TYPE_BINARY = 0x2;

constexpr DWORD INTERNET_OPTION_RECEIVE_TIMEOUT = 6;
constexpr DWORD INTERNET_OPTION_CONNECTED_STATE = 50;
constexpr DWORD INTERNET_STATE_CONNECTED = 0x1;
constexpr DWORD INTERNET_STATE_DISCONNECTED = 0x2;
constexpr DWORD INTERNET_STATE_DISCONNECTED_BY_USER = 0x10;

struct INTERNET_CONNECTED_INFO {
    DWORD dwConnectedState { 0 };
    DWORD dwFlags { 0 };
};

constexpr DWORD ERROR_NOT_CONNECTED = 2250;
constexpr DWORD ERROR_INTERNET_TIMEOUT = 12002;
constexpr DWORD ERROR_INTERNET_EXTENDED_ERROR = 12003;
constexpr DWORD ERROR_INTERNET_INTERNAL_ERROR = 12004;
constexpr DWORD ERROR_INTERNET_NAME_NOT_RESOLVED = 12007;
constexpr DWORD ERROR_INTERNET_INCORRECT_PASSWORD = 12014;
constexpr DWORD ERROR_INTERNET_LOGIN_FAILURE = 12015;
constexpr DWORD ERROR_INTERNET_INVALID_OPERATION = 12016;
constexpr DWORD ERROR_INTERNET_INCORRECT_HANDLE_TYPE = 12018;
constexpr DWORD ERROR_INTERNET_CANNOT_CONNECT = 12029;
constexpr DWORD ERROR_INTERNET_CONNECTION_ABORTED = 12030;
// A transfer's data connection could not be opened (the server's connection
// back was refused or never came) or was lost: not an empty folder or a
// missing file.
constexpr DWORD ERROR_FTP_DROPPED = 12111;

// The listing record: names in UTF-8 as the server sent them; times are
// the listed local times as UTC file times.
struct WIN32_FIND_DATAA {
    DWORD dwFileAttributes { 0 };
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh { 0 };
    DWORD nFileSizeLow { 0 };
    DWORD dwReserved0 { 0 };
    DWORD dwReserved1 { 0 };
    CHAR cFileName[MAX_PATH] {};
    CHAR cAlternateFileName[14] {};
};
using LPWIN32_FIND_DATAA = WIN32_FIND_DATAA*;

// The FTP port a connection with port 0 uses: 21, or the number in the
// environment variable SUITE_FTP_PORT (1 to 65535) so that tests can each
// run a server of their own.
INTERNET_PORT DefaultFtpPort();

HINTERNET InternetOpenW(LPCWSTR agent, DWORD accessType, LPCWSTR proxy, LPCWSTR proxyBypass, DWORD flags);
// Connects and logs in (USER, PASS). The password is kept for no longer
// than the login and appears in no error text.
HINTERNET InternetConnectW(HINTERNET internet, LPCWSTR server, INTERNET_PORT port, LPCWSTR user, LPCWSTR password,
    DWORD service, DWORD flags, DWORD_PTR context);
BOOL InternetCloseHandle(HINTERNET handle);

// Options: the receive time-out (milliseconds, on an internet handle; 0
// waits without end) and the process's connected state (handle null).
BOOL InternetSetOptionW(HINTERNET handle, DWORD option, LPVOID buffer, DWORD length);
BOOL InternetQueryOptionW(HINTERNET handle, DWORD option, LPVOID buffer, LPDWORD length);

// The one call another thread may make on a connection: ends it at once.
// A wait of its owner returns with ERROR_INTERNET_CONNECTION_ABORTED, and
// every later call on it fails the same way. On an internet handle it cuts
// every connection made on it, also the one InternetConnectW is making,
// and later connections on it fail at once.
BOOL InternetCutConnection(HINTERNET connect);

// PWD; the folder in UTF-8 into `folder` (with its terminator). A folder
// that does not fit is a failure (ERROR_INSUFFICIENT_BUFFER), never cut.
BOOL FtpGetCurrentDirectoryA(HINTERNET connect, LPSTR folder, LPDWORD length);
BOOL FtpSetCurrentDirectoryA(HINTERNET connect, LPCSTR folder);

// Reads the whole listing (LIST) before it returns, so that other commands
// can follow while the search is open. The pattern's last part may hold
// '*' and '?', matched here; an empty match is ERROR_NO_MORE_FILES.
HINTERNET FtpFindFirstFileA(HINTERNET connect, LPCSTR pattern, LPWIN32_FIND_DATAA found, DWORD flags,
    DWORD_PTR context);
BOOL InternetFindNextFileA(HINTERNET find, LPVOID found);

// RETR over an active-mode data connection (TYPE I or A first).
HINTERNET FtpOpenFileA(HINTERNET connect, LPCSTR path, DWORD access, DWORD flags, DWORD_PTR context);
// 0 bytes read with TRUE: the transfer ended.
BOOL InternetReadFile(HINTERNET file, LPVOID buffer, DWORD toRead, LPDWORD read);
// The bytes that can be read now without waiting.
BOOL InternetQueryDataAvailable(HINTERNET file, LPDWORD available, DWORD flags, DWORD_PTR context);
// An FTP file has no random access: only a move to where it stands works.
DWORD InternetSetFilePointer(HINTERNET file, LONG distance, LONG* distanceHigh, DWORD method, DWORD_PTR context);

// A raw command; a binary one sends TYPE I first. A reply of 4xx or 5xx
// fails with ERROR_INTERNET_EXTENDED_ERROR; the reply is kept either way.
// No command with a data connection is offered (expectResponse TRUE fails).
BOOL FtpCommandA(HINTERNET connect, BOOL expectResponse, DWORD flags, LPCSTR command, DWORD_PTR context,
    HINTERNET* ftpCommand);
// The thread's last server reply, with its terminator; `length` gets the
// characters (without it), or the size needed when the buffer is short.
BOOL InternetGetLastResponseInfoA(LPDWORD error, LPSTR buffer, LPDWORD length);

// The library's message for one of its errors, "" for others.
const char16_t* InternetErrorText(DWORD error);
