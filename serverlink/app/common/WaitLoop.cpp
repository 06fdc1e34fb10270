/*
 * Runs a nested message loop until the caller's predicate gives false. A per-thread depth ties the
 * functions together: the outermost wait disables and enables the windows, and messages handed to
 * PostWhenWaitsEnd meanwhile are held per thread and posted in order once the depth is back to 0.
 */
#include "serverlink/app/common/WaitLoop.h"

#include "platform/kernel/SystemTime.h"
#include "platform/ui/CWnd.h"
#include "platform/ui/Messages.h"

#include <vector>

namespace {

// Between two looks at the worker when no message comes.
constexpr DWORD kIdleSliceMs = 5;

struct CDeferredPost {
    HWND window;
    UINT message;
    WPARAM wp;
    LPARAM lp;
};

thread_local int t_depth = 0;
thread_local std::vector<CDeferredPost> t_deferred;

void PumpOne(bool& quit, int& quitCode)
{
    MSG msg {};
    if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        return;
    if (msg.message == WM_QUIT) {
        // The message is off the queue now, so its exit code must be kept; the wait itself goes on
        // until the predicate gives false.
        quit = true;
        quitCode = static_cast<int>(msg.wParam);
        return;
    }
    if (CWnd::WalkPreTranslateTree(nullptr, &msg))
        return;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
}

} // namespace

void RunWaitLoop(IServerlinkApp* app, HWND centreOn, const std::function<bool()>& running)
{
    std::unique_ptr<IWaitDlg> dialog = app != nullptr ? app->CreateWaitDlg(centreOn) : nullptr;
    if (t_depth++ == 0 && app != nullptr)
        EnableAppWindows(app, nullptr, FALSE);
    const DWORD start = timeGetTime();
    bool quit = false;
    int quitCode = 0;
    while (running()) {
        // The unsigned difference survives a wrap of the millisecond clock: start 0xFFFFFFF0 and
        // now 0xE0 give 240, more than 200.
        if (dialog && !dialog->IsVisible() && timeGetTime() - start > kWaitDialogDelayMs)
            dialog->Show();
        // Only looks; PumpOne removes one message, so the predicate is asked again after each.
        MSG peeked {};
        if (PeekMessageW(&peeked, nullptr, 0, 0, PM_NOREMOVE))
            PumpOne(quit, quitCode);
        else
            MsgWaitForMultipleObjects(0, nullptr, FALSE, kIdleSliceMs, QS_ALLINPUT);
    }
    std::vector<CDeferredPost> deferred;
    if (--t_depth == 0) {
        if (app != nullptr)
            EnableAppWindows(app, nullptr, TRUE);
        deferred.swap(t_deferred);
    }
    dialog.reset();
    for (const CDeferredPost& post : deferred)
        PostMessageW(post.window, post.message, post.wp, post.lp);
    if (quit)
        PostQuitMessage(quitCode);
}

bool IsInWaitLoop() { return t_depth > 0; }

void PostWhenWaitsEnd(HWND window, UINT message, WPARAM wp, LPARAM lp)
{
    if (t_depth == 0)
        PostMessageW(window, message, wp, lp);
    else
        t_deferred.push_back({ window, message, wp, lp });
}
