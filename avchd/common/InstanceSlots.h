#pragma once
// The CPU budget the converters and previewers share across processes: the
// global lock "TRANDEL" (a named mutex), the table of per-slot core counts
// "TRANDEL_mapping" (SlotTable) and one hidden instance window per running
// instance, class "TRANDEL", titled "TRANDEL.<slot>". A slot is taken
// exactly while its window exists (docs/avchd-common.md).
//
// The tools keep this state in process globals; every call here runs on
// the program's one thread.

#include "platform/base/WinTypes.h"
#include "platform/ui/WindowTypes.h"

constexpr UINT WM_APP_CLOSEPROGRESS = WM_APP + 1; // a converter's own progress or preparation dialog
constexpr UINT WM_APP_QUIT = WM_APP + 2;          // the own instance window, at the end of the run
constexpr UINT WM_APP_RETILE = WM_APP + 3;        // other instance windows; lParam the sender's window count

constexpr int kMaxInstanceSlots = 16;
inline constexpr char kInstanceLockName[] = "TRANDEL";
inline constexpr char kSlotTableName[] = "TRANDEL_mapping";
inline constexpr char kInstanceClassName[] = "TRANDEL";

// Entry n: the cores the instance holding slot n uses, 0 when none does.
struct SlotTable {
    LONG entries[kMaxInstanceSlots];
};
static_assert(sizeof(SlotTable) == 64);

enum class InstanceRole { Converter, Previewer };

// Inputs, set by the program from its settings before the claim: NumOfCPU,
// LimOfCPU and the per-instance limit (LimOfConvCore or LimOfPrevCore).
// 0 means the default; a value below 0 counts as 0.
extern int g_nNumOfCPU;
extern int g_nLimOfCPU;
extern int g_nLimOfCore;
extern InstanceRole g_instanceRole;
// The program's icon for the instance window class (none: no icon).
extern HICON g_hProgramIcon;

// The budget, from the last claim and the own slot.
extern int g_nTotalCores;  // T
extern int g_nSlotCount;   // S
extern int g_nCoreLimit;   // L
extern int g_nFreeSlots;
extern int g_nFreeCores;   // F
extern int g_nOwnSlot;     // -1: none
extern int g_nWindowCount; // C: one more than the highest slot found taken or chosen
extern int g_nOwnCores;    // K
extern HWND g_hSlotWindows[kMaxInstanceSlots];
extern HWND g_hInstanceWindow;

extern HANDLE g_hInstanceLock;
extern HANDLE g_hSlotMapping;
extern SlotTable* g_pSlotTable;

// What the converter does on WM_APP_RETILE (re-place its progress dialog
// for the window count) and when its cores grew (retitle the dialog); null:
// nothing.
extern void (*g_pfnRetile)(int windowCount);
extern void (*g_pfnCoresChanged)(int cores);

// The globals as a program starts: K = 1, L = 6, no slot, nothing open.
void ResetInstanceSlots();

// The lock, made not owned; FALSE when it cannot be made.
BOOL CreateInstanceLock();
// Waits for the lock; TRUE when the wait's result counts as owning it (an
// abandoned lock is taken over).
BOOL TakeInstanceLock(DWORD milliseconds);
void ReleaseInstanceLock();

// Opens SlotTable, or makes it zero-filled; with the lock held.
BOOL OpenSlotTable();
void CloseSlotTable();
void CloseInstanceLock();

// 1 when a slot and at least one core are free, else 0; lock held. Sets
// T, S, L, the free slots and cores F, the own slot, C and the handle
// table; writes nothing to SlotTable.
int ClaimInstanceSlot();
// T minus the cores of the live slots (entries 0..S-1 whose window exists);
// may be 0 or negative. Lock held.
int UnusedCores();

// Seeds the back-off's generator from a fresh GUID.
void SeedInstanceBackOff();
// Claims, and while that fails, releases the lock, sleeps 2 to 6 s and
// tries the lock again. TRUE with the lock held and a slot claimed; FALSE
// when the lock cannot be waited for (the run ends).
BOOL WaitForInstanceSlot();
// With the claim's lock held and K decided: the class and the window, the
// own table entry, the lock released; a converter posts WM_APP_RETILE to
// the windows the claim found. FALSE (the lock still held, the table
// untouched) when the class or the window cannot be made.
BOOL TakeInstanceSlot(HINSTANCE instance, int showState);
// After a finished file: takes over cores others gave back, up to L. TRUE
// when K grew. Skipped when the lock stays busy for 1000 ms.
BOOL RebalanceInstanceCores();
// After the file loop: the lock (kept for the program's clean-up) and the
// own entry set to 0.
void GiveBackInstanceCores();

ATOM RegisterInstanceClass(HINSTANCE instance);
// The own instance window, titled for the own slot; 1 on success.
int CreateInstanceWindow(HINSTANCE instance, int showState);
LRESULT InstanceWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
