/*
 * Expands %NAME% references in a UTF-8 string. ExpandEnvironmentStringsA scans from left to right
 * and asks VariableValue for the name between two '%'s; that reads the environment first and falls
 * back on the installation's folders for two names. Inserted values are not scanned again, so a
 * '%' within a value stays as it is.
 */
#include "platform/kernel/Environment.h"

#include "platform/base/TextConv.h"
#include "platform/base/WinError.h"
#include "platform/kernel/InstallLayout.h"

#include <cstring>
#include <optional>
#include <string>
#include <strings.h>

namespace {

std::optional<std::string> VariableValue(const std::string& name)
{
    std::u16string wide;
    if (!Utf8ToUtf16(name, wide))
        return std::nullopt;
    // Two passes: the size, then the value (the buffer contract gives the
    // size with the zero when it does not fit).
    const DWORD needed = GetEnvironmentVariableW(wide.c_str(), nullptr, 0);
    // A variable set to an empty value gives 1 here, for the zero, so it counts as set and becomes
    // an empty string instead of going on to the installation's folders.
    if (needed != 0 || GetLastError() == ERROR_SUCCESS) {
        std::u16string value(needed + 1, u'\0');
        const DWORD length = GetEnvironmentVariableW(wide.c_str(), value.data(), needed + 1);
        value.resize(length);
        std::string out;
        if (Utf16ToUtf8(value, out))
            return out;
        return std::nullopt;
    }
    // The installation stands where Windows had its program folders.
    std::u16string folder;
    if (strcasecmp(name.c_str(), "ProgramFiles") == 0)
        folder = GetProgramFilesFolder();
    else if (strcasecmp(name.c_str(), "CommonProgramFiles") == 0)
        folder = GetCommonFilesFolder();
    std::string out;
    if (folder.empty() || !Utf16ToUtf8(folder, out))
        return std::nullopt;
    return out;
}

} // namespace

DWORD ExpandEnvironmentStringsA(LPCSTR source, LPSTR destination, DWORD size)
{
    if (source == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::string text(source);
    std::u16string check;
    // The converted text is not used; the call only checks that the source is UTF-8.
    if (!Utf8ToUtf16(text, check)) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
    }
    std::string result;
    size_t at = 0;
    while (at < text.size()) {
        const size_t open = text.find('%', at);
        if (open == std::string::npos) {
            result.append(text, at);
            break;
        }
        result.append(text, at, open - at);
        const size_t close = text.find('%', open + 1);
        if (close == std::string::npos) {
            result.append(text, open);
            break;
        }
        const std::string name = text.substr(open + 1, close - open - 1);
        const std::optional<std::string> value = name.empty() ? std::nullopt : VariableValue(name);
        if (value) {
            result += *value;
            at = close + 1;
        } else {
            // Not set: the text stays, and the closing '%' may open the next name.
            result.append(text, open, close - open);
            // With A set to 1, "50%%A%" first keeps the '%' before the empty name, then starts
            // again at the second '%' and finds A, giving "50%1". close lies beyond open, so the
            // scan still moves on.
            at = close;
        }
    }
    // Counts bytes, not characters, and the zero: "abc" needs 4.
    const DWORD needed = static_cast<DWORD>(result.size() + 1);
    if (destination != nullptr && needed <= size)
        std::memcpy(destination, result.c_str(), needed);
    SetLastError(ERROR_SUCCESS);
    return needed;
}
