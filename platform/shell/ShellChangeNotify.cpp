/*
 * Tells registered windows when volumes appear or go. Registrations live in one process-wide
 * watcher under its mutex; the first one starts a background thread, and removing the last stops
 * and joins it. That thread sleeps in poll, compares a fresh walk of the volumes with the previous
 * one, stores a notice in each registration concerned and posts its serial number to that
 * registration's courier, a hidden window on the registering thread. The courier looks the notice
 * up again under the mutex and sends it to the target window, so a notice whose registration has
 * ended is simply not found.
 */
#include "platform/shell/ShellChangeNotify.h"

#include "platform/base/TextConv.h"
#include "platform/base/WinError.h"
#include "platform/kernel/DeclaredVolumes.h"
#include "platform/kernel/Threads.h"
#include "platform/kernel/VolumeWalk.h"
#include "platform/shell/ItemList.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Window.h"
#include "platform/ui/WindowClass.h"

#include <cerrno>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr LPCWSTR kCourierClass = u"ShellChangeCourier";
// To the courier: wParam the registration, lParam the notice.
constexpr UINT kDeliverNotice = WM_USER + 1;

struct CScope {
    CString path;
    bool recursive { false };
    bool everything { false };
};

// The first list pointer refers to the root inside the same object, so a notice must stay at one
// address. It is therefore kept on the heap and only its owning pointer is moved.
struct CNotice {
    ITEMIDLIST root;
    PIDLIST_ABSOLUTE lists[2] { nullptr, nullptr };
    LONG event { 0 };
};

struct CRegistration {
    HWND window { nullptr };
    HWND courier { nullptr };
    UINT message { 0 };
    LONG events { 0 };
    std::vector<CScope> scopes;
    // Notices posted but not yet delivered, by serial number. The posted message carries only the
    // number, so erasing the registration frees them without leaving a dangling pointer in a
    // message queue.
    std::map<LPARAM, std::unique_ptr<CNotice>> pending;
};

// The character after the folder's name must be a slash: "/media" holds "/media/usb", whose
// character 6 is one, but not "/media2". The root folder is handled apart because its own name
// already ends in the slash.
bool IsBelow(const CString& root, const CString& folder)
{
    if (folder == u"/")
        return root.GetLength() > 1 && root[0] == u'/';
    return root.GetLength() > folder.GetLength() && root.Left(folder.GetLength()) == folder
        && root[folder.GetLength()] == u'/';
}

bool Holds(const CScope& scope, const CString& root)
{
    if (scope.everything)
        return true;
    return root == scope.path || (scope.recursive && IsBelow(root, scope.path));
}

// The deepest folder that exists on the way to the declarations file, and
// the name in it that leads there (the file's own name in its folder).
struct CWatchTarget {
    std::string folder;
    std::string name;
};

class CChangeWatcher {
public:
    static CChangeWatcher& Instance()
    {
        // Never destroyed: the thread is gone once nothing is registered.
        static CChangeWatcher& watcher = *new CChangeWatcher;
        return watcher;
    }

    ULONG Register(std::unique_ptr<CRegistration> registration);
    bool Deregister(ULONG id);
    // On the courier's thread: hands the notice to its window, then frees it.
    void Deliver(ULONG id, LPARAM serial);

private:
    using CRoots = std::map<CString, CVolumeKind>;
    // The watcher thread's loop; `known` is the walk it compares with.
    void Run(int stopFd, CRoots known);
    void Rearm(int inotifyFd, int& watch, CWatchTarget& watched);
    void Compare(CRoots& known);

    // Guards the registrations, both counters, the thread object and the stop descriptor. It is
    // not held while joining the thread or while posting or sending messages.
    std::mutex m_mutex;
    std::map<ULONG, std::unique_ptr<CRegistration>> m_registrations;
    // Starts at 1 because an id of 0 tells the caller that registering failed.
    ULONG m_nextId { 1 };
    LPARAM m_nextSerial { 1 };
    std::thread m_thread;
    int m_stopFd { -1 };
};

LRESULT CourierProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == kDeliverNotice) {
        CChangeWatcher::Instance().Deliver(static_cast<ULONG>(wParam), lParam);
        return 0;
    }
    // The default handling of WM_CLOSE destroys the window, which is what CloseCourier relies on
    // when it is called from another thread.
    return DefWindowProcW(window, message, wParam, lParam);
}

HWND CreateCourier()
{
    // The class is registered once per process, on first use, and the outcome is remembered for
    // later calls.
    static const bool registered = [] {
        WNDCLASSW wc {};
        wc.lpfnWndProc = &CourierProc;
        wc.lpszClassName = kCourierClass;
        return RegisterClassW(&wc) != 0;
    }();
    if (!registered)
        return nullptr;
    // A message-only window belongs to the thread that creates it, so its messages are handled in
    // that thread's loop.
    return CreateWindowExW(0, kCourierClass, u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
}

void CloseCourier(HWND courier)
{
    if (courier == nullptr)
        return;
    // Only its own thread may destroy it; anywhere else it closes itself.
    if (GetWindowThreadProcessId(courier, nullptr) == GetCurrentThreadId())
        DestroyWindow(courier);
    else
        PostMessageW(courier, WM_CLOSE, 0, 0);
}

std::map<CString, CVolumeKind> CurrentRoots()
{
    std::map<CString, CVolumeKind> roots;
    for (const CWalkVolume& volume : GetVolumeWalk())
        roots.emplace(volume.root, volume.kind);
    return roots;
}

// Reads the mount table to its end, which is what lets poll report the
// next change.
void DrainMountTable(int fd)
{
    char buffer[4096];
    // The previous read left the offset at the end, so the table has to be rewound before it can
    // be read again.
    lseek(fd, 0, SEEK_SET);
    while (read(fd, buffer, sizeof buffer) > 0) {
    }
}

// The watch for the declarations file as it stands now.
CWatchTarget WatchTarget()
{
    std::string file;
    if (!Utf16ToUtf8(DeclaredVolumesFile().View(), file) || file.empty() || file[0] != '/')
        return {};
    CWatchTarget target { file.substr(0, file.find_last_of('/')), file.substr(file.find_last_of('/') + 1) };
    struct stat st {};
    // Climbs until a folder exists, keeping the last missing part as the name. For "/a/b/c" with
    // only "/a" present, it starts with folder "/a/b" and name "c" and ends with folder "/a" and
    // name "b", so the creation of "b" will be noticed.
    while (!target.folder.empty() && (stat(target.folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) {
        const size_t slash = target.folder.find_last_of('/');
        target.name.assign(target.folder, slash + 1);
        target.folder.resize(slash);
    }
    // An empty folder here means that the climb, or a file directly under the root, left nothing
    // before the first slash.
    if (target.folder.empty())
        target.folder = "/";
    return target;
}

// Reads every waiting event; true when one concerns the watched name or
// the folder itself. The folder's other files (the registry store shares
// the configuration folder) change nothing.
bool ReadWatchEvents(int fd, const std::string& name)
{
    bool concerned = false;
    alignas(inotify_event) char buffer[4096];
    ssize_t got = 0;
    // The descriptor is non-blocking, so read fails once the queue is empty and the loop ends
    // instead of hanging the watcher thread.
    while ((got = read(fd, buffer, sizeof buffer)) > 0) {
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // An event without a name concerns the watched folder itself. The name is padded with
            // null characters, so it is compared as a C string and not by its len.
            concerned = concerned || event->len == 0 || name == event->name;
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    return concerned;
}

ULONG CChangeWatcher::Register(std::unique_ptr<CRegistration> registration)
{
    std::lock_guard lock(m_mutex);
    if (m_registrations.empty()) {
        m_stopFd = eventfd(0, EFD_CLOEXEC);
        if (m_stopFd < 0) {
            SetLastError(Win32ErrorFromErrno(errno));
            return 0;
        }
        // The walk as it stands when the first window registers, so that
        // what changes from here on is heard.
        m_thread = std::thread([this, fd = m_stopFd, known = CurrentRoots()] { Run(fd, known); });
    }
    const ULONG id = m_nextId++;
    m_registrations.emplace(id, std::move(registration));
    return id;
}

bool CChangeWatcher::Deregister(ULONG id)
{
    // These outlive the locked block below, so the join, the closing of the courier and the
    // freeing of pending notices all happen with the mutex released.
    std::unique_ptr<CRegistration> gone;
    std::thread thread;
    int stopFd = -1;
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_registrations.find(id);
        if (found == m_registrations.end())
            return false;
        gone = std::move(found->second);
        m_registrations.erase(found);
        if (m_registrations.empty()) {
            // The thread and its descriptor are taken out together, so a Register running
            // meanwhile finds the watcher empty and starts a new pair of its own.
            thread = std::move(m_thread);
            stopFd = std::exchange(m_stopFd, -1);
        }
    }
    if (thread.joinable()) {
        const uint64_t one = 1;
        (void)!write(stopFd, &one, sizeof one);
        // Joining under the mutex could deadlock, since Compare takes it on that thread. The
        // descriptor is closed only after the join, because Run may still be polling it.
        thread.join();
        close(stopFd);
    }
    CloseCourier(gone->courier);
    return true;
}

void CChangeWatcher::Deliver(ULONG id, LPARAM serial)
{
    std::unique_ptr<CNotice> notice;
    HWND window = nullptr;
    UINT message = 0;
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_registrations.find(id);
        if (found == m_registrations.end())
            return;
        const auto pending = found->second->pending.find(serial);
        if (pending == found->second->pending.end())
            return;
        // Taking the notice out makes this call its sole owner, so the lists stay valid even if
        // the window's procedure ends the registration while handling the message.
        notice = std::move(pending->second);
        found->second->pending.erase(pending);
        window = found->second->window;
        message = found->second->message;
    }
    if (IsWindow(window))
        SendMessageW(window, message, reinterpret_cast<WPARAM>(notice->lists), notice->event);
}

void CChangeWatcher::Compare(CRoots& known)
{
    const CRoots now = CurrentRoots();
    struct Change {
        CString root;
        LONG event;
    };
    std::vector<Change> changes;
    for (const auto& [root, kind] : now) {
        if (!known.contains(root))
            changes.push_back({ root, kind == CVolumeKind::RemovableMedium ? SHCNE_MEDIAINSERTED : SHCNE_DRIVEADD });
    }
    // The kind comes from the earlier walk, as a volume that has gone is no longer in the new one.
    // Only roots are compared, so a volume that changes kind under the same root gives no notice.
    for (const auto& [root, kind] : known) {
        if (!now.contains(root))
            changes.push_back({ root, kind == CVolumeKind::RemovableMedium ? SHCNE_MEDIAREMOVED : SHCNE_DRIVEREMOVED });
    }
    known = now;

    std::vector<std::pair<HWND, std::pair<ULONG, LPARAM>>> posts;
    {
        std::lock_guard lock(m_mutex);
        for (const Change& change : changes) {
            for (auto& [id, registration] : m_registrations) {
                bool held = false;
                // Several matching entries still give one notice: a recursive "/media" and a plain
                // "/media/usb" both hold "/media/usb", but the registration hears of it once.
                for (const CScope& scope : registration->scopes)
                    held = held || Holds(scope, change.root);
                if ((registration->events & change.event) == 0 || !held)
                    continue;
                auto notice = std::make_unique<CNotice>();
                notice->root.path = change.root;
                notice->lists[0] = &notice->root;
                notice->event = change.event;
                const LPARAM serial = m_nextSerial++;
                registration->pending.emplace(serial, std::move(notice));
                posts.push_back({ registration->courier, { id, serial } });
            }
        }
    }
    // Posted after the mutex is released. If a registration ends in between, Deliver does not find
    // its id and drops the message.
    for (const auto& [courier, notice] : posts)
        PostMessageW(courier, kDeliverNotice, notice.first, notice.second);
}

void CChangeWatcher::Rearm(int inotifyFd, int& watch, CWatchTarget& watched)
{
    CWatchTarget target = WatchTarget();
    // The existing watch already covers this folder. On the first call both folders are empty if
    // there is no usable path, and the watch stays at -1.
    if (target.folder == watched.folder) {
        watched.name = target.name;
        return;
    }
    if (watch >= 0)
        inotify_rm_watch(inotifyFd, watch);
    watched = std::move(target);
    watch = watched.folder.empty() ? -1
                                   : inotify_add_watch(inotifyFd, watched.folder.c_str(),
                                         IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM | IN_CLOSE_WRITE
                                             | IN_DELETE_SELF | IN_MOVE_SELF | IN_ATTRIB);
}

void CChangeWatcher::Run(int stopFd, CRoots known)
{
    const int mounts = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    const int inotifyFd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    // Draining the table and setting the watch come before the first Compare, so a later change
    // wakes poll and an earlier one shows up in that walk.
    if (mounts >= 0)
        DrainMountTable(mounts);
    int watch = -1;
    CWatchTarget watched;
    if (inotifyFd >= 0)
        Rearm(inotifyFd, watch, watched);
    // Changes between the registration's walk and the watches.
    Compare(known);
    for (;;) {
        // A descriptor that could not be opened is -1, which poll skips, so the other sources keep
        // working. A changed mount table is signalled as priority data, not as ordinary input.
        pollfd fds[3] = { { stopFd, POLLIN, 0 }, { mounts, POLLPRI, 0 }, { inotifyFd, POLLIN, 0 } };
        if (poll(fds, 3, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[0].revents != 0)
            break;
        bool changed = false;
        if (fds[1].revents != 0) {
            DrainMountTable(mounts);
            changed = true;
        }
        if (fds[2].revents != 0 && ReadWatchEvents(inotifyFd, watched.name)) {
            // The watch moves before the volumes are walked again, as the event may mean that a
            // deeper folder now exists or that the watched one has gone.
            Rearm(inotifyFd, watch, watched);
            changed = true;
        }
        if (changed)
            Compare(known);
    }
    if (inotifyFd >= 0)
        close(inotifyFd);
    if (mounts >= 0)
        close(mounts);
}

} // namespace

ULONG SHChangeNotifyRegister(HWND window, int sources, LONG events, UINT message, int entryCount,
    const SHChangeNotifyEntry* entries)
{
    DWORD process = 0;
    if ((sources & SHCNRF_NewDelivery) != 0) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return 0;
    }
    // The comma expression fills in the owning process before comparing it with this one.
    if (!IsWindow(window) || (GetWindowThreadProcessId(window, &process), process != static_cast<DWORD>(getpid()))
        || events == 0 || entryCount <= 0 || entries == nullptr
        || (sources & (SHCNRF_ShellLevel | SHCNRF_InterruptLevel)) == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    auto registration = std::make_unique<CRegistration>();
    registration->window = window;
    registration->message = message;
    registration->events = events;
    for (int i = 0; i < entryCount; ++i) {
        if (entries[i].pidl == nullptr) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        registration->scopes.push_back(
            { entries[i].pidl->path, entries[i].fRecursive != FALSE, entries[i].pidl->desktop });
    }
    // Created on the calling thread, which fixes where notices are delivered, and only after the
    // arguments have passed, so a refused call leaves no window behind.
    registration->courier = CreateCourier();
    if (registration->courier == nullptr)
        return 0;
    // The handle is kept apart because the registration is moved away in the next call, and
    // destroying a registration does not close its courier.
    const HWND courier = registration->courier;
    const ULONG id = CChangeWatcher::Instance().Register(std::move(registration));
    if (id == 0)
        CloseCourier(courier);
    return id;
}

BOOL SHChangeNotifyDeregister(ULONG id)
{
    return CChangeWatcher::Instance().Deregister(id) ? TRUE : FALSE;
}
