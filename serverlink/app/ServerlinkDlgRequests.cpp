// The editor's download requests: a WM_COPYDATA of kind 1 naming a block
// the editor made (docs/serverlink-app.md, "Download requests").
#include "serverlink/app/ServerlinkDlg.h"

#include "serverlink/app/DownloadRequests.h"
#include "serverlink/engine/EditorLink.h"
#include "serverlink/engine/TaskMan.h"

#include "platform/base/CString.h"
#include "platform/kernel/Threads.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/MessageBus.h"
#include "platform/ui/Windows.h"

#include <algorithm>
#include <vector>

namespace {

// The class name of `hwnd`, also for another process's top-level window;
// empty when it has none or is gone.
CString ClassOf(HWND hwnd)
{
    char16_t name[64] {};
    return GetClassNameW(hwnd, name, 64) > 0 ? CString(name) : CString();
}

BOOL CollectWindow(HWND hwnd, LPARAM lParam)
{
    reinterpret_cast<std::vector<HWND>*>(lParam)->push_back(hwnd);
    return TRUE;
}

} // namespace

bool IsEditorRequestSender(HWND sender)
{
    if (sender == nullptr || ClassOf(sender).CompareNoCase(kEditorWindowClass) != 0)
        return false;
    DWORD owner = 0;
    if (GetWindowThreadProcessId(sender, &owner) == 0)
        return false;
    // A message sent from inside this process has no bus sender.
    const DWORD from = GetBusSenderProcessId();
    if (owner != (from != 0 ? from : GetCurrentProcessId()))
        return false;
    // The bus knows only top-level windows; one of this process is checked.
    return owner != GetCurrentProcessId() || (GetWindowLongPtrW(sender, GWL_STYLE) & WS_CHILD) == 0;
}

std::optional<std::u16string> RequestBlockName(const COPYDATASTRUCT* copy)
{
    if (copy == nullptr || copy->dwData != kDownloadRequestKind || copy->lpData == nullptr)
        return std::nullopt;
    const auto* units = static_cast<const char16_t*>(copy->lpData);
    const auto* end = units + copy->cbData / sizeof(char16_t);
    const auto* terminator = std::find(units, end, u'\0');
    if (terminator == end)
        return std::nullopt;
    return std::u16string(units, terminator);
}

boost::shared_ptr<CSharedMem> OpenRequestBlock(const std::u16string& name)
{
    boost::shared_ptr<CSharedMem> block(new CSharedMem);
    if (!block->OpenNamed(name.c_str(), DownloadRequest::kDataBytes, 0) || block->GetData() == nullptr)
        return {};
    return block;
}

int EndThreadDialogs(HWND keep, CAppWindows& registered)
{
    std::vector<HWND> windows;
    EnumThreadWindows(GetCurrentThreadId(), &CollectWindow, reinterpret_cast<LPARAM>(&windows));
    int ended = 0;
    for (HWND window : windows) {
        if (window == keep || registered.IsRegistered(window) || !IsWindow(window))
            continue;
        if (ClassOf(window).Compare(WC_DIALOG) == 0 && EndDialog(window, IDCANCEL))
            ++ended;
    }
    return ended;
}

LRESULT CServerlinkDlg::OnCopyData(WPARAM wp, LPARAM lp)
{
    const auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(lp);
    // 1. Kind 1 from the editor's own main window, with a whole name.
    const std::optional<std::u16string> name = RequestBlockName(copy);
    if (!name || !IsEditorRequestSender(reinterpret_cast<HWND>(wp)))
        return FALSE;
    // 2. Only a block the editor made: nothing is created here.
    boost::shared_ptr<CSharedMem> block = OpenRequestBlock(*name);
    if (!block)
        return FALSE;
    // 3. The user's open dialogs end as Cancel before the task is queued.
    EndThreadDialogs(GetSafeHwnd(), m_app.Windows());
    // 4, 5. The task keeps its own reference to the block.
    if (m_pTaskMan == nullptr || FAILED(m_pTaskMan->AddRequestedTask(block)))
        return FALSE;
    PostMessageW(GetSafeHwnd(), UM_TASKSADDED, 0, 0);
    // 6. The reply says nothing: the editor reads the block.
    return FALSE;
}
