#pragma once
// Starting another program. The program is run straight from an argument
// vector (posix_spawn); no shell ever reads the command line, so no blank,
// quote or metacharacter in a path or argument can change what runs.
//
// A bare program name (no folder in it) is looked for in this program's
// own folder, then in the absolute folders of PATH, never in the current
// folder. The layer collects each program's exit when it comes, so no
// zombie stays behind; the process handle is signalled then and
// GetExitCodeProcess gives the code.

#include "platform/base/CString.h"
#include "platform/base/WinTypes.h"
#include "platform/kernel/Threads.h"

#include <vector>

struct STARTUPINFOW {
    DWORD cb;
    DWORD dwFlags;
    WORD wShowWindow;
};
using LPSTARTUPINFOW = STARTUPINFOW*;
struct STARTUPINFOA {
    DWORD cb;
    DWORD dwFlags;
    WORD wShowWindow;
};
using LPSTARTUPINFOA = STARTUPINFOA*;

constexpr DWORD STARTF_USESHOWWINDOW = 0x1;
// How a show state given with STARTF_USESHOWWINDOW reaches the program's
// entry (WinMain.h): a variable of its environment, taken out at start.
inline constexpr const char* kShowStateVariable = "SUITE_SHOW_WINDOW";

struct PROCESS_INFORMATION {
    HANDLE hProcess;
    HANDLE hThread;
    DWORD dwProcessId;
    DWORD dwThreadId;
};
using LPPROCESS_INFORMATION = PROCESS_INFORMATION*;

// Splits a command line into arguments by the usual rules: blanks separate
// arguments outside double quotes; a quote toggles quoting; 2n backslashes
// before a quote give n backslashes, 2n+1 give n and a literal quote.
std::vector<CString> SplitArgumentLine(LPCWSTR commandLine);

// `applicationName` (when given) is the file to run, else the first
// argument of `commandLine`; the arguments are split as above and handed
// to the program as they are. Handles are never inherited (the program
// gets its standard streams and nothing else); the environment and the
// folder are this process's unless given. Both returned handles are to be
// closed by the caller. FALSE with ERROR_FILE_NOT_FOUND when the program
// cannot be run, ERROR_INVALID_PARAMETER without a program. With
// STARTF_USESHOWWINDOW the program's entry gets wShowWindow as its show
// state (WinMain.h).
BOOL CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES processSecurity,
    LPSECURITY_ATTRIBUTES threadSecurity, BOOL inheritHandles, DWORD creationFlags, LPVOID environment,
    LPCWSTR currentFolder, LPSTARTUPINFOW startup, LPPROCESS_INFORMATION information);
// The same over UTF-8 texts; a text that is not UTF-8 fails with
// ERROR_NO_UNICODE_TRANSLATION.
BOOL CreateProcessA(LPCSTR applicationName, LPSTR commandLine, LPSECURITY_ATTRIBUTES processSecurity,
    LPSECURITY_ATTRIBUTES threadSecurity, BOOL inheritHandles, DWORD creationFlags, LPVOID environment,
    LPCSTR currentFolder, LPSTARTUPINFOA startup, LPPROCESS_INFORMATION information);

// The same from an argument vector: `arguments[0]` is the program's own
// name as it sees it, `program` the file that is run.
BOOL CreateProcessFromArguments(const CString& program, const std::vector<CString>& arguments,
    LPPROCESS_INFORMATION information);

DWORD GetProcessId(HANDLE process);
// STILL_ACTIVE while the program runs, then its exit code (128 + the signal
// for a program a signal ended). Only for programs started here
// (ERROR_INVALID_HANDLE for an OpenProcess handle).
BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode);

constexpr DWORD PROCESS_QUERY_LIMITED_INFORMATION = 0x1000;
constexpr DWORD PROCESS_NAME_NATIVE = 0x1;

// A process of the same user, for queries only (nothing here can end or
// change it, wait for it or read its exit code). Null with ERROR_INVALID_PARAMETER when no such process runs,
// ERROR_ACCESS_DENIED when it is another user's.
HANDLE OpenProcess(DWORD access, BOOL inheritHandle, DWORD processId);
// The program file the process runs, as a path of this system (the form
// GetModuleFileNameW gives). `size` holds the buffer's size in characters
// and becomes the path's length; FALSE with ERROR_INSUFFICIENT_BUFFER when
// it does not fit, ERROR_ACCESS_DENIED when the process is gone or is no
// longer the user's.
BOOL QueryFullProcessImageNameW(HANDLE process, DWORD flags, LPWSTR buffer, LPDWORD size);

// The process's arguments as the C run time keeps them: UTF-16 copies of
// the UTF-8 argument vector main was given. SetProcessArguments makes them
// (again); false when an argument is not UTF-8, and then they stay as they
// were.
extern int __argc;
extern LPWSTR* __wargv;
bool SetProcessArguments(int argc, char** argv);
