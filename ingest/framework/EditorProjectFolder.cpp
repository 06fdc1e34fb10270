/*
 * Asks the editor's main window for its project folder and accepts the answer only if it names an
 * existing directory. GetEditorProjectFolder finds the window, sends the registered message and
 * hands the returned bytes to ReadEditorProjectFolder. Both functions empty the result first and
 * fill it last, so a FALSE return leaves it empty.
 */
#include "ingest/framework/EditorProjectFolder.h"

#include "ingest/framework/RegisterQueue.h"

#include "platform/kernel/Files.h"
#include "platform/kernel/Paths.h"
#include "platform/ui/RegisteredMessages.h"
#include "platform/ui/WindowData.h"
#include "platform/ui/WindowTree.h"

#include <algorithm>
#include <iterator>
#include <string>

namespace cmlib {

BOOL GetEditorProjectFolder(CString& folder)
{
    folder.Empty();
    const HWND editor = FindWindowW(kEditorWindowClass, nullptr);
    if (editor == nullptr)
        return FALSE;
    static const UINT message = RegisterWindowMessageW(kEditorDataMessageName);
    if (message == 0)
        return FALSE;
    const CWindowDataReply reply = RequestWindowData(editor, message, 0, kEditorDataCapacity, {}, kEditorTimeoutMs);
    if (reply.reply == 0 || !reply.lengthFits)
        return FALSE;
    return ReadEditorProjectFolder(reply.answer, folder);
}

BOOL ReadEditorProjectFolder(std::span<const BYTE> answer, CString& folder)
{
    folder.Empty();
    if (answer.size() > kEditorDataCapacity)
        return FALSE;
    // 522 bytes make 261 units, so the longest accepted text has 260 units and a terminator. The
    // zero fill ends a shorter answer that carries no terminator itself.
    char16_t units[kEditorDataCapacity / 2] {};
    std::copy(answer.begin(), answer.end(), reinterpret_cast<BYTE*>(units));
    // The answer may fill the whole block: it must end within it.
    const char16_t* end = std::find(std::begin(units), std::end(units), u'\0');
    if (end == std::end(units) || end == units)
        return FALSE;
    const std::u16string text(static_cast<const char16_t*>(units), end);
    // Absolute as the file layer takes it too: it drops a long-path prefix,
    // after which "//?/x" is relative.
    std::string native;
    if (text.front() != u'/' || !WidePathToNative(text, native) || native.empty() || native.front() != '/')
        return FALSE;
    // INVALID_FILE_ATTRIBUTES has all bits set, the directory bit included, so it must be ruled
    // out first.
    const DWORD attributes = GetFileAttributesW(text.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return FALSE;
    folder = CString(text);
    return TRUE;
}

} // namespace cmlib
