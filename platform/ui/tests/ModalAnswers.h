#pragma once
// What the user does in a modal window that the code under test opens
// itself: one step per tick of a thread timer that runs inside the window's
// own loop, each step given the window. The window is this thread's active
// one when `isTarget` accepts it (FindWindow would also see the windows of
// other test processes of the user). A window still up after a few seconds
// is cancelled so that a failing test does not hang.

#include "platform/ui/Windows.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

class CModalAnswers {
public:
    using Step = std::function<void(HWND window)>;

    CModalAnswers(std::function<bool(HWND)> isTarget, std::vector<Step> steps)
    {
        s_isTarget = std::move(isTarget);
        s_steps = std::move(steps);
        s_next = 0;
        s_ticks = 0;
        m_timer = SetTimer(nullptr, 0, 10, &CModalAnswers::Tick);
    }
    ~CModalAnswers()
    {
        KillTimer(nullptr, m_timer);
        s_steps.clear();
        s_isTarget = nullptr;
    }
    CModalAnswers(const CModalAnswers&) = delete;
    CModalAnswers& operator=(const CModalAnswers&) = delete;

    // How many steps ran.
    static size_t Done() { return s_next; }

    // The active window when its class is `className`.
    static std::function<bool(HWND)> OfClass(LPCWSTR className)
    {
        const std::u16string wanted(className);
        return [wanted](HWND window) {
            char16_t name[64] {};
            GetClassNameW(window, name, 64);
            return wanted == name;
        };
    }

private:
    static void Tick(HWND, UINT, UINT_PTR, DWORD)
    {
        const HWND window = GetActiveWindow();
        if (window == nullptr || !s_isTarget || !s_isTarget(window) || !IsWindowVisible(window))
            return;
        if (++s_ticks > 300) {
            PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
            return;
        }
        if (s_next < s_steps.size())
            s_steps[s_next++](window);
    }

    static inline std::function<bool(HWND)> s_isTarget;
    static inline std::vector<Step> s_steps;
    static inline size_t s_next = 0;
    static inline int s_ticks = 0;
    UINT_PTR m_timer { 0 };
};
