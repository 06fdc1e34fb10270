/*
 * Serves the environment, temp and current-folder calls from the POSIX environment and file
 * system. Text is UTF-16 towards the caller and UTF-8 towards the system, so the calls convert on
 * the way in and out, and CopyOut settles the length they return. FindVariable and CacheTempFolder
 * read the environment without locking and rely on their caller holding g_environmentMutex.
 * GetTempPathW takes a folder from the environment only when IsUsersOwnFolder accepts it, and
 * otherwise falls back on CacheTempFolder.
 */
#include "platform/kernel/Environment.h"

#include "platform/base/CString.h"
#include "platform/base/TextConv.h"
#include "platform/base/WinError.h"
#include "platform/kernel/Paths.h"
#include "platform/kernel/RuntimeFolder.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// getenv and setenv are not safe against each other; our own calls at
// least take turns.
std::mutex g_environmentMutex;

// The variable called `name`, an exact match first, then one whose name
// differs only in case.
bool FindVariable(const std::string& name, std::string& actualName, std::string& value)
{
    if (const char* exact = getenv(name.c_str())) {
        actualName = name;
        value = exact;
        return true;
    }
    // With no exact match, names are compared as UTF-16 without regard to case, so "Path" finds
    // "PATH". Entries without '=' or with a name that does not convert are passed over, and the
    // first match in environ's order wins.
    std::u16string wanted;
    std::u16string candidate;
    if (!Utf8ToUtf16(name, wanted))
        return false;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const size_t equals = text.find('=');
        if (equals == std::string_view::npos || !Utf8ToUtf16(text.substr(0, equals), candidate))
            continue;
        if (EqualsNoCase(candidate, wanted)) {
            actualName = text.substr(0, equals);
            value = text.substr(equals + 1);
            return true;
        }
    }
    return false;
}

DWORD CopyOut(std::u16string_view text, LPWSTR buffer, DWORD size)
{
    const auto length = static_cast<DWORD>(text.size());
    // The size counts the zero: "abc" with size 4 is copied and gives 3; with size 3 it gives 4
    // and nothing is written.
    if (buffer == nullptr || size <= length)
        return length + 1;
    std::copy(text.begin(), text.end(), buffer);
    buffer[length] = 0;
    return length;
}

void AppendHex(std::u16string& text, UINT number)
{
    static constexpr char16_t digits[] = u"0123456789ABCDEF";
    std::u16string hex;
    // The body runs before the test, so 0 still gives "0"; 26 gives "A", then "1" is put in front:
    // "1A".
    do {
        hex.insert(hex.begin(), digits[number % 16]);
        number /= 16;
    } while (number != 0);
    text += hex;
}

} // namespace

DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size)
{
    std::string nativeName;
    if (name == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string actualName;
    std::string value;
    {
        std::lock_guard lock(g_environmentMutex);
        if (!Utf16ToUtf8(name, nativeName) || !FindVariable(nativeName, actualName, value)) {
            SetLastError(ERROR_ENVVAR_NOT_FOUND);
            return 0;
        }
    }
    std::u16string wide;
    if (!Utf8ToUtf16(value, wide)) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
    }
    SetLastError(ERROR_SUCCESS);
    return CopyOut(wide, buffer, size);
}

BOOL SetEnvironmentVariableW(LPCWSTR name, LPCWSTR value)
{
    std::string nativeName;
    std::string nativeValue;
    if (name == nullptr || name[0] == 0 || std::u16string_view(name).find(u'=') != std::u16string_view::npos) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!Utf16ToUtf8(name, nativeName) || (value != nullptr && !Utf16ToUtf8(value, nativeValue))) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return FALSE;
    }
    std::lock_guard lock(g_environmentMutex);
    std::string actualName;
    std::string oldValue;
    // An existing spelling is reused: setting "Path" while only "PATH" exists changes "PATH"
    // rather than adding a second entry that differs only in case.
    if (!FindVariable(nativeName, actualName, oldValue))
        actualName = nativeName;
    const int result = value == nullptr ? unsetenv(actualName.c_str()) : setenv(actualName.c_str(), nativeValue.c_str(), 1);
    if (result != 0) {
        SetLastError(Win32ErrorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}

namespace {

constexpr const char* kCacheTemp = "suite-temp";

// A folder named by the environment serves only when nobody else can add
// names to it: the user's own, no group or other write, no link.
bool IsUsersOwnFolder(const std::string& path)
{
    // lstat looks at a link itself, so a link to a folder fails S_ISDIR. Mode 0755 passes; 0775
    // fails because its group-write bit is set.
    struct stat st {};
    return !path.empty() && path[0] == '/' && lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)
        && st.st_uid == geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// "suite-temp" in the user's cache folder ($XDG_CACHE_HOME when absolute,
// else ~/.cache), made 0700 and checked as the runtime folder is; empty
// when none qualifies.
std::string CacheTempFolder()
{
    std::string cache;
    if (const char* xdg = getenv("XDG_CACHE_HOME"); xdg != nullptr && xdg[0] == '/')
        cache = xdg;
    else if (const std::optional<std::filesystem::path> home = UserHomeFolder())
        cache = (*home / ".cache").string();
    else
        return {};
    // An existing cache folder is fine, but only the last part of the path is made: with its
    // parent missing, mkdir fails and the result is empty.
    if (mkdir(cache.c_str(), 0700) != 0 && errno != EEXIST)
        return {};
    const std::string folder = cache + "/" + kCacheTemp;
    return MakePrivateFolder(folder) ? folder : std::string();
}

} // namespace

DWORD GetTempPathW(DWORD size, LPWSTR buffer)
{
    // Never the shared /tmp: another user could make the names a program
    // puts there first, or plant links under them.
    std::string native;
    {
        std::lock_guard lock(g_environmentMutex);
        std::string actualName;
        std::string value;
        for (const char* name : { "TMPDIR", "TEMP", "TMP" }) {
            if (FindVariable(name, actualName, value) && IsUsersOwnFolder(value)) {
                native = value;
                break;
            }
        }
        if (native.empty())
            native = CacheTempFolder();
    }
    std::u16string folder;
    if (native.empty() || !Utf8ToUtf16(native, folder)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return 0;
    }
    if (folder.back() != u'/')
        folder += u'/';
    return CopyOut(folder, buffer, size);
}

UINT GetTempFileNameW(LPCWSTR folder, LPCWSTR prefix, UINT unique, LPWSTR tempFileName)
{
    if (folder == nullptr || tempFileName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Room for the separator, prefix, four hex digits, ".tmp" and the zero.
    if (WideLength(folder) > MAX_PATH - 14) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return 0;
    }
    const std::u16string_view prefixText = prefix != nullptr ? std::u16string_view(prefix).substr(0, 3) : u"";
    const std::u16string base = PathJoin(CString(folder), CString(prefixText)).Str();
    // With folder "/t", prefix "abcd" and number 26 this gives "/t/abc1A.tmp".
    const auto nameFor = [&base](UINT number) {
        std::u16string name = base;
        AppendHex(name, number);
        name += u".tmp";
        return name;
    };

    if (unique != 0) {
        unique &= 0xFFFF;
        // Nothing is created or looked up on disk here. CopyOut's result can be ignored because of
        // the length check above: with MAX_PATH at 260 the longest folder has 246 characters, and
        // 246 + 1 + 3 + 4 + 4 + 1 = 259.
        CopyOut(nameFor(unique), tempFileName, MAX_PATH);
        return unique;
    }
    // Start somewhere different each time so that callers rarely collide.
    const auto clock = static_cast<UINT>(std::chrono::steady_clock::now().time_since_epoch().count());
    // start lies in 0 to 0xFFFE and number in 1 to 0xFFFF, so 0 stays free to mean failure. The
    // loop meets each number once: from start 0xFFFE the first is 0xFFFF and the second is 1.
    const UINT start = (clock ^ (static_cast<UINT>(getpid()) << 7)) % 0xFFFF;
    for (UINT i = 0; i < 0xFFFF; ++i) {
        const UINT number = (start + i) % 0xFFFF + 1;
        const std::u16string name = nameFor(number);
        std::string native;
        if (!WidePathToNative(name, native))
            return 0;
        // O_EXCL makes the test for an existing name and the creation one step, so two processes
        // cannot both take the same name. The empty file stays after the close and holds the name.
        const int fd = open(native.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            close(fd);
            CopyOut(name, tempFileName, MAX_PATH);
            return number;
        }
        if (errno == EEXIST)
            continue;
        SetLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_DIRECTORY : Win32ErrorFromErrno(errno));
        return 0;
    }
    SetLastError(ERROR_FILE_EXISTS);
    return 0;
}

DWORD GetCurrentDirectoryW(DWORD size, LPWSTR buffer)
{
    std::string native(256, '\0');
    // getcwd reports ERANGE when the buffer is too small, so it doubles, 256, 512, 1024, until the
    // path fits; another error ends the call.
    while (getcwd(native.data(), native.size()) == nullptr) {
        if (errno != ERANGE) {
            SetLastError(Win32ErrorFromErrno(errno));
            return 0;
        }
        native.resize(native.size() * 2);
    }
    native.resize(native.find('\0'));
    std::u16string wide;
    if (!NativePathToWide(native, wide)) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
    }
    return CopyOut(wide, buffer, size);
}

BOOL SetCurrentDirectoryW(LPCWSTR path)
{
    std::string native;
    if (!WidePathToNative(path, native))
        return FALSE;
    if (chdir(native.c_str()) == 0)
        return TRUE;
    // Saved because stat may change errno. ENOTDIR also arises when a middle part of the path is a
    // file; only when stat finds the whole path is the target itself no folder, and that gives
    // ERROR_DIRECTORY.
    const int err = errno;
    struct stat st;
    if (err == ENOTDIR && stat(native.c_str(), &st) == 0)
        SetLastError(ERROR_DIRECTORY);
    else
        SetLastError(err == ENOENT ? ERROR_FILE_NOT_FOUND : Win32ErrorFromErrno(err));
    return FALSE;
}
