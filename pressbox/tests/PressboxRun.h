#pragma once
// Starting a program as the editor's exporter starts pressbox: one command
// line, then only the exit code.

#include "platform/kernel/CommandLine.h"
#include "platform/kernel/Handles.h"
#include "platform/kernel/Processes.h"
#include "platform/kernel/Waits.h"

#include <signal.h>

#include <string>

// The exit code, or -1 when the program did not start or did not end in
// time (two minutes unless told). `tail` follows the quoted program path.
inline int RunAsExporter(const std::u16string& program, const std::u16string& tail, const std::u16string& folder = {},
    DWORD milliseconds = 120000)
{
    std::u16string line = QuoteArgument(program);
    if (!tail.empty())
        line += u" " + tail;
    STARTUPINFOW startup {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process {};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr,
            folder.empty() ? nullptr : folder.c_str(), &startup, &process))
        return -1;
    DWORD code = static_cast<DWORD>(-1);
    if (WaitForSingleObject(process.hProcess, milliseconds) != WAIT_OBJECT_0) {
        // A hung run must not outlive the test.
        kill(static_cast<pid_t>(GetProcessId(process.hProcess)), SIGKILL);
        WaitForSingleObject(process.hProcess, 10000);
    } else {
        GetExitCodeProcess(process.hProcess, &code);
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(code);
}
