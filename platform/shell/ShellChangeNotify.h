#pragma once
// The shell's change notices for volumes: a window registers for some of
// the four volume events with a message of its own, and from then on hears
// of every volume of the walk (VolumeWalk.h) that appears or goes.
//
// One watcher thread per process, running while anything is registered,
// waits on the mount table (/proc/self/mountinfo) and, through inotify, on
// the declarations file's folder; it never polls. On each change it walks
// the volumes again and compares the roots with the last walk's:
//
//   a removable medium mounted / unmounted     SHCNE_MEDIAINSERTED / SHCNE_MEDIAREMOVED
//   a declaration made / withdrawn (either     SHCNE_DRIVEADD / SHCNE_DRIVEREMOVED
//   form), and "/" should it ever change
//
// Each change is posted to every registration that asked for its event and
// whose entries hold the root (the desktop's list holds everything; a
// folder's list holds that folder, and everything below it when recursive).
// The notice reaches the window's procedure from its thread's message loop,
// in order with that thread's posted messages, as the registered message
// with wParam pointing to two item lists, the volume's root first and a
// null second, and lParam the event. The lists are the layer's: they stay
// valid while the window handles the message and are freed when it returns
// (or when the registration ends first); the window must not free them.

#include "platform/base/WinTypes.h"
#include "platform/shell/FolderBrowser.h"
#include "platform/ui/WindowTypes.h"

constexpr LONG SHCNE_MEDIAINSERTED = 0x00000020;
constexpr LONG SHCNE_MEDIAREMOVED = 0x00000040;
constexpr LONG SHCNE_DRIVEREMOVED = 0x00000080;
constexpr LONG SHCNE_DRIVEADD = 0x00000100;

constexpr int SHCNRF_InterruptLevel = 0x0001;
constexpr int SHCNRF_ShellLevel = 0x0002;
constexpr int SHCNRF_RecursiveInterrupt = 0x1000;
constexpr int SHCNRF_NewDelivery = 0x8000;

struct SHChangeNotifyEntry {
    PCIDLIST_ABSOLUTE pidl { nullptr };
    BOOL fRecursive { FALSE };
};

// The registration's id, or 0 (last error ERROR_INVALID_PARAMETER) for a
// window that is not this process's, no events, no entries, or sources
// without SHCNRF_ShellLevel or SHCNRF_InterruptLevel; SHCNRF_NewDelivery
// is not offered (ERROR_NOT_SUPPORTED). The notices come through the
// calling thread's message loop, which is normally the window's.
ULONG SHChangeNotifyRegister(HWND window, int sources, LONG events, UINT message, int entryCount,
    const SHChangeNotifyEntry* entries);
// Ends the registration: no notice reaches its window afterwards, those
// still on their way included. FALSE for an unknown id.
BOOL SHChangeNotifyDeregister(ULONG id);

// A program's notice that it changed a folder. The file managers here watch
// their folders themselves, so there is nobody to tell: it does nothing.
constexpr LONG SHCNE_UPDATEDIR = 0x00001000;
constexpr UINT SHCNF_PATHA = 0x0001;
inline void SHChangeNotify(LONG, UINT, LPCVOID, LPCVOID) { }
