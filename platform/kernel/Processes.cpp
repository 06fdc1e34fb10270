/*
 * Starts programs through posix_spawn behind the Windows process calls and answers questions about
 * running ones through /proc. The wide, narrow and argument-list entries all end in Spawn, which
 * finds the program file, builds its arguments and environment, and hands out two handles to one
 * shared object. A detached thread for each child waits for its exit, then publishes the code and
 * wakes the waiters under LocalSyncLock. Handles from OpenProcess hold just a process id: PidOf
 * takes both kinds, GetExitCodeProcess takes those of started programs.
 */
#include "platform/kernel/Processes.h"

#include "platform/base/TextConv.h"
#include "platform/base/WinError.h"
#include "platform/kernel/Handles.h"
#include "platform/kernel/Paths.h"
#include "platform/kernel/Threads.h"
#include "platform/kernel/WaitableObject.h"

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// A program started here, for its process and its thread handle alike:
// signalled when the program ends, with its exit code from then on.
class CProcessObject final : public CWaitableObject {
public:
    explicit CProcessObject(pid_t pid)
        : m_pid(pid)
    {
    }
    pid_t Pid() const { return m_pid; }

    // m_ended does not go back to false, so once the program has ended every later wait finds the
    // object ready; there is nothing for Commit to use up.
    EReady Prepare(DWORD) override { return m_ended ? EReady::Yes : EReady::No; }
    bool Commit(DWORD, EReady) override { return false; }

    // Under LocalSyncLock.
    bool m_ended { false };
    // STILL_ACTIVE is 259 on Windows, and ExitCodeOf yields at most 255, so the code of a finished
    // program cannot be taken for a running one.
    DWORD m_exitCode { STILL_ACTIVE };

private:
    pid_t m_pid;
};

// A running process of the user's that was not started here: its exit
// cannot be collected, so it is for queries only (no waits, no exit code).
class CProcessQuery final : public CKernelObject {
public:
    explicit CProcessQuery(pid_t pid)
        : m_pid(pid)
    {
    }
    pid_t Pid() const { return m_pid; }

private:
    pid_t m_pid;
};

// Gives 0 for a handle of neither kind; callers use that as their failure test, as no process has
// the id 0.
pid_t PidOf(HANDLE process)
{
    if (const auto started = std::dynamic_pointer_cast<CProcessObject>(HandlesDetail::Find(process)))
        return started->Pid();
    if (const auto query = LookupHandle<CProcessQuery>(process))
        return query->Pid();
    return 0;
}

// The exit code a process ends with: its status, or 128 + the signal that
// ended it, as shells tell it.
DWORD ExitCodeOf(int status)
{
    if (WIFEXITED(status))
        return static_cast<DWORD>(WEXITSTATUS(status));
    // A program ended by SIGKILL (9) gives 137, the same as one that itself returned 137.
    if (WIFSIGNALED(status))
        return static_cast<DWORD>(128 + WTERMSIG(status));
    return 0;
}

// Collects the program's exit whenever it comes, so no zombie stays, and
// signals its handles.
void CollectExit(const std::shared_ptr<CProcessObject>& process)
{
    // The lambda holds its own reference, so the object outlives both handles if the caller closes
    // them while the program still runs.
    std::thread([process] {
        int status = 0;
        pid_t got = 0;
        // A signal can interrupt the wait with EINTR. Without the retry a running program would be
        // marked as ended with code 0.
        while ((got = waitpid(process->Pid(), &status, 0)) < 0 && errno == EINTR) {
        }
        // Code and ended flag change under one lock, before the wake, so a woken waiter that asks
        // for the exit code gets the final one.
        std::lock_guard lock(LocalSyncLock());
        process->m_exitCode = got == process->Pid() ? ExitCodeOf(status) : 0;
        process->m_ended = true;
        process->WakeWaiters();
    }).detach();
}

bool IsProgramFile(const std::string& path)
{
    struct stat info {};
    // The regular-file test matters because folders usually carry the execute bit too and would
    // pass access().
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The folder of the running program's file.
std::string ProgramFolder()
{
    std::vector<char> target(4096);
    const ssize_t n = readlink("/proc/self/exe", target.data(), target.size());
    // readlink adds no terminator and cuts a long target without an error, so a completely filled
    // buffer counts as cut off.
    if (n <= 0 || static_cast<size_t>(n) >= target.size())
        return {};
    const std::string path(target.data(), static_cast<size_t>(n));
    // Keeps the final slash, so a file name can be appended directly: "/opt/suite/app" gives
    // "/opt/suite/".
    return path.substr(0, path.rfind('/') + 1);
}

// A bare program name is looked for in the program's own folder, then in
// the absolute folders of PATH; never in the current folder, where anyone
// who can write there could plant a program of that name. A name with a
// folder in it is taken as it stands.
bool FindProgram(const std::string& name, std::string& found)
{
    // No check is made on such a path here; if it cannot be run, posix_spawn reports it.
    if (name.find('/') != std::string::npos) {
        found = name;
        return true;
    }
    if (name == "." || name == "..")
        return false;
    std::vector<std::string> folders { ProgramFolder() };
    const char* path = std::getenv("PATH");
    // The fallback list serves when PATH is unset. A PATH that is set but empty adds no folders,
    // which leaves the program's own.
    std::string_view rest = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    while (!rest.empty()) {
        const size_t colon = rest.find(':');
        const std::string_view folder = rest.substr(0, colon);
        // Empty and relative entries name the current folder.
        if (!folder.empty() && folder.front() == '/')
            folders.emplace_back(std::string(folder) + "/");
        // "/usr/bin::tools:/bin" adds "/usr/bin/" and "/bin/"; the empty and the relative entry
        // are dropped.
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
    for (const std::string& folder : folders) {
        // ProgramFolder returns an empty string on failure. Joined with the name, that would be a
        // path in the current folder.
        if (folder.empty())
            continue;
        if (IsProgramFile(folder + name)) {
            found = folder + name;
            return true;
        }
    }
    return false;
}

bool ToNative(const CString& text, std::string& out)
{
    // An argument reaches the program as a null-terminated string, so an embedded null would
    // silently cut it short; it is refused instead.
    return text.ToUtf8(out) && out.find('\0') == std::string::npos;
}

// The environment a program gets: this process's, with the show state its
// entry is to take (none: the variable is left out, so no stale one passes
// on to grandchildren).
std::vector<std::string> ChildEnvironment(int showState)
{
    std::vector<std::string> entries;
    const std::string_view prefix = kShowStateVariable;
    for (char** at = environ; at != nullptr && *at != nullptr; ++at) {
        const std::string_view entry = *at;
        // The test for '=' right after the name keeps longer variables that merely start with the
        // same letters. The size test comes first so that the index stays inside the entry.
        if (!(entry.starts_with(prefix) && entry.size() > prefix.size() && entry[prefix.size()] == '='))
            entries.emplace_back(entry);
    }
    if (showState >= 0)
        entries.push_back(std::string(prefix) + "=" + std::to_string(showState));
    return entries;
}

// The caller must pass a non-null information; both callers check that. It is filled in only on
// success.
BOOL Spawn(const CString& program, const std::vector<CString>& arguments, LPCWSTR currentFolder, int showState,
    LPPROCESS_INFORMATION information)
{
    std::string name;
    if (program.IsEmpty() || !WidePathToNative(program.GetString(), name)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string file;
    if (!FindProgram(name, file)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    std::vector<std::string> narrow;
    for (const CString& argument : arguments) {
        narrow.emplace_back();
        if (!ToNative(argument, narrow.back())) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
    }
    // With no arguments, the program sees its name as the caller gave it, not the path that was
    // found.
    if (narrow.empty())
        narrow.push_back(name);
    // Pointers are taken only once the list is complete: a growing vector moves its strings, and
    // short ones hold their text inside themselves. The environment below follows the same order.
    std::vector<char*> argv;
    for (std::string& argument : narrow)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Nothing of this process's but the standard streams goes across.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    std::string folder;
    if (currentFolder != nullptr && currentFolder[0] != 0) {
        if (!WidePathToNative(currentFolder, folder)) {
            posix_spawn_file_actions_destroy(&actions);
            SetLastError(ERROR_DIRECTORY);
            return FALSE;
        }
        // The change of folder happens in the child, so this process and its other threads keep
        // their current folder.
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    }
    std::vector<std::string> environment = ChildEnvironment(showState);
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn returns the error number instead of setting errno, so the result itself is what
    // gets translated below.
    const int error = posix_spawn(&pid, file.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        SetLastError(error == ENOENT ? ERROR_FILE_NOT_FOUND : error == EACCES ? ERROR_ACCESS_DENIED : ERROR_BAD_FORMAT);
        return FALSE;
    }
    auto object = std::make_shared<CProcessObject>(pid);
    CollectExit(object);
    // Both handles refer to the same object and each takes its own close. The thread id is simply
    // the process id again.
    information->hProcess = InsertHandle(object);
    information->hThread = InsertHandle(object);
    information->dwProcessId = static_cast<DWORD>(pid);
    information->dwThreadId = static_cast<DWORD>(pid);
    return TRUE;
}

} // namespace

std::vector<CString> SplitArgumentLine(LPCWSTR commandLine)
{
    std::vector<CString> arguments;
    if (commandLine == nullptr)
        return arguments;
    const char16_t* at = commandLine;
    for (;;) {
        while (*at == u' ' || *at == u'\t')
            ++at;
        if (*at == 0)
            return arguments;
        CString argument;
        bool quoted = false;
        while (*at != 0 && (quoted || (*at != u' ' && *at != u'\t'))) {
            size_t backslashes = 0;
            while (*at == u'\\') {
                ++backslashes;
                ++at;
            }
            if (*at == u'"') {
                for (size_t i = 0; i < backslashes / 2; ++i)
                    argument += u'\\';
                if (backslashes % 2 == 1)
                    argument += u'"';
                else
                    quoted = !quoted;
                ++at;
            } else {
                for (size_t i = 0; i < backslashes; ++i)
                    argument += u'\\';
                if (*at != 0 && (quoted || (*at != u' ' && *at != u'\t')))
                    argument += *at++;
            }
        }
        arguments.push_back(argument);
    }
}

BOOL CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES,
    BOOL, DWORD, LPVOID environment, LPCWSTR currentFolder, LPSTARTUPINFOW startup, LPPROCESS_INFORMATION information)
{
    // The child's environment is built in ChildEnvironment, so a caller's own block is refused
    // rather than ignored. The unnamed parameters have no effect.
    if (information == nullptr || environment != nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::vector<CString> arguments = SplitArgumentLine(commandLine);
    // The application name decides which file runs, yet the arguments still come from the command
    // line, whose first word stays the program's argument 0.
    const CString program = applicationName != nullptr && applicationName[0] != 0
        ? CString(applicationName)
        : (arguments.empty() ? CString() : arguments.front());
    // wShowWindow counts only when its flag is set; -1 means no show state, and the variable is
    // then left out.
    const int showState = startup != nullptr && (startup->dwFlags & STARTF_USESHOWWINDOW) ? startup->wShowWindow : -1;
    return Spawn(program, arguments, currentFolder, showState, information);
}

BOOL CreateProcessA(LPCSTR applicationName, LPSTR commandLine, LPSECURITY_ATTRIBUTES processSecurity,
    LPSECURITY_ATTRIBUTES threadSecurity, BOOL inheritHandles, DWORD creationFlags, LPVOID environment,
    LPCSTR currentFolder, LPSTARTUPINFOA startup, LPPROCESS_INFORMATION information)
{
    std::u16string application;
    std::u16string line;
    std::u16string folder;
    // Null counts as converted, and the call below passes it on as null, so a missing text stays
    // distinct from an empty one.
    const auto widen = [](LPCSTR text, std::u16string& out) { return text == nullptr || Utf8ToUtf16(text, out); };
    if (!widen(applicationName, application) || !widen(commandLine, line) || !widen(currentFolder, folder)) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return FALSE;
    }
    // Passed on even when startup is null: with no flags set it means the same as no startup
    // information.
    STARTUPINFOW wide { sizeof(STARTUPINFOW), 0, 0 };
    if (startup != nullptr) {
        wide.dwFlags = startup->dwFlags;
        wide.wShowWindow = startup->wShowWindow;
    }
    return CreateProcessW(applicationName ? application.c_str() : nullptr, commandLine ? line.data() : nullptr,
        processSecurity, threadSecurity, inheritHandles, creationFlags, environment,
        currentFolder ? folder.c_str() : nullptr, &wide, information);
}

BOOL CreateProcessFromArguments(const CString& program, const std::vector<CString>& arguments,
    LPPROCESS_INFORMATION information)
{
    if (information == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The arguments go across as they are, without splitting or quoting, and the first becomes the
    // program's argument 0.
    return Spawn(program, arguments, nullptr, -1, information);
}

DWORD GetProcessId(HANDLE process) { return static_cast<DWORD>(PidOf(process)); }

BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode)
{
    const auto object = std::dynamic_pointer_cast<CProcessObject>(HandlesDetail::Find(process));
    if (!object || exitCode == nullptr) {
        // A handle from OpenProcess ends up here too and fails with ERROR_INVALID_HANDLE. For a
        // program still running the call succeeds with STILL_ACTIVE.
        SetLastError(object ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard lock(LocalSyncLock());
    *exitCode = object->m_exitCode;
    return TRUE;
}

HANDLE OpenProcess(DWORD, BOOL, DWORD processId)
{
    struct stat info {};
    const std::string folder = "/proc/" + std::to_string(processId);
    // Linux has a /proc folder for each live process, and its owner tells whose process it is.
    if (processId == 0 || stat(folder.c_str(), &info) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (info.st_uid != getuid()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return InsertHandle(std::make_shared<CProcessQuery>(static_cast<pid_t>(processId)));
}

BOOL QueryFullProcessImageNameW(HANDLE process, DWORD, LPWSTR buffer, LPDWORD size)
{
    const pid_t pid = PidOf(process);
    if (pid == 0 || size == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    const std::string folder = "/proc/" + std::to_string(pid);
    struct stat info {};
    // Checked again on each call, since the process may have ended after its handle was made.
    if (stat(folder.c_str(), &info) != 0 || info.st_uid != getuid()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    std::vector<char> target(4096);
    const ssize_t n = readlink((folder + "/exe").c_str(), target.data(), target.size());
    CString path;
    // The tests on n come first, so a failed readlink (-1) is not used as a length.
    if (n <= 0 || static_cast<size_t>(n) >= target.size()
        || !CString::FromUtf8(std::string(target.data(), static_cast<size_t>(n)), path)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    const std::u16string& text = path.Str();
    // On entry size counts the terminator, on return it does not: a path of 10 characters needs at
    // least 11 and reports 10. When the buffer is too small, size keeps its value.
    if (buffer == nullptr || text.size() >= *size) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    text.copy(buffer, text.size());
    buffer[text.size()] = 0;
    *size = static_cast<DWORD>(text.size());
    return TRUE;
}

int __argc = 0;
LPWSTR* __wargv = nullptr;

bool SetProcessArguments(int argc, char** argv)
{
    // Kept for the process: the C run time's copies live as long.
    static std::vector<std::u16string> texts;
    static std::vector<LPWSTR> pointers;
    // Converted into a local list first, so an argument that is not valid UTF-8 leaves the earlier
    // arguments untouched.
    std::vector<std::u16string> converted;
    for (int i = 0; i < argc; ++i) {
        CString text;
        if (!CString::FromUtf8(argv[i], text))
            return false;
        converted.push_back(text.Str());
    }
    texts = std::move(converted);
    // The pointers lead into texts, so they are rebuilt after every change to it. A second call
    // therefore ends the life of pointers taken from __wargv before.
    pointers.clear();
    for (std::u16string& text : texts)
        pointers.push_back(text.data());
    // The closing null is not counted in argc, as with the argv of main.
    pointers.push_back(nullptr);
    __argc = argc;
    __wargv = pointers.data();
    return true;
}
