#include "platform/shell/DragDrop.h"

#include "platform/ui/DisplayBackend.h"
#include "platform/ui/Input.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Window.h"
#include "platform/ui/WindowPlacement.h"
#include "platform/ui/WindowTree.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <unordered_map>

struct HDROP__ {
    POINT point {};
    BOOL inClient { FALSE };
    std::vector<std::u16string> files;
};

namespace {

// Every HDROP not yet finished, so that a stale or made-up handle is refused.
std::mutex g_lock;
std::unordered_map<HDROP, std::unique_ptr<HDROP__>>& Drops()
{
    static auto* drops = new std::unordered_map<HDROP, std::unique_ptr<HDROP__>>;
    return *drops;
}

HWND AcceptingWindowAt(POINT screen)
{
    for (HWND hwnd = WindowFromPoint(screen); hwnd != nullptr;) {
        const LONG_PTR style = GetWindowLongPtrW(hwnd, GWL_STYLE);
        if ((GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_ACCEPTFILES) != 0)
            return hwnd;
        if ((style & WS_CHILD) == 0)
            break;
        hwnd = GetParent(hwnd);
    }
    return nullptr;
}

} // namespace

// OleDrop.cpp: true when the step went to an OLE drop target, `answer`
// then telling whether it took the drag.
bool OleDragFromDisplay(FileDragStep step, POINT screen, const std::vector<std::u16string>& files, BOOL& answer);

namespace {

BOOL FromDisplay(int step, POINT screen, const std::vector<std::u16string>& files)
{
    // A window with an OLE drop target takes the drag as OLE steps.
    BOOL answer = FALSE;
    if (OleDragFromDisplay(static_cast<FileDragStep>(step), screen, files, answer))
        return answer;
    return FileDragEvent(static_cast<FileDragStep>(step), screen, files);
}

// Set as the program starts whenever drops can be read (this file is linked
// in with DragQueryFileW), so a window that takes files by its style alone,
// with no DragAcceptFiles call, gets them from the display too.
[[maybe_unused]] const bool g_takesDisplayDrops = (SetFileDropHandler(&FromDisplay), true);

} // namespace

void DragAcceptFiles(HWND hwnd, BOOL accept)
{
    // The display's drag-and-drop protocol hands its drags here from now on.
    SetFileDropHandler(&FromDisplay);
    const LONG_PTR exStyle = GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
    SetWindowLongPtrW(hwnd, GWL_EXSTYLE, accept ? exStyle | WS_EX_ACCEPTFILES : exStyle & ~WS_EX_ACCEPTFILES);
}

UINT DragQueryFileW(HDROP drop, UINT index, LPWSTR file, UINT chars)
{
    const std::lock_guard lock(g_lock);
    const auto found = Drops().find(drop);
    if (found == Drops().end())
        return 0;
    const std::vector<std::u16string>& files = found->second->files;
    if (index == 0xFFFFFFFF)
        return static_cast<UINT>(files.size());
    if (index >= files.size())
        return 0;
    const std::u16string& path = files[index];
    if (file == nullptr)
        return static_cast<UINT>(path.size());
    if (chars == 0)
        return 0;
    const size_t copied = std::min<size_t>(path.size(), chars - 1);
    std::copy_n(path.data(), copied, file);
    file[copied] = 0;
    return static_cast<UINT>(copied);
}

BOOL DragQueryPoint(HDROP drop, POINT* point)
{
    const std::lock_guard lock(g_lock);
    const auto found = Drops().find(drop);
    if (found == Drops().end() || point == nullptr)
        return FALSE;
    *point = found->second->point;
    return found->second->inClient;
}

void DragFinish(HDROP drop)
{
    const std::lock_guard lock(g_lock);
    Drops().erase(drop);
}

HDROP MakeFileDrop(const std::vector<std::u16string>& files, POINT client, BOOL inClient)
{
    auto drop = std::make_unique<HDROP__>();
    drop->point = client;
    drop->inClient = inClient;
    drop->files = files;
    const HDROP handle = drop.get();
    const std::lock_guard lock(g_lock);
    Drops().emplace(handle, std::move(drop));
    return handle;
}

BOOL FileDragEvent(FileDragStep step, POINT screen, const std::vector<std::u16string>& files)
{
    if (step == FileDragStep::Leave)
        return FALSE;
    const HWND target = AcceptingWindowAt(screen);
    if (target == nullptr)
        return FALSE;
    if (step != FileDragStep::Drop)
        return TRUE;
    if (files.empty())
        return FALSE;
    auto drop = std::make_unique<HDROP__>();
    drop->point = screen;
    ScreenToClient(target, &drop->point);
    RECT client {};
    GetClientRect(target, &client);
    drop->inClient = drop->point.x >= client.left && drop->point.x < client.right && drop->point.y >= client.top
        && drop->point.y < client.bottom;
    drop->files = files;
    const HDROP handle = drop.get();
    {
        const std::lock_guard lock(g_lock);
        Drops().emplace(handle, std::move(drop));
    }
    if (!PostMessageW(target, WM_DROPFILES, reinterpret_cast<WPARAM>(handle), 0)) {
        DragFinish(handle);
        return FALSE;
    }
    return TRUE;
}
