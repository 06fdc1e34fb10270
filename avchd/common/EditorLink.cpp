/*
 * Exchanges data with the running editor and judges what comes back before the converter uses it.
 * Each exchange looks the editor's window up afresh, so an editor that was closed in between makes
 * the call do nothing or return 0. The project folder passes through three steps: GetEditorData
 * fetches raw bytes, ReadProjectFolderAnswer checks them as a path, and GetEditorProjectFolderA
 * converts the result to bytes. Each step writes to its caller's buffer only once its own checks
 * have passed. The version is read from the registry instead and needs no running editor.
 */
#include "avchd/common/EditorLink.h"

#include "platform/base/TextConv.h"
#include "platform/kernel/Files.h"
#include "platform/kernel/Paths.h"
#include "platform/kernel/Registry.h"
#include "platform/ui/AnsiWindows.h"
#include "platform/ui/MessageBus.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Window.h"
#include "platform/ui/WindowData.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <span>
#include <string>
#include <vector>

namespace {

constexpr char kInstallKey500[] = "Software\\Orvane\\Kavel\\5.00\\Installation\\Kavel";
constexpr char kInstallKey400[] = "Software\\Orvane\\Kavel\\4.00\\Installation\\Kavel";
constexpr size_t kFolderUnits = kProjectFolderCapacity / 2;

bool IsExistingFolder(LPCWSTR path)
{
    const DWORD attributes = GetFileAttributesW(path);
    // The failure value has all its bits set, the directory bit too, so it must be ruled out
    // first.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

} // namespace

UINT EditorDataMessage()
{
    // Registration happens once; if it fails, the 0 stays for the whole run and GetEditorData
    // refuses each request.
    static const UINT message = RegisterWindowMessageA(kEditorDataMessageNameA);
    return message;
}

HWND FindEditorWindow()
{
    const HWND window = FindWindowA(kEditorWindowClassA, nullptr);
    return window != nullptr && IsWindow(window) ? window : nullptr;
}

void SendConvertedFile(LPCSTR outputPath, LPCSTR inputTitle, HWND sender)
{
    const HWND editor = FindEditorWindow();
    if (editor == nullptr || outputPath == nullptr)
        return;
    // The size counts both terminators: "a.avi" with the title "a" makes 6 + 2 = 8 bytes.
    std::vector<char> record(outputPath, outputPath + std::strlen(outputPath) + 1);
    if (inputTitle != nullptr)
        record.insert(record.end(), inputTitle, inputTitle + std::strlen(inputTitle));
    record.push_back('\0');
    COPYDATASTRUCT copy { COPYDATA_CONVERTED_FILE, static_cast<DWORD>(record.size()), record.data() };
    DWORD_PTR reply = 0;
    SendMessageTimeoutW(editor, WM_COPYDATA, reinterpret_cast<WPARAM>(sender), reinterpret_cast<LPARAM>(&copy),
        SMTO_NORMAL, kEditorReplyTimeoutMs, &reply);
}

int GetEditorData(WPARAM command, void* buffer, DWORD capacity, BOOL sendPayload)
{
    const HWND editor = FindEditorWindow();
    if (editor == nullptr || buffer == nullptr)
        return 0;
    DWORD processId = 0;
    GetWindowThreadProcessId(editor, &processId);
    // A process id of 0 means that the window went away after it was found.
    if (processId == 0 || EditorDataMessage() == 0)
        return 0;
    // The same buffer is the source of the payload and the target of the answer. With sendPayload
    // set, all `capacity` bytes are read, so the caller must have filled them.
    const std::span<const BYTE> payload = sendPayload ? std::span(static_cast<const BYTE*>(buffer), capacity)
                                                      : std::span<const BYTE>();
    const CWindowDataReply reply =
        RequestWindowData(editor, EditorDataMessage(), command, capacity, payload, kEditorReplyTimeoutMs);
    // The length comes from the editor: read unsigned, taken only within the capacity.
    if (reply.reply == 0 || !reply.lengthFits)
        return 0;
    std::copy(reply.answer.begin(), reply.answer.end(), static_cast<BYTE*>(buffer));
    return 1;
}

int GetEditorProjectFolder(LPWSTR folder)
{
    // GetEditorData does not report the answer's length, so all 522 bytes are passed on. The zeros
    // set here end a text that came without a terminator in a shorter answer.
    BYTE answer[kProjectFolderCapacity] {};
    if (folder == nullptr || !GetEditorData(0, answer, kProjectFolderCapacity, FALSE))
        return 0;
    return ReadProjectFolderAnswer(answer, folder);
}

int ReadProjectFolderAnswer(std::span<const BYTE> answer, LPWSTR folder)
{
    char16_t units[kFolderUnits] {};
    if (folder == nullptr || answer.size() > kProjectFolderCapacity)
        return 0;
    // The size check above keeps this copy within the 261 units; units it does not reach stay 0.
    std::copy(answer.begin(), answer.end(), reinterpret_cast<BYTE*>(units));
    if (units[0] == 0)
        return 0;
    // The answer may fill the buffer: the text must end inside it.
    const char16_t* end = std::find(std::begin(units), std::end(units), u'\0');
    if (end == std::end(units))
        return 0;
    // The folder becomes the output folder on the editor's word: only an
    // absolute path of a folder that is there, absolute also as the system
    // takes it (the path layer drops a long-path prefix: "\\?\x" is
    // relative).
    std::string native;
    if ((units[0] != u'/' && units[0] != u'\\') || !WidePathToNative(units, native) || native.empty()
        || native.front() != '/' || !IsExistingFolder(units))
        return 0;
    // The terminator is copied along: at most 260 units of text and the zero, which just fills the
    // caller's 261.
    std::copy(static_cast<const char16_t*>(units), end + 1, folder);
    return 1;
}

int GetEditorProjectFolderA(LPSTR destination)
{
    char16_t folder[kFolderUnits] {};
    if (destination == nullptr || !GetEditorProjectFolder(folder))
        return 0;
    char converted[260] {};
    // The length -1 includes the terminator in the conversion. A text that needs more than 260
    // bytes with it makes the call fail, so no shortened folder gets through.
    if (WideCharToMultiByte(CP_ACP, 0, folder, -1, converted, sizeof converted, nullptr, nullptr) <= 0)
        return 0;
    // All 260 bytes are written however short the text is, so the destination must have room for
    // them.
    std::memcpy(destination, converted, sizeof converted);
    return 1;
}

int VersionTimes100(LPCSTR text)
{
    if (text == nullptr)
        return 0;
    const char* at = text;
    while (*at == ' ' || *at == '\t' || *at == '\n' || *at == '\r' || *at == '\v' || *at == '\f')
        ++at;
    const bool negative = *at == '-';
    if (*at == '-' || *at == '+')
        ++at;
    // Whole digits, then two places of the fraction, the rest dropped: no
    // float rounds "4.53" down to 452.
    long long value = 0;
    // Capping after each digit keeps the next multiplication by ten far inside the range of long
    // long, however many digits follow.
    for (; *at >= '0' && *at <= '9'; ++at)
        value = std::min<long long>(value * 10 + (*at - '0'), INT_MAX);
    value *= 100;
    if (*at == '.') {
        ++at;
        // The first digit counts ten and the second one: "4.5" gives 400 + 50 = 450, and "4.539"
        // gives 400 + 50 + 3 = 453.
        for (int place = 10; place >= 1 && *at >= '0' && *at <= '9'; place /= 10, ++at)
            value += (*at - '0') * place;
    }
    value = std::min<long long>(value, INT_MAX);
    return static_cast<int>(negative ? -value : value);
}

int GetEditorVersion()
{
    HKEY key = nullptr;
    // The second key is tried only when the first cannot be opened, so there is one handle to
    // close.
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kInstallKey500, 0, KEY_READ, &key) != ERROR_SUCCESS
        && RegOpenKeyExA(HKEY_LOCAL_MACHINE, kInstallKey400, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return 0;
    char text[261] {};
    // One byte less than the buffer holds is offered, so the last zero remains even when the
    // stored value has no terminator.
    DWORD bytes = 260;
    DWORD type = 0;
    const LONG error = RegQueryValueExA(key, "SetupVersion", nullptr, &type, reinterpret_cast<BYTE*>(text), &bytes);
    RegCloseKey(key);
    if (error != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ))
        return 0;
    return VersionTimes100(text);
}
