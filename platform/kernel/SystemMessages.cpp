/*
 * Turns system error codes into English text and provides the local heap calls that go with it.
 * FormatMessageW looks the code up with FindText, adds a line end, and either copies the result
 * into the caller's buffer or hands out a block from LocalAlloc. The caller gives such a block
 * back with LocalFree. Failures return zero or null and leave the reason in the last error.
 */
#include "platform/kernel/SystemMessages.h"

#include "platform/base/TextConv.h"
#include "platform/base/WinError.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The text is stored without its line end, which FormatMessageW appends. HRESULTs fit as unsigned
// values with the top bit set.
struct CSystemText {
    DWORD code;
    const char16_t* text;
};

// Win32 codes, then HRESULTs that are not simply a Win32 code.
constexpr CSystemText kTexts[] = {
    { 0, u"The operation completed successfully." },
    { 1, u"Incorrect function." },
    { 2, u"The system cannot find the file specified." },
    { 3, u"The system cannot find the path specified." },
    { 4, u"The system cannot open the file." },
    { 5, u"Access is denied." },
    { 6, u"The handle is invalid." },
    { 8, u"Not enough storage is available to process this command." },
    { 13, u"The data is invalid." },
    { 14, u"Not enough storage is available to complete this operation." },
    { 15, u"The system cannot find the drive specified." },
    { 17, u"The system cannot move the file to a different disk drive." },
    { 18, u"There are no more files." },
    { 19, u"The media is write protected." },
    { 21, u"The device is not ready." },
    { 23, u"Data error (cyclic redundancy check)." },
    { 25, u"The drive cannot locate a specific area or track on the disk." },
    { 29, u"The system cannot write to the specified device." },
    { 30, u"The system cannot read from the specified device." },
    { 31, u"A device attached to the system is not functioning." },
    { 32, u"The process cannot access the file because it is being used by another process." },
    { 33, u"The process cannot access the file because another process has locked a portion of the file." },
    { 38, u"Reached the end of the file." },
    { 39, u"The disk is full." },
    { 50, u"The request is not supported." },
    { 53, u"The network path was not found." },
    { 80, u"The file exists." },
    { 82, u"The directory or file cannot be created." },
    { 87, u"The parameter is incorrect." },
    { 109, u"The pipe has been ended." },
    { 112, u"There is not enough space on the disk." },
    { 122, u"The data area passed to a system call is too small." },
    { 123, u"The filename, directory name, or volume label syntax is incorrect." },
    { 126, u"The specified module could not be found." },
    { 127, u"The specified procedure could not be found." },
    { 131, u"An attempt was made to move the file pointer before the beginning of the file." },
    { 145, u"The directory is not empty." },
    { 161, u"The specified path is invalid." },
    { 183, u"Cannot create a file when that file already exists." },
    { 193, u"%1 is not a valid Win32 application." },
    { 203, u"The system could not find the environment option that was entered." },
    { 206, u"The filename or extension is too long." },
    { 234, u"More data is available." },
    { 259, u"No more data is available." },
    { 267, u"The directory name is invalid." },
    { 995, u"The I/O operation has been aborted because of either a thread exit or an application request." },
    { 997, u"Overlapped I/O operation is in progress." },
    { 998, u"Invalid access to memory location." },
    { 1011, u"The configuration registry key could not be opened." },
    { 1012, u"The configuration registry key could not be read." },
    { 1013, u"The configuration registry key could not be written." },
    { 1113, u"No mapping for the Unicode character exists in the target multi-byte code page." },
    { 1460, u"This operation returned because the timeout period expired." },
    { 1814, u"The specified resource name cannot be found in the image file." },
    { 0x80004001, u"Not implemented" },
    { 0x80004002, u"No such interface supported" },
    { 0x80004003, u"Invalid pointer" },
    { 0x80004004, u"Operation aborted" },
    { 0x80004005, u"Unspecified error" },
    { 0x8000FFFF, u"Catastrophic failure" },
};

// Looks for the exact code first, then for the Win32 code inside an HRESULT: 0x80070005 becomes 5,
// "Access is denied." The recursion goes one level at most, since the masked code has no high bits
// left. The result points to static text, so nobody frees it.
const char16_t* FindText(DWORD code)
{
    for (const auto& t : kTexts) {
        if (t.code == code)
            return t.text;
    }
    // An HRESULT of the Win32 facility carries a Win32 code.
    if ((code & 0xFFFF0000) == 0x80070000)
        return FindText(code & 0xFFFF);
    return nullptr;
}

} // namespace

// The source, language and argument parameters are ignored: texts come only from the table, and an
// insert such as %1 stays in the text as written. The returned length counts the line end but not
// the terminating null.
DWORD FormatMessageW(DWORD flags, LPCVOID, DWORD messageId, DWORD, LPWSTR buffer, DWORD size, va_list*)
{
    if ((flags & FORMAT_MESSAGE_FROM_SYSTEM) == 0 || buffer == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const char16_t* found = FindText(messageId);
    if (found == nullptr) {
        SetLastError(ERROR_MR_MID_NOT_FOUND);
        return 0;
    }
    const std::u16string text = std::u16string(found) + u"\r\n";
    if ((flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) != 0) {
        // With ALLOCATE_BUFFER, `size` is a minimum in characters, not a limit, so a larger
        // request gets a larger block.
        const size_t chars = std::max<size_t>(text.size() + 1, size);
        auto* out = static_cast<char16_t*>(LocalAlloc(LPTR, chars * sizeof(char16_t)));
        if (out == nullptr) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return 0;
        }
        // copy writes no terminator; the zeroed block supplies it. In this mode `buffer` is really
        // the address of the caller's pointer, which receives the block.
        text.copy(out, text.size());
        *reinterpret_cast<LPWSTR*>(buffer) = out;
        return static_cast<DWORD>(text.size());
    }
    // The terminator must fit too. "Access is denied." has 17 characters, 19 with the line end, so
    // a size of 19 fails and 20 is enough. On failure the buffer is not touched.
    if (text.size() + 1 > size) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    text.copy(buffer, text.size());
    buffer[text.size()] = 0;
    return static_cast<DWORD>(text.size());
}

// The handle is the memory's own address, and of the flags only LMEM_ZEROINIT has an effect. A
// request for zero bytes gets one byte, so that null can only mean failure.
HLOCAL LocalAlloc(UINT flags, SIZE_T bytes)
{
    void* p = (flags & LMEM_ZEROINIT) != 0 ? std::calloc(bytes != 0 ? bytes : 1, 1) : std::malloc(bytes != 0 ? bytes : 1);
    if (p == nullptr)
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return p;
}

// Takes only pointers that came from LocalAlloc, or null, which free ignores. The null returned
// means success.
HLOCAL LocalFree(HLOCAL memory)
{
    std::free(memory);
    return nullptr;
}
