/*
 * Talks to the running editor in two ways: a registered message asks it for a block of data, and
 * WM_COPYDATA hands it records. The editor's window is looked up afresh for each exchange unless
 * the caller gives one, so only the registered message number is kept between calls. A project
 * folder travels from GetEditorData as raw bytes to ReadProjectFolderAnswer, which checks it
 * before the caller's string is changed.
 */
#include "serverlink/engine/EditorLink.h"

#include "platform/kernel/Paths.h"
#include "platform/ui/MessageBus.h"
#include "platform/ui/Messages.h"
#include "platform/ui/RegisteredMessages.h"
#include "platform/ui/Window.h"
#include "platform/ui/WindowData.h"
#include "platform/ui/WindowTree.h"
#include "serverlink/engine/PathUtils.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

HWND FindEditorWindow()
{
    const HWND window = FindWindowW(kEditorWindowClass, nullptr);
    return window && IsWindow(window) ? window : nullptr;
}

std::u16string_view TextOf(LPCWSTR text)
{
    return text ? std::u16string_view(text) : std::u16string_view();
}

// The NUL is added even for an empty text, so a null name still takes its place: path "/a" without
// a name makes 4 units, sent as 8 bytes.
void AppendText(std::vector<char16_t>& record, std::u16string_view text)
{
    record.insert(record.end(), text.begin(), text.end());
    record.push_back(u'\0');
}

// wParam is the editor's own window, as the editor expects.
LRESULT SendCopyData(HWND window, ULONG_PTR kind, const void* data, DWORD size)
{
    COPYDATASTRUCT copy { kind, size, const_cast<void*>(data) };
    DWORD_PTR reply = 0;
    // A failed or timed-out send and an editor that answers 0 look the same to the callers.
    if (!SendMessageTimeoutW(window, WM_COPYDATA, reinterpret_cast<WPARAM>(window), reinterpret_cast<LPARAM>(&copy),
            SMTO_NORMAL, kEditorTimeoutMs, &reply))
        return 0;
    return static_cast<LRESULT>(reply);
}

LRESULT SendRecord(ULONG_PTR kind, const std::vector<char16_t>& record)
{
    const HWND window = FindEditorWindow();
    if (!window)
        return 0;
    return SendCopyData(window, kind, record.data(), static_cast<DWORD>(record.size() * sizeof(char16_t)));
}

} // namespace

UINT EditorDataMessage()
{
    // A failed registration is kept too: the number stays 0 and GetEditorData then refuses each
    // request.
    static const UINT message = RegisterWindowMessageW(kEditorDataMessageName);
    return message;
}

BOOL GetEditorData(void* buffer)
{
    const HWND window = FindEditorWindow();
    if (!window)
        return FALSE;
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    if (processId == 0 || EditorDataMessage() == 0)
        return FALSE;
    const CWindowDataReply reply =
        RequestWindowData(window, EditorDataMessage(), 0, kEditorDataCapacity, {}, kEditorTimeoutMs);
    if (reply.reply == 0 || !reply.lengthFits)
        return FALSE;
    // Only the bytes answered are written; the rest of the caller's buffer keeps what it held.
    std::copy(reply.answer.begin(), reply.answer.end(), static_cast<BYTE*>(buffer));
    return TRUE;
}

BOOL GetEditorProjectFolder(std::u16string& folder)
{
    // Zeroed because GetEditorData may fill only the front: a short text then still finds a
    // terminator behind it.
    BYTE buffer[kEditorDataCapacity] {};
    if (!GetEditorData(buffer))
        return FALSE;
    return ReadProjectFolderAnswer(buffer, folder);
}

BOOL ReadProjectFolderAnswer(std::span<const BYTE> answer, std::u16string& folder)
{
    if (answer.size() > kEditorDataCapacity)
        return FALSE;
    // 522 bytes are 261 units. Copying into a char16_t array gives the text its proper alignment,
    // and an answer of odd length has its last unit completed by a zero byte.
    char16_t buffer[kEditorDataCapacity / 2] {};
    std::copy(answer.begin(), answer.end(), reinterpret_cast<BYTE*>(buffer));
    // The answer may fill the whole buffer: it must end within it.
    const char16_t* end = std::find(std::begin(buffer), std::end(buffer), u'\0');
    if (end == std::end(buffer) || end == buffer)
        return FALSE;
    const std::u16string text(static_cast<const char16_t*>(buffer), end);
    // Absolute also as the system takes it: the path layer drops a
    // long-path prefix, and "//?/x" is then relative.
    std::string native;
    if (text.front() != u'/' || !WidePathToNative(text, native) || native.empty() || native.front() != '/'
        || !FolderExists(text.c_str()))
        return FALSE;
    folder = text;
    return TRUE;
}

LRESULT RegisterClipInEditor(LPCWSTR path, LPCWSTR name)
{
    std::vector<char16_t> record;
    AppendText(record, TextOf(path));
    AppendText(record, TextOf(name));
    return SendRecord(COPYDATA_ADD_CLIP_TO_BIN, record);
}

LRESULT SendEditorData(const void* data, DWORD size, HWND window)
{
    if (!window)
        window = FindEditorWindow();
    if (!window)
        return 0;
    return SendCopyData(window, COPYDATA_SEND_CLIPS, data, size);
}

LRESULT NotifyEditorRequestedFile(LPCWSTR path)
{
    std::vector<char16_t> record;
    AppendText(record, TextOf(path));
    // AppendText has already ended the path, so this is the second NUL of the pair.
    record.push_back(u'\0');
    return SendRecord(COPYDATA_REQUESTED_FILE, record);
}
