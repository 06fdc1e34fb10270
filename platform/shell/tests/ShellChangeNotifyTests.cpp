// Change notices of volumes: windows registered here hear of declarations
// another process makes and withdraws, as their events and entries ask.
#include "platform/shell/ShellChangeNotify.h"

#include "platform/base/TextConv.h"
#include "platform/base/WinError.h"
#include "platform/kernel/DeclaredVolumes.h"
#include "platform/kernel/Threads.h"
#include "platform/shell/FolderBrowser.h"
#include "platform/shell/ShellFolders.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Window.h"
#include "platform/ui/WindowClass.h"

#include "platform/testing/ChildProcess.h"
#include "platform/testing/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

// The number lies in the range that starts at WM_APP, which is left to applications, so
// ListenerProc cannot take a system message for a notice.
constexpr UINT kNoticeMessage = WM_APP + 7;
// The widest mask used here. The tests expect only SHCNE_DRIVEADD and SHCNE_DRIVEREMOVED to
// arrive; with the media events also asked for, a notice sent under one of them would show up as a
// wrong event or an extra entry.
constexpr LONG kVolumeEvents = SHCNE_MEDIAINSERTED | SHCNE_MEDIAREMOVED | SHCNE_DRIVEREMOVED | SHCNE_DRIVEADD;

// One notice as the window procedure decoded it. The path is kept as text, so nothing here refers
// to the item lists once the message has been handled.
struct CHeard {
    std::u16string root;
    // True when the second item list of the notice was null, as it is expected to be for an event
    // about one item.
    bool secondNull { false };
    LONG event { 0 };
};
// Filled by ListenerProc and read by the tests, keyed by the window that got the notice. Indexing
// it with a window that heard nothing makes an empty vector, so size() and empty() work for silent
// windows too.
std::map<HWND, std::vector<CHeard>> g_heard;

LRESULT ListenerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == kNoticeMessage) {
        // The notice carries two item lists behind wParam and the event in lParam. This is the
        // form without SHCNRF_NewDelivery, so the lists are read straight from the pointer, with
        // no lock call.
        const auto* lists = reinterpret_cast<const PIDLIST_ABSOLUTE*>(wParam);
        char16_t path[MAX_PATH] {};
        // A list that gives no path fails the test but is still recorded, with the empty path the
        // buffer was set to, so the counts stay right.
        EXPECT_TRUE(SHGetPathFromIDListW(lists[0], path));
        g_heard[window].push_back({ path, lists[1] == nullptr, static_cast<LONG>(lParam) });
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

HWND MakeListener()
{
    // A class name can be registered only once per process, while several listeners are made. The
    // static initialiser runs on the first call and later calls reuse its result.
    static const bool registered = [] {
        WNDCLASSW wc {};
        wc.lpfnWndProc = &ListenerProc;
        wc.lpszClassName = u"NoticeListener";
        return RegisterClassW(&wc) != 0;
    }();
    EXPECT_TRUE(registered);
    return CreateWindowExW(0, u"NoticeListener", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
}

// Handles this thread's messages until `done` holds; false when 20 s pass first.
bool PumpUntil(const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The condition is tested before the deadline, so a notice handled in the last round still
    // counts.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        // With no handles to wait for, this sleeps until input arrives or 200 ms pass. The limit
        // lets the deadline be tested even when no message comes.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 200, QS_ALLINPUT);
        MSG msg;
        // Empties the queue before `done` is asked again, so one round may record several notices.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
    }
    return true;
}

// What is already queued, handled.
void PumpQueued()
{
    MSG msg;
    // Called after PumpUntil to bring in a duplicate or unwanted notice that is already waiting.
    // It does not wait for one that is posted later.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
}

// Each test gets its own folders, declarations file and desktop. Windows and registrations made
// through Listen are noted in the members, so TearDown can undo them even when an assertion ended
// the test early.
class ChangeNotices : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(m_dir.Path() / "cards" / "one");
        std::filesystem::create_directories(m_dir.Path() / "elsewhere");
        // Set before the first registration and before any fork: the child process inherits the
        // variable, so both sides work on the same declarations file.
        setenv("SUITE_VOLUMES", m_dir.Narrow("config/volumes.ini").c_str(), 1);
        setenv("XDG_DESKTOP_DIR", m_dir.Narrow("Desktop").c_str(), 1);
        g_heard.clear();
    }
    void TearDown() override
    {
        // Before the environment changes: the watcher reads it.
        for (ULONG id : m_ids)
            SHChangeNotifyDeregister(id);
        // The windows go after their registrations, so no registration is left naming a destroyed
        // window. An id the test has already given up is simply refused by the loop above, and
        // that result is ignored.
        for (HWND window : m_windows)
            DestroyWindow(window);
        unsetenv("SUITE_VOLUMES");
        unsetenv("XDG_DESKTOP_DIR");
        g_heard.clear();
    }

    // A window registered for `events` on the desktop, or on `folder`.
    ULONG Listen(HWND& window, LONG events, const std::string& folder = {}, bool recursive = true)
    {
        window = MakeListener();
        m_windows.push_back(window);
        PIDLIST_ABSOLUTE list = nullptr;
        // An empty folder name stands for the desktop; any other is taken relative to the
        // temporary folder.
        if (folder.empty())
            EXPECT_EQ(SHGetSpecialFolderLocation(window, CSIDL_DESKTOP, &list), S_OK);
        else
            list = ILCreateFromPathW(m_dir.Wide(folder).c_str());
        SHChangeNotifyEntry entry { list, recursive ? TRUE : FALSE };
        const ULONG id = SHChangeNotifyRegister(window, SHCNRF_ShellLevel, events, kNoticeMessage, 1, &entry);
        // Freed straight after registering, so the registration has to do its work without the
        // caller's list.
        ILFree(list);
        EXPECT_NE(id, 0u);
        m_ids.push_back(id);
        return id;
    }

    // Another process declares the card folder, or withdraws it.
    void OtherProcess(bool declare)
    {
        const std::string folder = m_dir.Narrow("cards/one");
        // The change is made in a forked child, so the notice has to cross from one process to
        // another. The child reports success as 0 and failure as 1.
        const pid_t child = ForkChild([&] {
            std::u16string wide;
            Utf8ToUtf16(folder, wide);
            return (declare ? DeclareVolumeFolder(CString(wide), u"CARD", u"FAT32") : WithdrawVolumeFolder(CString(wide)))
                ? 0
                : 1;
        });
        // Joining first means the change is complete before the caller starts to pump messages.
        ASSERT_EQ(JoinChild(child), 0);
    }

    CTempDir m_dir;
    std::vector<HWND> m_windows;
    std::vector<ULONG> m_ids;
};

TEST_F(ChangeNotices, ARegisteredWindowHearsOnceOfEachDeclarationAndWithdrawal)
{
    HWND window = nullptr, witness = nullptr;
    const ULONG id = Listen(window, kVolumeEvents);
    // The witness asks for the same events. It shows that one change reaches several
    // registrations, and later it tells when a change has gone round.
    Listen(witness, kVolumeEvents);
    const std::u16string root = m_dir.Wide("cards/one");

    // The declarations file and its folder do not exist yet: the watch
    // finds them when they come.
    const struct {
        bool declare;
        LONG event;
    } steps[] = { { true, SHCNE_DRIVEADD }, { false, SHCNE_DRIVEREMOVED } };
    for (const auto& step : steps) {
        // Cleared for each step, so the count of one below belongs to this declaration or
        // withdrawal alone.
        g_heard.clear();
        OtherProcess(step.declare);
        ASSERT_TRUE(PumpUntil([&] { return !g_heard[window].empty() && !g_heard[witness].empty(); })) << step.declare;
        // A second copy already in the queue would raise the count to two and fail the next check.
        PumpQueued();
        ASSERT_EQ(g_heard[window].size(), 1u);
        EXPECT_EQ(g_heard[window][0].root, root);
        EXPECT_EQ(g_heard[window][0].event, step.event);
        EXPECT_TRUE(g_heard[window][0].secondNull);
    }

    // Deregistered, the window hears nothing while the witness does.
    EXPECT_TRUE(SHChangeNotifyDeregister(id));
    // An id is good for one deregistration; the second try is refused.
    EXPECT_FALSE(SHChangeNotifyDeregister(id));
    g_heard.clear();
    OtherProcess(true);
    // Silence cannot be waited for. The witness's notice marks the moment when the other window
    // would have had its own.
    ASSERT_TRUE(PumpUntil([&] { return !g_heard[witness].empty(); }));
    PumpQueued();
    EXPECT_TRUE(g_heard[window].empty());
}

TEST_F(ChangeNotices, OnlyTheEventsAndFoldersRegisteredForAreHeard)
{
    // The witness hears every declaration; the table's windows only what they asked for.
    HWND witness = nullptr;
    Listen(witness, SHCNE_DRIVEADD);
    // The declared root is cards/one. A watch on "cards" hears of it only when recursive, because
    // the root lies one level below; a watch on "cards/one" hears without recursion, because the
    // root is the watched folder itself. The desktop hears it although the root is not inside the
    // desktop's directory, since the desktop is the top of the shell's namespace.
    const struct {
        const char* name;
        LONG events;
        std::string folder;
        bool recursive;
        bool hears;
    } cases[] = {
        { "the desktop, the event", SHCNE_DRIVEADD, "", true, true },
        { "the desktop, other events", SHCNE_MEDIAINSERTED | SHCNE_DRIVEREMOVED, "", true, false },
        { "the parent folder, recursive", kVolumeEvents, "cards", true, true },
        { "the parent folder alone", kVolumeEvents, "cards", false, false },
        { "the root itself", kVolumeEvents, "cards/one", false, true },
        { "another folder", kVolumeEvents, "elsewhere", true, false },
    };
    std::vector<HWND> windows;
    for (const auto& c : cases) {
        HWND window = nullptr;
        Listen(window, c.events, c.folder, c.recursive);
        windows.push_back(window);
    }
    // One declaration serves all the rows, so every window has to be registered before it.
    OtherProcess(true);
    ASSERT_TRUE(PumpUntil([&] { return !g_heard[witness].empty(); }));
    PumpQueued();
    // The windows were added in the order of the table, so one index fits both.
    for (size_t i = 0; i < windows.size(); ++i)
        EXPECT_EQ(g_heard[windows[i]].size(), cases[i].hears ? 1u : 0u) << cases[i].name;
}

TEST_F(ChangeNotices, RegistrationsThatCannotBeServedAreRefused)
{
    const HWND window = MakeListener();
    m_windows.push_back(window);
    PIDLIST_ABSOLUTE desktop = nullptr;
    ASSERT_EQ(SHGetSpecialFolderLocation(window, CSIDL_DESKTOP, &desktop), S_OK);
    char16_t path[MAX_PATH] {};
    ASSERT_TRUE(SHGetPathFromIDListW(desktop, path));
    EXPECT_EQ(std::u16string(path), m_dir.Wide("Desktop"));
    // Starts as a non-null value, so the check below proves that a failed call sets the result to
    // null.
    PIDLIST_ABSOLUTE other = reinterpret_cast<PIDLIST_ABSOLUTE>(1);
    EXPECT_EQ(SHGetSpecialFolderLocation(window, CSIDL_PERSONAL, &other), E_INVALIDARG);
    EXPECT_EQ(other, nullptr);

    const SHChangeNotifyEntry entry { desktop, TRUE };
    const SHChangeNotifyEntry none { nullptr, TRUE };
    // Each row spoils one argument of a registration that would otherwise be valid, so the error
    // belongs to that argument. A delivery form that is not offered gives its own code, apart from
    // the one for bad arguments.
    const struct {
        const char* name;
        HWND window;
        int sources;
        LONG events;
        int count;
        const SHChangeNotifyEntry* entries;
        DWORD error;
    } cases[] = {
        { "new delivery", window, SHCNRF_ShellLevel | SHCNRF_NewDelivery, kVolumeEvents, 1, &entry, ERROR_NOT_SUPPORTED },
        { "no source", window, 0, kVolumeEvents, 1, &entry, ERROR_INVALID_PARAMETER },
        { "no events", window, SHCNRF_ShellLevel, 0, 1, &entry, ERROR_INVALID_PARAMETER },
        { "no entries", window, SHCNRF_ShellLevel, kVolumeEvents, 0, &entry, ERROR_INVALID_PARAMETER },
        { "a null list", window, SHCNRF_ShellLevel, kVolumeEvents, 1, &none, ERROR_INVALID_PARAMETER },
        { "no window", nullptr, SHCNRF_ShellLevel, kVolumeEvents, 1, &entry, ERROR_INVALID_PARAMETER },
    };
    for (const auto& c : cases) {
        // Cleared so that the error left by the previous row cannot satisfy this one.
        SetLastError(0);
        EXPECT_EQ(SHChangeNotifyRegister(c.window, c.sources, c.events, kNoticeMessage, c.count, c.entries), 0u) << c.name;
        EXPECT_EQ(GetLastError(), c.error) << c.name;
    }
    ILFree(desktop);
    // No registration succeeded in this test, so the number is not one it was given.
    EXPECT_FALSE(SHChangeNotifyDeregister(12345));
}

} // namespace
