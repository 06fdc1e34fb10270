/*
 * Supplies the dialogs' tick from the system or from a value set by hand, and formats times.
 */
#include "discwright/engine/DialogClock.h"

#include "platform/kernel/Threads.h"

#include <atomic>

namespace {
std::atomic<bool> g_manual { false };
std::atomic<DWORD> g_tick { 0 };
} // namespace

DWORD DialogTickCount() { return g_manual.load() ? g_tick.load() : GetTickCount(); }

void SetDialogTick(DWORD tick)
{
    // Stored before the flag, so a reader that sees manual mode doesn't get an older tick.
    g_tick.store(tick);
    g_manual.store(true);
}

void AdvanceDialogTick(DWORD milliseconds)
{
    if (!g_manual.load())
        SetDialogTick(GetTickCount());
    g_tick.fetch_add(milliseconds);
}

void ReleaseDialogTick() { g_manual.store(false); }

CString FormatDialogTime(ULONGLONG seconds)
{
    CString text;
    // 3661 seconds give 01:01:01, and 360000 give 100:00:00.
    text.Format(u"%02d:%02d:%02d", static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60),
        static_cast<int>(seconds % 60));
    return text;
}
