#pragma once
// How the dialog's tests act in it: a script run in the dialog's own modal
// loop once the dialog is up (from a timer), as a user would act there; a
// watchdog ends a dialog that a failing script left open.

#include "discwright/app/sequence/CDvdDlgSelectSequence.h"
#include "platform/ui/Windows.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace sequence_test {

inline std::function<void(HWND)>& Script()
{
    static std::function<void(HWND)> script;
    return script;
}

inline void RunScript(HWND, UINT, UINT_PTR id, DWORD)
{
    KillTimer(nullptr, id);
    const HWND dialog = FindWindowW(nullptr, u"Add Sequence");
    const std::function<void(HWND)> script = std::move(Script());
    Script() = nullptr;
    if (dialog == nullptr) {
        ADD_FAILURE() << "no dialog";
        return;
    }
    script(dialog);
    if (IsWindow(dialog) && IsWindowVisible(dialog))
        ::EndDialog(dialog, -3); // a script that stopped early
}

// Runs `dialog` modally with `script` acting in it; DoModal's answer.
inline INT_PTR RunModal(CDvdDlgSelectSequence& dialog, std::function<void(HWND)> script)
{
    using namespace std::chrono_literals;
    Script() = std::move(script);
    SetTimer(nullptr, 0, 10, &RunScript);
    std::atomic<bool> over { false };
    std::thread watchdog([&] {
        const auto end = std::chrono::steady_clock::now() + 60s;
        while (!over && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(10ms);
        if (!over)
            ::EndDialog(FindWindowW(nullptr, u"Add Sequence"), -2);
    });
    const INT_PTR result = dialog.DoModal();
    over = true;
    watchdog.join();
    return result;
}

} // namespace sequence_test
