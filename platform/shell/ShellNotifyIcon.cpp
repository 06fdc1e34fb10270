/*
 * Keeps the process's list of notification icons and passes changes on to the X11 tray when there
 * is one. Shell_NotifyIconW checks the record's size, lets Call do the work, then logs the call
 * and sets the last error. Without a tray back end, adds are answered from a queue that tests fill
 * through CHeadlessNotifyArea. The icons, the call log and the queue share one lock, which is
 * released before calling the back end or posting messages.
 */
#include "platform/shell/ShellNotifyIcon.h"

#include "platform/base/WinError.h"
#include "platform/ui/DisplayBackend.h"
#include "platform/ui/Messages.h"
#include "platform/ui/RegisteredMessages.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <deque>
#include <mutex>
#include <utility>

// The X11 tray (ShellNotifyIconX11.cpp): null when the display is no X11
// one.
INotifyAreaBackend* X11NotifyArea();

namespace {

// The outcome of an add. `taken` means that the icon is recorded although `error` reports a
// failure; the defaults mean plain success.
struct CAddAnswer {
    DWORD error { 0 };
    bool taken { false };
};

// The area's whole state; `lock` guards the three containers.
struct CArea {
    std::mutex lock;
    std::vector<CNotifyIconRecord> icons;
    std::vector<CNotifyIconCall> calls;
    std::deque<CAddAnswer> answers;
};

CArea& Area()
{
    static CArea area;
    return area;
}

std::u16string TipOf(const NOTIFYICONDATAW& data)
{
    // A tip that fills the whole array without a NUL is taken in full and never read past its end.
    const auto* end = std::find(std::begin(data.szTip), std::end(data.szTip), u'\0');
    return std::u16string(std::begin(data.szTip), end);
}

// Copies just the fields the flags name, which is how a modify leaves the others as they were.
void Take(CNotifyIconRecord& icon, const NOTIFYICONDATAW& data)
{
    if ((data.uFlags & NIF_MESSAGE) != 0)
        icon.callbackMessage = data.uCallbackMessage;
    if ((data.uFlags & NIF_ICON) != 0)
        icon.icon = data.hIcon;
    if ((data.uFlags & NIF_TIP) != 0)
        icon.tip = TipOf(data);
}

// The headless area's answer to an add: what the test queued.
CAddAnswer NextAddAnswer(CArea& area)
{
    if (area.answers.empty())
        return {};
    const CAddAnswer answer = area.answers.front();
    area.answers.pop_front();
    return answer;
}

DWORD Call(DWORD message, const NOTIFYICONDATAW& data)
{
    if (message != NIM_ADD && message != NIM_MODIFY && message != NIM_DELETE)
        return ERROR_INVALID_PARAMETER;
    // An icon is removed also after its window went (an owner that removes
    // it as it ends), so no icon of a dead window stays in the tray.
    if (message != NIM_DELETE && !IsWindow(data.hWnd))
        return ERROR_INVALID_WINDOW_HANDLE;
    INotifyAreaBackend* backend = X11NotifyArea();
    CArea& area = Area();
    std::unique_lock guard(area.lock);
    const auto found = std::find_if(area.icons.begin(), area.icons.end(),
        [&](const CNotifyIconRecord& icon) { return icon.window == data.hWnd && icon.id == data.uID; });
    const bool held = found != area.icons.end();
    // One test covers both refusals: adding an icon that is already held (true == true), and
    // modifying or deleting one that is not (false == false).
    if ((message == NIM_ADD) == held)
        return ERROR_INVALID_PARAMETER;
    if (message == NIM_DELETE) {
        // The erase comes before the unlock, because `found` is valid only while no other thread
        // can change the vector.
        area.icons.erase(found);
        guard.unlock();
        return backend != nullptr ? backend->Remove(data.hWnd, data.uID) : ERROR_SUCCESS;
    }
    CNotifyIconRecord icon;
    // A modify starts from the held record and an add from an empty one with its identity filled
    // in; Take then lays the flagged fields over either.
    if (held) {
        icon = *found;
    } else {
        icon.window = data.hWnd;
        icon.id = data.uID;
    }
    Take(icon, data);
    if (message == NIM_MODIFY) {
        *found = icon;
        guard.unlock();
        return backend != nullptr ? backend->Modify(icon) : ERROR_SUCCESS;
    }
    CAddAnswer answer;
    if (backend != nullptr) {
        // The tray's answer may take a second: the lock is not held meanwhile.
        guard.unlock();
        answer.error = backend->Add(icon);
        // After a timeout the tray may still show the icon. Recording it lets a later NIM_DELETE
        // find it and reach the back end.
        answer.taken = answer.error == ERROR_SUCCESS || answer.error == ERROR_TIMEOUT;
        // Taken again because the vector is changed below.
        guard.lock();
    } else {
        answer = NextAddAnswer(area);
    }
    if (answer.error == ERROR_SUCCESS || answer.taken)
        area.icons.push_back(icon);
    return answer.error;
}

} // namespace

BOOL Shell_NotifyIconW(DWORD message, NOTIFYICONDATAW* data)
{
    if (data == nullptr || data->cbSize != NOTIFYICONDATAW_SIZE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const DWORD error = Call(message, *data);
    {
        CArea& area = Area();
        std::lock_guard guard(area.lock);
        // Logged after Call has returned and released the lock, as a std::mutex must not be locked
        // twice by one thread. Failed calls are logged too, with their error.
        area.calls.push_back(CNotifyIconCall { message, *data, error == ERROR_SUCCESS ? TRUE : FALSE, error });
        // A long run keeps only the recent calls.
        if (area.calls.size() > 1000)
            area.calls.erase(area.calls.begin());
    }
    // Set last, so that nothing done while logging can overwrite it; success sets it to 0.
    SetLastError(error);
    return error == ERROR_SUCCESS ? TRUE : FALSE;
}

void CHeadlessNotifyArea::QueueAddAnswer(DWORD error, bool taken)
{
    CArea& area = Area();
    std::lock_guard guard(area.lock);
    area.answers.push_back(CAddAnswer { error, taken });
}

std::vector<CNotifyIconRecord> CHeadlessNotifyArea::Icons()
{
    CArea& area = Area();
    std::lock_guard guard(area.lock);
    return area.icons;
}

std::vector<CNotifyIconCall> CHeadlessNotifyArea::TakeCalls()
{
    CArea& area = Area();
    std::lock_guard guard(area.lock);
    // Returns the log and leaves it empty in one step under the lock, so no call is lost or
    // returned twice.
    return std::exchange(area.calls, {});
}

BOOL CHeadlessNotifyArea::Click(HWND window, UINT id, UINT mouseMessage)
{
    UINT callback = 0;
    {
        CArea& area = Area();
        std::lock_guard guard(area.lock);
        const auto found = std::find_if(area.icons.begin(), area.icons.end(),
            [&](const CNotifyIconRecord& icon) { return icon.window == window && icon.id == id; });
        if (found == area.icons.end())
            return FALSE;
        // Copied out so that the message is posted after the lock is released.
        callback = found->callbackMessage;
    }
    return PostMessageW(window, callback, id, static_cast<LPARAM>(mouseMessage));
}

void CHeadlessNotifyArea::Restart()
{
    {
        CArea& area = Area();
        std::lock_guard guard(area.lock);
        // The icons go before the broadcast, so a window that adds its icon again on
        // "TaskbarCreated" is not refused as a duplicate. The call log and queued answers stay.
        area.icons.clear();
    }
    PostMessageW(HWND_BROADCAST, RegisterWindowMessageW(u"TaskbarCreated"), 0, 0);
}

void CHeadlessNotifyArea::Reset()
{
    CArea& area = Area();
    std::lock_guard guard(area.lock);
    area.icons.clear();
    area.calls.clear();
    area.answers.clear();
}
