/*
 * Shares the machine's cores among processes through a named mutex, a shared table of core counts
 * and one window per instance whose title carries its slot number. ClaimInstanceSlot surveys
 * windows and table, WaitForInstanceSlot repeats that with random pauses, and TakeInstanceSlot
 * makes the claim visible to others. RebalanceInstanceCores later takes up freed cores, and
 * GiveBackInstanceCores clears the entry at the end. Lock and table must be open before a claim,
 * and a successful claim keeps the lock, so that no other instance picks the same slot before the
 * window exists.
 */
#include "avchd/common/InstanceSlots.h"

#include "platform/base/CrtRandom.h"
#include "platform/com/CreateGuid.h"
#include "platform/gdi/Drawing.h"
#include "platform/kernel/FileMapping.h"
#include "platform/kernel/Mutexes.h"
#include "platform/kernel/SystemInfo.h"
#include "platform/kernel/Threads.h"
#include "platform/kernel/Waits.h"
#include "platform/ui/AnsiWindows.h"
#include "platform/ui/Input.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Paint.h"
#include "platform/ui/Window.h"
#include "platform/ui/WindowPlacement.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

int g_nNumOfCPU = 0;
int g_nLimOfCPU = 0;
int g_nLimOfCore = 0;
InstanceRole g_instanceRole = InstanceRole::Converter;
HICON g_hProgramIcon = nullptr;

int g_nTotalCores = 0;
int g_nSlotCount = 0;
int g_nCoreLimit = 6;
int g_nFreeSlots = 0;
int g_nFreeCores = 0;
int g_nOwnSlot = -1;
int g_nWindowCount = 0;
int g_nOwnCores = 1;
HWND g_hSlotWindows[kMaxInstanceSlots] {};
HWND g_hInstanceWindow = nullptr;

HANDLE g_hInstanceLock = nullptr;
HANDLE g_hSlotMapping = nullptr;
SlotTable* g_pSlotTable = nullptr;

void (*g_pfnRetile)(int windowCount) = nullptr;
void (*g_pfnCoresChanged)(int cores) = nullptr;

namespace {

constexpr int kDefaultLimit = 6;

// 0 means the default; the limits are typed in by hand, so a value below 0
// counts as 0 (a negative slot count would fail every claim for ever, a
// negative core limit hand out cores that do not exist).
int LimitOrDefault(int value) { return value > 0 ? value : kDefaultLimit; }

HWND FindSlotWindow(int slot)
{
    char title[32];
    // CreateInstanceWindow builds its title with the same format; if the two differed, taken slots
    // would look free.
    std::snprintf(title, sizeof title, "%s.%d", kInstanceClassName, slot);
    return FindWindowA(kInstanceClassName, title);
}

} // namespace

void ResetInstanceSlots()
{
    g_nTotalCores = 0;
    g_nSlotCount = 0;
    g_nCoreLimit = kDefaultLimit;
    g_nFreeSlots = 0;
    g_nFreeCores = 0;
    g_nOwnSlot = -1;
    g_nWindowCount = 0;
    g_nOwnCores = 1;
    std::fill(std::begin(g_hSlotWindows), std::end(g_hSlotWindows), nullptr);
    g_hInstanceWindow = nullptr;
}

BOOL CreateInstanceLock()
{
    g_hInstanceLock = CreateMutexA(nullptr, FALSE, kInstanceLockName);
    return g_hInstanceLock != nullptr;
}

BOOL TakeInstanceLock(DWORD milliseconds)
{
    const DWORD result = WaitForSingleObject(g_hInstanceLock, milliseconds);
    // An abandoned mutex gives neither of these two results and so counts as owned, which lets the
    // others go on after an instance died holding it.
    return result != WAIT_FAILED && result != WAIT_TIMEOUT;
}

void ReleaseInstanceLock()
{
    if (g_hInstanceLock != nullptr)
        ReleaseMutex(g_hInstanceLock);
}

void CloseInstanceLock()
{
    if (g_hInstanceLock != nullptr)
        CloseHandle(g_hInstanceLock);
    g_hInstanceLock = nullptr;
}

BOOL OpenSlotTable()
{
    g_hSlotMapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(SlotTable),
        kSlotTableName);
    if (g_hSlotMapping == nullptr)
        return FALSE;
    // The error code tells a new mapping from an existing one and must be read before another call
    // can change it.
    const bool created = GetLastError() != ERROR_ALREADY_EXISTS;
    g_pSlotTable = static_cast<SlotTable*>(MapViewOfFile(g_hSlotMapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    if (g_pSlotTable == nullptr) {
        CloseHandle(g_hSlotMapping);
        g_hSlotMapping = nullptr;
        return FALSE;
    }
    // Only the creator clears the table; clearing an existing one would wipe the counts of running
    // instances.
    if (created)
        std::memset(g_pSlotTable, 0, sizeof(SlotTable));
    return TRUE;
}

void CloseSlotTable()
{
    if (g_pSlotTable != nullptr)
        UnmapViewOfFile(g_pSlotTable);
    if (g_hSlotMapping != nullptr)
        CloseHandle(g_hSlotMapping);
    g_pSlotTable = nullptr;
    g_hSlotMapping = nullptr;
}

int ClaimInstanceSlot()
{
    int total = std::max(g_nNumOfCPU, 0);
    if (total == 0) {
        SYSTEM_INFO info {};
        GetSystemInfo(&info);
        total = static_cast<int>(info.dwNumberOfProcessors);
    }
    // The cap of 16 matches the length of the table and of the window array. The slot count is at
    // most this total, so the loops below stay inside both.
    g_nTotalCores = std::min(total, kMaxInstanceSlots);
    g_nSlotCount = std::min(LimitOrDefault(g_nLimOfCPU), g_nTotalCores);
    g_nFreeSlots = g_nSlotCount;
    g_nCoreLimit = std::min(LimitOrDefault(g_nLimOfCore), g_nTotalCores);
    g_nFreeCores = g_nTotalCores;
    g_nOwnSlot = -1;
    g_nWindowCount = 0;
    std::fill(std::begin(g_hSlotWindows), std::end(g_hSlotWindows), nullptr);
    if (g_nSlotCount <= 0 || g_pSlotTable == nullptr)
        return 0;
    // The loop goes on after a free slot is found, because later slots still use up cores. With 8
    // cores and 6 slots, slot 0 holding 6 cores, slot 1 free and slot 2 taken with entry 0, the
    // own slot is 1, the window count 3 and the free cores 8 - 6 - 1 = 1, so the claim succeeds.
    for (int n = 0; n < g_nSlotCount; ++n) {
        if (const HWND window = FindSlotWindow(n)) {
            g_hSlotWindows[n] = window;
            g_nWindowCount = n + 1;
            --g_nFreeSlots;
            // A taken slot counts at least one core, even before its
            // instance has written its count.
            const LONG cores = g_pSlotTable->entries[n];
            g_nFreeCores -= cores != 0 ? cores : 1;
        } else if (g_nOwnSlot < 0) {
            g_nOwnSlot = n;
            g_nWindowCount = n + 1;
        }
    }
    // The free cores can fall below 0 when the entries add up to more than the total, hence the
    // comparison with 1.
    return g_nOwnSlot >= 0 && g_nFreeCores >= 1 ? 1 : 0;
}

int UnusedCores()
{
    // An instance that died without clean-up leaves its count behind; its
    // window went with it, so only the slots whose window exists count.
    int used = 0;
    for (int n = 0; g_pSlotTable != nullptr && n < g_nSlotCount && n < kMaxInstanceSlots; ++n) {
        const LONG cores = g_pSlotTable->entries[n];
        // The own slot counts without a window search. Unlike in the claim, a live slot with entry
        // 0 adds nothing here.
        if (cores != 0 && (n == g_nOwnSlot || FindSlotWindow(n) != nullptr))
            used += cores;
    }
    return g_nTotalCores - used;
}

void SeedInstanceBackOff()
{
    GUID guid {};
    CoCreateGuid(&guid);
    std::uint32_t words[4] {};
    static_assert(sizeof words == sizeof guid);
    // The GUID's 16 bytes are read as four words; their unsigned sum may wrap, which does no harm
    // to a seed.
    std::memcpy(words, &guid, sizeof words);
    std::uint32_t sum = 0;
    for (const std::uint32_t word : words)
        sum += word;
    CrtSrand(sum);
}

BOOL WaitForInstanceSlot()
{
    // The caller must hold the lock on entry: success returns with it still held, failure releases
    // it for the others before the first sleep.
    if (ClaimInstanceSlot())
        return TRUE;
    ReleaseInstanceLock();
    for (;;) {
        // The random number 0 gives 2000 ms and the largest one 6000 ms. The spread keeps waiting
        // instances from trying again in step.
        Sleep(static_cast<DWORD>(2000 + CrtRand() * 4000 / CRT_RAND_MAX));
        // The wait of 0 ms only polls: a busy lock leads back to another random sleep, not into a
        // queue.
        const DWORD result = WaitForSingleObject(g_hInstanceLock, 0);
        if (result == WAIT_TIMEOUT)
            continue;
        if (result == WAIT_FAILED)
            return FALSE;
        if (ClaimInstanceSlot())
            return TRUE;
        ReleaseInstanceLock();
    }
}

BOOL TakeInstanceSlot(HINSTANCE instance, int showState)
{
    if (g_nOwnSlot < 0 || g_pSlotTable == nullptr)
        return FALSE;
    // The window must exist and the entry be written before the lock is released, since the next
    // claim recognises a taken slot by its window.
    if (RegisterInstanceClass(instance) == 0 || !CreateInstanceWindow(instance, showState))
        return FALSE;
    g_pSlotTable->entries[g_nOwnSlot] = g_nOwnCores;
    ReleaseInstanceLock();
    if (g_instanceRole != InstanceRole::Converter)
        return TRUE;
    for (int n = 0; n < g_nWindowCount; ++n) {
        // Posting does not wait for the other processes. The own window gets no message, as its
        // handle enters the array only after this loop.
        if (g_hSlotWindows[n] != nullptr)
            PostMessageA(g_hSlotWindows[n], WM_APP_RETILE, 0, g_nWindowCount);
    }
    g_hSlotWindows[g_nOwnSlot] = g_hInstanceWindow;
    return TRUE;
}

BOOL RebalanceInstanceCores()
{
    // Growth is out of the question at the total or at the limit, so the lock is not taken in
    // vain.
    if (!(g_nTotalCores > 1 && g_nOwnCores < g_nTotalCores && g_nOwnCores < g_nCoreLimit) || g_nOwnSlot < 0
        || g_pSlotTable == nullptr)
        return FALSE;
    // Without the lock within the second the cores stay as they are.
    if (!TakeInstanceLock(1000))
        return FALSE;
    BOOL grew = FALSE;
    const int unused = UnusedCores();
    if (unused > 0) {
        // With 2 own cores, 3 unused and a limit of 4 the result is 4. The check above found the
        // own count below the limit, so at least one core is gained.
        g_nOwnCores = std::min(g_nOwnCores + unused, g_nCoreLimit);
        g_pSlotTable->entries[g_nOwnSlot] = g_nOwnCores;
        grew = TRUE;
        // The callback runs while the lock is held, so a slow one holds up the claims of other
        // instances.
        if (g_instanceRole == InstanceRole::Converter && g_pfnCoresChanged != nullptr)
            g_pfnCoresChanged(g_nOwnCores);
    }
    ReleaseInstanceLock();
    return grew;
}

void GiveBackInstanceCores()
{
    // While the window still exists, a claim goes on counting this slot as taken with one core,
    // whereas UnusedCores counts nothing for it.
    if (TakeInstanceLock(INFINITE) && g_nOwnSlot >= 0 && g_pSlotTable != nullptr)
        g_pSlotTable->entries[g_nOwnSlot] = 0;
}

ATOM RegisterInstanceClass(HINSTANCE instance)
{
    WNDCLASSEXA wc {};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = &InstanceWndProc;
    wc.hInstance = instance;
    wc.hIcon = g_hProgramIcon;
    wc.hIconSm = g_hProgramIcon;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.lpszClassName = kInstanceClassName;
    return RegisterClassExA(&wc);
}

int CreateInstanceWindow(HINSTANCE instance, int showState)
{
    char title[32];
    std::snprintf(title, sizeof title, "%s.%d", kInstanceClassName, g_nOwnSlot);
    // The window is visible to the system but has no size, and the tool window style keeps it off
    // the taskbar. Its class and title are what other instances search for.
    const HWND hwnd = CreateWindowExA(WS_EX_TOOLWINDOW, kInstanceClassName, title, WS_POPUP | WS_VISIBLE, 0, 0, 0, 0,
        nullptr, nullptr, instance, nullptr);
    if (hwnd == nullptr)
        return 0;
    g_hInstanceWindow = hwnd;
    ShowWindow(hwnd, showState);
    UpdateWindow(hwnd);
    return 1;
}

LRESULT InstanceWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_DESTROY:
        // Destroying the window does not end the message loop; only WM_APP_QUIT posts the quit
        // message.
        return 0;
    case WM_APP_QUIT:
        PostQuitMessage(0);
        return 0;
    case WM_APP_RETILE:
        if (g_instanceRole == InstanceRole::Converter) {
            // The sender's count replaces the own one even when it is lower.
            g_nWindowCount = static_cast<int>(lParam);
            if (g_pfnRetile != nullptr)
                g_pfnRetile(g_nWindowCount);
        }
        return 0;
    default:
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }
}
