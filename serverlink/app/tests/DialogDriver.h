#pragma once
// Drives a modal dialog from inside its own loop: each tick of a timer
// (10 ms) runs the current step until it says it is done; after 20 s the
// dialog is cancelled and `timedOut` tells the test. A driven dialog
// derives from this beside its dialog class, starts the driver in its
// OnInitDialog and hands its timer ticks to Tick.

#include "platform/ui/CWnd.h"
#include "platform/ui/Messages.h"

#include <chrono>
#include <functional>
#include <vector>

template <class Dialog>
class CDialogDriver {
public:
    using Clock = std::chrono::steady_clock;
    using Step = std::function<bool(Dialog&)>;
    static constexpr UINT_PTR kDriverTimer = 77;

    void StartDriver(CWnd& dialog)
    {
        initAt = Clock::now();
        dialog.SetTimer(kDriverTimer, 10);
    }
    // False for another timer, which the dialog handles itself.
    bool Tick(Dialog& dialog, UINT_PTR id)
    {
        if (id != kDriverTimer)
            return false;
        if (Clock::now() - initAt > std::chrono::seconds(20)) {
            dialog.KillTimer(kDriverTimer);
            timedOut = true;
            dialog.PostMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED));
            return true;
        }
        if (m_busy || next >= steps.size())
            return true;
        m_busy = true;
        if (steps[next](dialog))
            ++next;
        m_busy = false;
        return true;
    }

    std::vector<Step> steps;
    size_t next { 0 };
    bool timedOut { false };
    Clock::time_point initAt;

private:
    bool m_busy { false };
};
