#include "platform/kernel/Processes.h"

#include "platform/base/WinError.h"
#include "platform/kernel/Handles.h"
#include "platform/kernel/Paths.h"

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// A started program, for its process and its thread handle alike.
class CProcessObject final : public CKernelObject {
public:
    explicit CProcessObject(pid_t pid)
        : m_pid(pid)
    {
    }
    pid_t Pid() const { return m_pid; }

private:
    pid_t m_pid;
};

// Collects the program's exit whenever it comes; nobody here waits for it.
void CollectExit(pid_t pid)
{
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

bool ToNative(const CString& text, std::string& out)
{
    return text.ToUtf8(out) && out.find('\0') == std::string::npos;
}

BOOL Spawn(const CString& program, const std::vector<CString>& arguments, LPCWSTR currentFolder,
    LPPROCESS_INFORMATION information)
{
    std::string file;
    if (program.IsEmpty() || !WidePathToNative(program.GetString(), file)) {
        SetLastError(ERROR_INVALID_PARAMETER);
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
    if (narrow.empty())
        narrow.push_back(file);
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
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    }
    pid_t pid = 0;
    const int error = posix_spawn(&pid, file.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        SetLastError(error == ENOENT ? ERROR_FILE_NOT_FOUND : error == EACCES ? ERROR_ACCESS_DENIED : ERROR_BAD_FORMAT);
        return FALSE;
    }
    CollectExit(pid);
    auto object = std::make_shared<CProcessObject>(pid);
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
    BOOL, DWORD, LPVOID environment, LPCWSTR currentFolder, LPSTARTUPINFOW, LPPROCESS_INFORMATION information)
{
    if (information == nullptr || environment != nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::vector<CString> arguments = SplitArgumentLine(commandLine);
    const CString program = applicationName != nullptr && applicationName[0] != 0
        ? CString(applicationName)
        : (arguments.empty() ? CString() : arguments.front());
    return Spawn(program, arguments, currentFolder, information);
}

BOOL CreateProcessFromArguments(const CString& program, const std::vector<CString>& arguments,
    LPPROCESS_INFORMATION information)
{
    if (information == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return Spawn(program, arguments, nullptr, information);
}

DWORD GetProcessId(HANDLE process)
{
    const auto object = LookupHandle<CProcessObject>(process);
    return object ? static_cast<DWORD>(object->Pid()) : 0;
}

HANDLE OpenProcess(DWORD, BOOL, DWORD processId)
{
    struct stat info {};
    const std::string folder = "/proc/" + std::to_string(processId);
    if (processId == 0 || stat(folder.c_str(), &info) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (info.st_uid != getuid()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return InsertHandle(std::make_shared<CProcessObject>(static_cast<pid_t>(processId)));
}

BOOL QueryFullProcessImageNameW(HANDLE process, DWORD, LPWSTR buffer, LPDWORD size)
{
    const auto object = LookupHandle<CProcessObject>(process);
    if (!object || size == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    const std::string folder = "/proc/" + std::to_string(object->Pid());
    struct stat info {};
    if (stat(folder.c_str(), &info) != 0 || info.st_uid != getuid()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    std::vector<char> target(4096);
    const ssize_t n = readlink((folder + "/exe").c_str(), target.data(), target.size());
    CString path;
    if (n <= 0 || static_cast<size_t>(n) >= target.size()
        || !CString::FromUtf8(std::string(target.data(), static_cast<size_t>(n)), path)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    const std::u16string& text = path.Str();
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
    std::vector<std::u16string> converted;
    for (int i = 0; i < argc; ++i) {
        CString text;
        if (!CString::FromUtf8(argv[i], text))
            return false;
        converted.push_back(text.Str());
    }
    texts = std::move(converted);
    pointers.clear();
    for (std::u16string& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    __argc = argc;
    __wargv = pointers.data();
    return true;
}
