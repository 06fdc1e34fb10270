#include "platform/kernel/Paths.h"

#include "platform/base/TextConv.h"
#include "platform/base/WinError.h"

bool WidePathToNative(LPCWSTR path, std::string& out)
{
    if (path == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    return WidePathToNative(std::u16string_view(path), out);
}

bool WidePathToNative(std::u16string_view path, std::string& out)
{
    if (!Utf16ToUtf8(path, out)) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return false;
    }
    for (char& c : out) {
        if (c == '\\')
            c = '/';
    }
    return true;
}

bool NativePathToWide(std::string_view path, std::u16string& out) { return Utf8ToUtf16(path, out); }
