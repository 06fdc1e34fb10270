#include "serverlink/app/TaskErrorText.h"

#include "platform/kernel/Modules.h"
#include "platform/ui/ResourceHandle.h"

#include <algorithm>

#include <iterator>

namespace {

constexpr UINT kIncomplete = 113;
constexpr UINT kUnsupported = 119;
constexpr UINT kCorrupted = 120;
constexpr UINT kUnexpected = 121;
constexpr UINT kWriteFailed = 122;
constexpr UINT kDiskFull = 123;
constexpr UINT kNoConnection = 130;
constexpr UINT kOutputBusy = 148;
constexpr UINT kNoFile = 149;
constexpr UINT kMissingModule = 153;
constexpr UINT kServerClosed = 171;

// The messages of 0x8004F002 up to 0x8004F025, by the code's offset from
// 0x8004F002. A source cut short (0x8004F024) reads as a damaged clip, a
// lost data connection (0x8004F025) as a server that cannot be reached.
constexpr UINT kProgramCodes[] = {
    kCorrupted, kCorrupted, kCorrupted, kCorrupted, kCorrupted, kCorrupted, kCorrupted, // F002-F008
    kCorrupted, kCorrupted, kCorrupted, kCorrupted, kCorrupted, kCorrupted,             // F009-F00E
    kUnsupported,                                                                       // F00F
    kCorrupted, kCorrupted, kCorrupted, kCorrupted, kCorrupted,                         // F010-F014
    kUnsupported, kUnsupported, kUnsupported,                                           // F015-F017
    kCorrupted, kCorrupted, kCorrupted, kCorrupted,                                     // F018-F01B
    kWriteFailed, kDiskFull, kNoConnection, kOutputBusy, kCorrupted, kMissingModule,    // F01C-F021
    kUnsupported, kServerClosed,                                                        // F022-F023
    kCorrupted, kNoConnection,                                                          // F024-F025
};
constexpr DWORD kFirstProgramCode = 0x8004F002;
static_assert(std::size(kProgramCodes) == 0x8004F025 - kFirstProgramCode + 1);

} // namespace

UINT TaskErrorStringId(HRESULT code)
{
    const DWORD value = static_cast<DWORD>(code);
    if (value == 0x80070002 || value == 0x80070003)
        return kNoFile;
    if (value >= kFirstProgramCode && value - kFirstProgramCode < std::size(kProgramCodes))
        return kProgramCodes[value - kFirstProgramCode];
    return kUnexpected;
}

CString FormatTaskErrorText(HRESULT code)
{
    // The state word is kept once loaded; again only when the language of
    // the resources changes.
    static LANGID language = 0;
    static CString incomplete;
    const LANGID current = GetThreadUILanguage();
    if (incomplete.IsEmpty() || language != current) {
        incomplete.LoadString(kIncomplete);
        language = current;
    }
    // The message as the string tables give it: a message the current
    // language's table lacks is empty, though another language has it.
    const UINT id = TaskErrorStringId(code);
    char16_t text[4097];
    const int length = LoadStringFromBlockW(AfxFindStringResourceHandle(id), id, text, 4097);
    const CString message(std::u16string_view(text, static_cast<size_t>(std::max(length, 0))));
    CString line;
    line.Format(u"%s - %s(0x%08x)", incomplete, message, static_cast<unsigned>(code));
    return line;
}
