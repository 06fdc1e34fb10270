/*
 * Converts UTF-8 arguments to UTF-16 and hands them to the wide text and icon calls, which are not
 * reached when the conversion fails.
 */
#include "platform/gdi/AnsiGdi.h"

#include "platform/base/AnsiArgument.h"
#include "platform/base/TextConv.h"
#include "platform/base/WinError.h"
#include "platform/gdi/Icons.h"
#include "platform/gdi/Text.h"

#include <string>
#include <string_view>

BOOL TextOutA(HDC dc, int x, int y, LPCSTR text, int count)
{
    if (text == nullptr || count < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::u16string wide;
    if (!Utf8ToUtf16(std::string_view(text, static_cast<size_t>(count)), wide)) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return FALSE;
    }
    // The length is that of the converted text: a two-byte "é" becomes one UTF-16 unit.
    return TextOutW(dc, x, y, wide.c_str(), static_cast<int>(wide.size()));
}

HICON LoadIconA(HINSTANCE module, LPCSTR name)
{
    const CAnsiArgument wide(name);
    return wide.IsValid() ? LoadIconW(module, wide.Get()) : nullptr;
}
