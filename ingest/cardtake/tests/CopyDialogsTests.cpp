// The copy worker's progress and finish dialogs, headless, with the worker
// copying clips of the card peer's cards: what they show for the worker's
// messages, what their buttons do to it, the waiting list's rows and
// references, the finish dialog's list and timer, placement and painting.
#include "ingest/framework/CopyCommand.h"
#include "ingest/framework/CopyDialogs.h"

#include "ingest/cardtake/tests/CopyCardFixture.h"
#include "ingest/cardtake/tests/PumpMessages.h"
#include "ingest/framework/tests/TestText.h"

#include "platform/com/ComRuntime.h"
#include "platform/gdi/DeviceContext.h"
#include "platform/kernel/Events.h"
#include "platform/kernel/Handles.h"
#include "platform/kernel/Modules.h"
#include "platform/kernel/Waits.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/ImageList.h"
#include "platform/ui/ListView.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Progress.h"
#include "platform/ui/SystemParameters.h"
#include "platform/ui/Window.h"
#include "platform/ui/WindowClass.h"
#include "platform/ui/Windows.h"
#include "platform/ui/tests/WindowPixels.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

// Runs a live copy worker with its progress and finish dialogs on the test's own thread and judges
// them from outside, by window text, styles, pixels, reference counts and command states. For each
// test the fixture writes a card of four clips, makes an owner window, starts the worker and
// fetches both dialogs. Tests queue commands, pump messages until a condition holds, then read the
// controls. Two things are shared: the gate event, which keeps a gated command inside its first
// read, and the message list, which the owner window fills through a global pointer. The owner
// window must exist before the worker starts, and the gate must be open before it shuts down.
std::span<const CEmbeddedScript> CardtakeResourceScripts();

namespace fs = std::filesystem;
using namespace copytest;

namespace {

using Clock = std::chrono::steady_clock;
// Upper limit in milliseconds for pumped waits and for the gate, so a condition that never comes
// ends as a failed check after 30 seconds instead of a hang.
constexpr int kBoundMs = 30000;
constexpr std::size_t kKiB = 1024;

// Points at the running test's m_messages, because OwnerProc is a plain function with no way to
// the fixture. It is null outside SetUp and TearDown, hence the checks there.
std::vector<std::string>* g_messages = nullptr;

// Turns two of the worker's notices into words that Count() can tally: one when the queue runs
// empty, one per finished status. Both still go on to the default procedure.
LRESULT OwnerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (g_messages != nullptr && message == WM_COPY_QUEUE_EMPTY)
        g_messages->push_back("empty");
    if (g_messages != nullptr && message == WM_COPY_STATUS && wParam == COPY_STATUS_FINISHED)
        g_messages->push_back("finished");
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Stands in for the program's main window towards the worker. It reports the register as idle at
// every call and drops register items, so the tests see copying alone.
class COwner : public ICopyWorkerOwner {
public:
    HWND GetCopyWindow() const override { return window; }
    bool IsRegisterIdle() const override { return true; }
    void QueueRegisterItem(PTypedRefObject<CRegQueueItem>) override { }
    // Filled in by SetUp before m_worker.Start is given this owner.
    HWND window { nullptr };
};

// Holds its first block until the gate opens, so the command stays the
// running one as long as a test needs it.
class CGatedCopyCommand : public CCopyCommand {
public:
    // The gate is borrowed: the fixture creates it and closes it after the worker's shutdown, so
    // the command must not close it.
    CGatedCopyCommand(PTypedRefObject<CIngestItem> item, CString root, HANDLE gate)
        : CCopyCommand(std::move(item), std::move(root)), m_gate(gate)
    {
    }

protected:
    HRESULT ReadBlock(FileLib::CFileIO& file, BYTE* buffer, DWORD* read) override
    {
        // The wait's result is ignored, so a gate left closed delays each block by at most
        // kBoundMs and then the read goes on. Once the gate is open, later blocks pass straight
        // through.
        WaitForSingleObject(m_gate, kBoundMs);
        return CCopyCommand::ReadBlock(file, buffer, read);
    }

private:
    HANDLE m_gate;
};

// Fails its first read.
class CBrokenCopyCommand : public CCopyCommand {
public:
    using CCopyCommand::CCopyCommand;

protected:
    // Touches neither the buffer nor the count; the error alone has to bring the command to
    // kFailed, which the finish dialog test checks.
    HRESULT ReadBlock(FileLib::CFileIO&, BYTE*, DWORD*) override { return E_FAIL; }
};

using Command = CCopyWorker::Command;

std::string Text(HWND window)
{
    // Holds 511 characters and the terminator; longer text comes back cut.
    WCHAR text[512] {};
    GetWindowTextW(window, text, 512);
    return Narrow(CString(text));
}

RECT WindowRect(HWND window)
{
    RECT r {};
    GetWindowRect(window, &r);
    return r;
}

class CopyDialogsTest : public testing::Test {
protected:
    // One media folder serves the whole suite, while the card and the destination lie in m_dir and
    // are new for each test.
    static void SetUpTestSuite() { s_media = std::make_unique<CTempDir>(); }
    static void TearDownTestSuite() { s_media.reset(); }

    void SetUp() override
    {
        std::string error;
        // Must come before the worker starts, since its dialogs already exist when Start returns.
        ASSERT_TRUE(RegisterProgramResources(CardtakeResourceScripts(), error)) << error;
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
        g_messages = &m_messages;
        WNDCLASSEXW wc {};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &OwnerProc;
        wc.lpszClassName = u"Suite.CopyDialogsOwner";
        // Registered anew for each test, so TearDown has to unregister it; a class name still in
        // use would make this assertion fail in the next test.
        ASSERT_NE(RegisterClassExW(&wc), 0);
        m_owner.window = CreateWindowExW(0, u"Suite.CopyDialogsOwner", u"owner", WS_POPUP, 0, 0, 10, 10, nullptr,
            nullptr, nullptr, nullptr);
        ASSERT_NE(m_owner.window, nullptr);
        // Manual reset and closed at first: a single SetEvent frees every block of every gated
        // command, and nothing closes the gate again within a test.
        m_gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        ASSERT_TRUE(m_worker.Start(&m_owner));
        ASSERT_NE(m_worker.Controler(), nullptr);
        ASSERT_NE(m_worker.FinishDialog(), nullptr);
        // The raw handles are kept beside the worker's pointers because TearDown asks IsWindow
        // about them after the dialog objects are gone.
        m_controler = m_worker.Controler()->GetSafeHwnd();
        m_finish = m_worker.FinishDialog()->GetSafeHwnd();
        // Four clips of one video and one audio file each. Clip 1 totals 4 KiB, clips 2 and 3 have
        // 3 KiB each and clip 4 has 2 KiB.
        Load({ { 1, { 3 * kKiB }, kKiB }, { 2, { 2 * kKiB }, kKiB }, { 3, { 2 * kKiB }, kKiB }, { 4, { kKiB }, kKiB } });
    }
    void TearDown() override
    {
        // Opening the gate and resuming come before Shutdown, so that a command held in its read,
        // or a paused worker, can come to an end. A test that has already shut the worker down
        // runs through these calls a second time.
        SetEvent(m_gate);
        m_worker.Resume();
        m_worker.Shutdown();
        EXPECT_EQ(m_worker.Controler(), nullptr);
        EXPECT_EQ(m_worker.FinishDialog(), nullptr);
        EXPECT_FALSE(IsWindow(m_controler));
        EXPECT_FALSE(IsWindow(m_finish));
        // The show time is static and would carry over into the next test; the ten-second test
        // relies on finding the default.
        CCopyFinishDlg::SetShowMilliseconds(CCopyFinishDlg::kDefaultShowMs);
        // Closed after Shutdown, because a gated command may be waiting on this handle until then.
        CloseHandle(m_gate);
        DestroyWindow(m_owner.window);
        UnregisterClassW(u"Suite.CopyDialogsOwner", nullptr);
        // Cleared after the window is destroyed, as OwnerProc still receives messages during
        // DestroyWindow.
        g_messages = nullptr;
        CoUninitialize();
    }

    void Load(const std::vector<CClipSizes>& clips)
    {
        WriteSizedCard(Card(), s_media->Path(), clips, false);
        ASSERT_TRUE(SUCCEEDED(m_manager.Load(Wide(Card().string()))));
    }
    fs::path Card() const { return m_dir.Path() / "card"; }
    CString Root() const { return Wide((m_dir.Path() / "dest").string()); }
    // The index counts from zero: Clip(0) is the card's "Clip 1". RowFor below takes the clip's
    // number instead, so CopyOf(1) shows up as RowFor(2).
    PTypedRefObject<CIngestItem> Clip(int index) const { return m_manager.GetFolder(1)->GetItem(index); }
    Command CopyOf(int index) const { return Command(new CCopyCommand(Clip(index), Root())); }
    Command GatedCopyOf(int index) const { return Command(new CGatedCopyCommand(Clip(index), Root(), m_gate)); }

    // Handles every message, through the dialogs' own keys, until `done`.
    bool PumpUntil(const std::function<bool()>& done, int milliseconds = kBoundMs)
    {
        // Each message is offered to the progress dialog first and to the finish dialog if the
        // first declines it. Without this step a posted Escape would reach the focused control as
        // an ordinary key and close nothing.
        return PumpMessagesUntil(done, milliseconds,
            [&](MSG& msg) { return IsDialogMessageW(m_controler, &msg) || IsDialogMessageW(m_finish, &msg); });
    }
    int Count(const std::string& word) const
    {
        return static_cast<int>(std::count(m_messages.begin(), m_messages.end(), word));
    }
    // Runs the commands to the end of the queue.
    void Drain(const std::vector<Command>& commands)
    {
        // The tally is taken before queueing and the wait asks for more than that, so a test can
        // drain several times: with one "empty" already recorded, it waits for the second.
        const int drained = Count("empty");
        for (const Command& command : commands)
            m_worker.Enqueue(command);
        ASSERT_TRUE(PumpUntil([&] { return Count("empty") > drained; }));
    }

    HWND Item(HWND dialog, int id) const { return GetDlgItem(dialog, id); }
    std::string Status() const { return Text(Item(m_controler, IDC_COPY_STATUS)); }
    std::string Percent() const { return Text(Item(m_controler, IDC_COPY_PERCENT)); }
    int BarPosition() const { return static_cast<int>(SendMessageW(Item(m_controler, IDC_COPY_PROGRESS), PBM_GETPOS, 0, 0)); }
    // Reads the control's own style bit. IsWindowVisible would also ask about the parent, and the
    // progress dialog is hidden in most of these checks.
    bool Shown(int id) const { return (GetWindowLongW(Item(m_controler, id), GWL_STYLE) & WS_VISIBLE) != 0; }
    // Sent, not posted, so the button's handler has run by the time this returns. Text that
    // follows from the worker's messages still needs pumping.
    void Click(HWND dialog, int id) { SendMessageW(Item(dialog, id), BM_CLICK, 0, 0); }
    bool WaitStatus(const std::string& text)
    {
        return PumpUntil([&] { return Status() == text; });
    }
    // The waiting list is rebuilt when its timer fires; the test fires it.
    void RebuildWaitingList() { SendMessageW(m_controler, WM_TIMER, kWaitingListTimer, 0); }
    HWND Waiting() const { return Item(m_controler, IDC_COPY_WAITING); }
    // Reads one column of every row through list view messages, top to bottom, so the result also
    // fixes the order of the rows.
    std::vector<std::string> Rows(HWND list, int column = 0) const
    {
        std::vector<std::string> rows;
        const auto count = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
        for (int i = 0; i < count; ++i) {
            WCHAR text[512] {};
            LVITEMW item;
            item.iSubItem = column;
            item.pszText = text;
            item.cchTextMax = 512;
            SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
            rows.push_back(Narrow(CString(text)));
        }
        return rows;
    }
    std::string RowFor(int clip) const { return "Clip " + std::to_string(clip) + " -> " + Narrow(Root()); }
    std::string FinishCount() const { return Text(Item(m_finish, IDC_FINISH_COUNT)); }

    // Expects the dialog's lower right corner on that of the work area. The minimum sizes keep a
    // collapsed window at the same point from passing.
    static void ExpectAtWorkAreaCorner(HWND dialog)
    {
        RECT work {};
        ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
        const RECT r = WindowRect(dialog);
        EXPECT_EQ(r.right, work.right);
        EXPECT_EQ(r.bottom, work.bottom);
        EXPECT_GT(r.right - r.left, 100);
        EXPECT_GT(r.bottom - r.top, 50);
    }

    static std::unique_ptr<CTempDir> s_media;
    CTempDir m_dir;
    CGFFileManager m_manager;
    std::vector<std::string> m_messages;
    COwner m_owner;
    HANDLE m_gate { nullptr };
    // Declared after the owner and the gate, so it is destroyed before them; both are used by the
    // worker or its commands.
    CCopyWorker m_worker;
    HWND m_controler { nullptr };
    HWND m_finish { nullptr };
};

std::unique_ptr<CTempDir> CopyDialogsTest::s_media;

// The space at the end belongs to the text; WaitStatus compares the whole string.
const std::string kIdle = "Copy is not being done now. ";
const std::string kPaused = "Now Paused.";

// Accepts "Now copying Clip 1(" followed by something and ") ...". The prefix has 19 characters
// and the ending 5, so a length above 24 demands at least one character between the brackets. It
// knows Clip 1 alone, so tests that wait on it must start with CopyOf(0) or its gated form.
bool IsCopying(const std::string& status)
{
    return status.rfind("Now copying Clip 1(", 0) == 0 && status.size() > 24
        && status.compare(status.size() - 5, 5, ") ...") == 0;
}

} // namespace

TEST_F(CopyDialogsTest, TheProgressDialogFollowsTheWorkerInEachState)
{
    // Made hidden, owned by the desktop, idle.
    EXPECT_FALSE(IsWindowVisible(m_controler));
    EXPECT_EQ(Text(m_controler), "Cardtake");
    ExpectAtWorkAreaCorner(m_controler);
    EXPECT_EQ(Status(), kIdle);
    EXPECT_EQ(Percent(), "0%");
    EXPECT_EQ(BarPosition(), 0);
    EXPECT_TRUE(Shown(IDC_COPY_PAUSE));
    EXPECT_FALSE(Shown(IDC_COPY_RESUME));
    // The two buttons share one place, and exactly one of them is shown in each state checked
    // below.
    EXPECT_EQ(WindowRect(Item(m_controler, IDC_COPY_RESUME)), WindowRect(Item(m_controler, IDC_COPY_PAUSE)));

    // Paused while idle.
    Click(m_controler, IDC_COPY_PAUSE);
    // A zero timeout merely polls. The run event is already unset when the click returns, while
    // the status text has to be waited for with the pump.
    EXPECT_NE(WaitForSingleObject(m_worker.RunEvent(), 0), WAIT_OBJECT_0);
    ASSERT_TRUE(WaitStatus(kPaused)) << Status();
    EXPECT_FALSE(Shown(IDC_COPY_PAUSE));
    EXPECT_TRUE(Shown(IDC_COPY_RESUME));
    Click(m_controler, IDC_COPY_RESUME);
    EXPECT_EQ(WaitForSingleObject(m_worker.RunEvent(), 0), WAIT_OBJECT_0);
    ASSERT_TRUE(WaitStatus(kIdle)) << Status();
    EXPECT_TRUE(Shown(IDC_COPY_PAUSE));
    EXPECT_FALSE(Shown(IDC_COPY_RESUME));

    // Copying: the running command's item and clip.
    const Command first = GatedCopyOf(0);
    m_worker.Enqueue(first);
    ASSERT_TRUE(PumpUntil([&] { return IsCopying(Status()); })) << Status();
    // Still zero because the gate holds the first block, so nothing has been copied yet.
    EXPECT_EQ(BarPosition(), 0);
    EXPECT_EQ(Percent(), "0%");

    // Paused while copying, then running again.
    Click(m_controler, IDC_COPY_PAUSE);
    ASSERT_TRUE(WaitStatus(kPaused)) << Status();
    EXPECT_TRUE(Shown(IDC_COPY_RESUME));
    Click(m_controler, IDC_COPY_RESUME);
    ASSERT_TRUE(PumpUntil([&] { return IsCopying(Status()); })) << Status();
    EXPECT_TRUE(Shown(IDC_COPY_PAUSE));

    // The percent as the worker posts it, cut at 100.
    const struct {
        // Goes in as lParam. The 5 after 150 shows that the bar follows the value downwards as
        // well and does not keep its highest position.
        LPARAM posted;
        int bar;
        std::string text;
    } progress[] = { { 37, 37, "37%" }, { 100, 100, "100%" }, { 150, 100, "100%" }, { 5, 5, "5%" } };
    for (const auto& p : progress) {
        // Sent so that the controls can be read in the next line; the dialog answers 1 for a
        // status it has handled.
        EXPECT_EQ(SendMessageW(m_controler, WM_COPY_STATUS, COPY_STATUS_PROGRESS, p.posted), 1);
        EXPECT_EQ(BarPosition(), p.bar) << p.posted;
        EXPECT_EQ(Percent(), p.text) << p.posted;
    }

    // Ended: the idle text and the full bar stay.
    SetEvent(m_gate);
    // Waits for both signs, since the owner's notice and the dialog's status go to different
    // windows. The last value posted by hand was 5, so the 100 below must come from the worker's
    // own progress.
    ASSERT_TRUE(PumpUntil([&] { return Count("empty") == 1 && Status() == kIdle; })) << Status();
    EXPECT_EQ(first->GetStatus(), CCopyWorker::CCommand::kDone);
    EXPECT_EQ(BarPosition(), 100);
    EXPECT_EQ(Percent(), "100%");
}

TEST_F(CopyDialogsTest, TheWaitingListFollowsTheQueueAndReleasesItsRows)
{
    // Clip 3 has no thumbnail: the black image stands for it.
    for (const auto& entry : fs::recursive_directory_iterator(Card()))
        if (entry.path().filename().string().find("0003TYPC") != std::string::npos)
            fs::remove(entry.path());

    // The first command is gated so that, once started, it stays the running one and the other two
    // stay in the queue.
    const std::vector<Command> commands { GatedCopyOf(0), CopyOf(1), CopyOf(2) };
    std::vector<LONG> held;
    m_worker.Pause();
    for (const Command& command : commands) {
        m_worker.Enqueue(command);
        // Counted after queueing and before any pumping, with the worker paused: the figure covers
        // the test and the queue but no row. A filled row must then add exactly one.
        held.push_back(command->RefCount());
    }
    ASSERT_TRUE(PumpUntil([&] { return Status() == kPaused; }));
    RebuildWaitingList();
    EXPECT_EQ(Rows(Waiting()), (std::vector<std::string> { RowFor(1), RowFor(2), RowFor(3) }));
    for (std::size_t i = 0; i < commands.size(); ++i)
        EXPECT_EQ(commands[i]->RefCount(), held[i] + 1) << "row " << i << " holds its command";

    // The images: thumbnails for clips 1 and 2, black for clip 3.
    CImageList& images = m_worker.Controler()->WaitingImages();
    ASSERT_EQ(images.GetImageCount(), 3);
    const HDC dc = CreateCompatibleDC(nullptr);
    // Room for three images of 20 by 15 pixels side by side; image i is drawn from x = i * 20.
    const HBITMAP canvas = CreateCompatibleBitmap(dc, 60, 15);
    SelectObject(dc, canvas);
    for (int i = 0; i < 3; ++i)
        ImageList_Draw(images.GetSafeHandle(), i, dc, i * 20, 0, ILD_NORMAL);
    // Counts the black pixels of one image. 20 * 15 = 300 means wholly black, as expected for the
    // clip without a thumbnail; anything below 300 shows that a picture was drawn.
    const auto blackPixels = [&](int image) {
        int n = 0;
        for (int y = 0; y < 15; ++y)
            for (int x = 0; x < 20; ++x)
                n += GetPixel(dc, image * 20 + x, y) == RGB(0, 0, 0) ? 1 : 0;
        return n;
    };
    EXPECT_LT(blackPixels(0), 300);
    EXPECT_LT(blackPixels(1), 300);
    EXPECT_EQ(blackPixels(2), 300);
    // The device context goes first, because a bitmap cannot be deleted while it is selected into
    // one.
    DeleteDC(dc);
    DeleteObject(canvas);

    // The first one starts and leaves the top; a new one is appended.
    m_worker.Resume();
    ASSERT_TRUE(PumpUntil([&] { return IsCopying(Status()); })) << Status();
    RebuildWaitingList();
    EXPECT_EQ(Rows(Waiting()), (std::vector<std::string> { RowFor(2), RowFor(3) }));
    const Command fourth = CopyOf(3);
    m_worker.Enqueue(fourth);
    // Taken before the list can be rebuilt, so it leaves out the new row's reference.
    const LONG fourthHeld = fourth->RefCount();
    // The comma expression rebuilds the list and yields false, so the count is looked at again on
    // the next pass. It ends as soon as a row holds the fourth command, whether the dialog's timer
    // or the test caused the rebuild.
    ASSERT_TRUE(PumpUntil([&] { return fourth->RefCount() == fourthHeld + 1 || (RebuildWaitingList(), false); }));
    EXPECT_EQ(Rows(Waiting()), (std::vector<std::string> { RowFor(2), RowFor(3), RowFor(4) }));

    // Stop All empties the queue, the list and the image list.
    Click(m_controler, IDC_COPY_STOP_ALL);
    // Opened after Stop All, so the held command wakes up already told to stop and ends as
    // cancelled instead of completing its copy.
    SetEvent(m_gate);
    ASSERT_TRUE(PumpUntil([&] { return Count("empty") >= 1; }));
    RebuildWaitingList();
    EXPECT_TRUE(Rows(Waiting()).empty());
    EXPECT_EQ(images.GetImageCount(), 0);
    EXPECT_EQ(commands[0]->GetStatus(), CCopyWorker::CCommand::kCancelled);
    // Commands dropped from the queue never ran, so they keep kNew; kCancelled is for the one that
    // was running.
    for (const Command& command : { commands[1], commands[2], fourth })
        EXPECT_EQ(command->GetStatus(), CCopyWorker::CCommand::kNew);
    // Once the worker lets go of the ended one, only the test holds any.
    const auto onlyTheTest = [&] {
        // Called on every pass because the worker keeps ended commands until they are fetched, and
        // the running one may end a little after the queue is reported empty.
        m_worker.ShowFinished();
        // Walks pointers on purpose: a list of Command values would copy the references, and no
        // count could then be 1.
        for (const Command* command : { &commands[0], &commands[1], &commands[2], &fourth })
            if ((*command)->RefCount() != 1)
                return false;
        return true;
    };
    EXPECT_TRUE(PumpUntil(onlyTheTest));
}

TEST_F(CopyDialogsTest, RowsLeftInTheWaitingListAreReleasedAtShutdown)
{
    const std::vector<Command> commands { CopyOf(0), CopyOf(1) };
    // What holds each before any row does: the test, and the queue (which
    // keeps its items when it closes). Counted before the wait, since the
    // dialog's own timer may fill the list while the test pumps.
    std::vector<LONG> held;
    // The 1 added is the queue's reference, which is not there yet at this point.
    for (const Command& command : commands)
        held.push_back(command->RefCount() + 1);
    // Paused before queueing, so neither command starts and both are still waiting when the rows
    // are built.
    m_worker.Pause();
    for (const Command& command : commands)
        m_worker.Enqueue(command);
    ASSERT_TRUE(PumpUntil([&] { return Status() == kPaused; }));
    RebuildWaitingList();
    ASSERT_EQ(Rows(Waiting()).size(), 2u);
    // Shut down with two rows still in the list. The queue inside m_worker goes on holding its
    // items, so each count must fall back to the test plus the queue, not to 1.
    m_worker.Shutdown();
    EXPECT_FALSE(IsWindow(m_controler));
    for (std::size_t i = 0; i < commands.size(); ++i)
        EXPECT_EQ(commands[i]->RefCount(), held[i]) << "row " << i << " let go of its command";
}

TEST_F(CopyDialogsTest, StopCancelsTheRunningCommandAndCloseOrEscapeHide)
{
    const Command first = GatedCopyOf(0);
    const Command second = CopyOf(1);
    m_worker.Enqueue(first);
    m_worker.Enqueue(second);
    // Stop acts on the running command, so the test first makes sure that Clip 1 is the one
    // running.
    ASSERT_TRUE(PumpUntil([&] { return IsCopying(Status()); })) << Status();
    Click(m_controler, IDC_COPY_STOP);
    SetEvent(m_gate);
    ASSERT_TRUE(PumpUntil([&] { return Count("empty") >= 1; }));
    EXPECT_EQ(first->GetStatus(), CCopyWorker::CCommand::kCancelled);
    EXPECT_EQ(second->GetStatus(), CCopyWorker::CCommand::kDone) << "Stop leaves the queue";

    const std::function<void()> hides[] = {
        [&] { Click(m_controler, IDCANCEL); },
        [&] {
            SetFocus(Waiting());
            // Posted so that it passes through the pump's IsDialogMessageW, which turns Escape
            // into the dialog's cancel. Sent directly, it would go to the list's window procedure
            // and skip that.
            PostMessageW(Waiting(), WM_KEYDOWN, VK_ESCAPE, 0);
        },
    };
    for (const auto& hide : hides) {
        // Shown again for each way of hiding, since the previous round left the dialog hidden.
        ShowWindow(m_controler, SW_SHOW);
        ASSERT_TRUE(IsWindowVisible(m_controler));
        hide();
        EXPECT_TRUE(PumpUntil([&] { return !IsWindowVisible(m_controler); }));
        EXPECT_TRUE(IsWindow(m_controler)) << "it lives until the worker shuts down";
    }
}

TEST_F(CopyDialogsTest, TheFinishDialogListsOnlyCopiedClipsWithoutTakingTheActivation)
{
    EXPECT_FALSE(IsWindowVisible(m_finish));
    EXPECT_EQ(FinishCount(), "") << "the format's static is blanked";
    ExpectAtWorkAreaCorner(m_finish);
    const HWND list = Item(m_finish, IDC_FINISH_LIST);
    EXPECT_EQ(GetWindowLongW(list, GWL_STYLE) & LVS_TYPEMASK, static_cast<LONG>(LVS_REPORT));
    EXPECT_EQ(SendMessageW(list, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0) & LVS_EX_FULLROWSELECT,
        static_cast<LRESULT>(LVS_EX_FULLROWSELECT));

    // A window of the user's has the activation.
    const HWND user = CreateWindowExW(0, u"Suite.CopyDialogsOwner", u"user", WS_OVERLAPPED, 0, 0, 100, 100, nullptr,
        nullptr, nullptr, nullptr);
    ShowWindow(user, SW_SHOW);
    // Fixes the starting point: the later checks that this window is still active mean something
    // only if it was active before the finish dialog appeared.
    ASSERT_EQ(GetActiveWindow(), user);

    // Copied, cancelled, failed, and already at the destination.
    const Command copied = CopyOf(0);
    copied->SetRegisteredName(u"Registered 1");
    // Drained on its own first, so that Clip 1 is at the destination when the second copy of it
    // runs.
    Drain({ copied });
    const Command again = CopyOf(0);
    const Command broken(new CBrokenCopyCommand(Clip(1), Root()));
    const Command cancelled = GatedCopyOf(2);
    m_worker.Enqueue(again);
    m_worker.Enqueue(broken);
    m_worker.Enqueue(cancelled);
    // Waits until the gated command is really running; stopping earlier could strike one of the
    // two queued before it.
    ASSERT_TRUE(PumpUntil([&] { return cancelled->GetStatus() == CCopyWorker::CCommand::kRunning; }));
    m_worker.Stop(false);
    SetEvent(m_gate);
    // One finished notice for each of the four commands: copied, repeated, broken and cancelled.
    ASSERT_TRUE(PumpUntil([&] { return Count("finished") >= 4; }));
    EXPECT_EQ(again->GetStatus(), CCopyWorker::CCommand::kDone);
    // The repeated copy ends as done but lists no completed clip, so the status alone does not
    // decide what the finish dialog shows.
    EXPECT_TRUE(again->CompletedClips().empty());
    EXPECT_EQ(broken->GetStatus(), CCopyWorker::CCommand::kFailed);
    EXPECT_EQ(cancelled->GetStatus(), CCopyWorker::CCommand::kCancelled);

    // All four ended commands are handed over, yet the dialog keeps one: the failed, the cancelled
    // and the repeated one brought no copied clip. The empty result further down shows that a call
    // takes them away.
    EXPECT_EQ(m_worker.ShowFinished().size(), 4u);
    EXPECT_TRUE(IsWindowVisible(m_finish));
    EXPECT_EQ(GetActiveWindow(), user);
    EXPECT_EQ(GetForegroundWindow(), user);
    EXPECT_EQ(m_worker.FinishDialog()->CommandCount(), 1u);
    EXPECT_EQ(FinishCount(), "1 clips were copied.");
    EXPECT_EQ(Rows(list, 0), (std::vector<std::string> { "Clip 1" }));
    EXPECT_EQ(Rows(list, 1), (std::vector<std::string> { "Registered 1" }));
    EXPECT_EQ(Rows(list, 2), (std::vector<std::string> { Narrow(Clip(0)->GetClipFolder()) }));
    EXPECT_TRUE(m_worker.ShowFinished().empty());

    // OK hides it the usual way; a drain with nothing copied shows nothing.
    Click(m_finish, IDOK);
    EXPECT_FALSE(IsWindowVisible(m_finish));
    // Clip 1 is at the destination already, so this drain completes without copying anything.
    Drain({ CopyOf(0) });
    m_worker.ShowFinished();
    EXPECT_FALSE(IsWindowVisible(m_finish));
    // Must go before TearDown: it belongs to the suite's window class, which cannot be
    // unregistered while one of its windows exists.
    DestroyWindow(user);
}

TEST_F(CopyDialogsTest, DrainsWhileShownAddToOneListAndRestartTheTimer)
{
    // Short enough for a quick test, long enough that the second batch, 1500 ms after the first,
    // clearly falls within the first one's time.
    constexpr UINT kShowMs = 3000;
    CCopyFinishDlg::SetShowMilliseconds(kShowMs);
    const HWND list = Item(m_finish, IDC_FINISH_LIST);
    CCopyFinishDlg& finish = *m_worker.FinishDialog();

    // Three drains' worth of copies, handed over as the worker would.
    const std::vector<Command> copies { CopyOf(0), CopyOf(1), CopyOf(2) };
    // The copies are made in one go without calling ShowFinished, so the test decides when each
    // command reaches the dialog.
    Drain(copies);
    finish.AddCommands({ copies[0] });
    ASSERT_TRUE(IsWindowVisible(m_finish));
    const auto firstShown = Clock::now();
    // The second drain comes halfway through the first one's time.
    ASSERT_TRUE(PumpUntil([&] { return Clock::now() - firstShown >= std::chrono::milliseconds(kShowMs / 2); }));
    ASSERT_TRUE(IsWindowVisible(m_finish));
    finish.AddCommands({ copies[1] });
    const auto secondShown = Clock::now();
    EXPECT_EQ(FinishCount(), "2 clips were copied.");
    EXPECT_EQ(Rows(list), (std::vector<std::string> { "Clip 1", "Clip 2" }));

    ASSERT_TRUE(PumpUntil([&] { return !IsWindowVisible(m_finish); }));
    // Had the timer not begun again, the dialog would have hidden about 1500 ms after the second
    // batch, well short of the 2900 asked for here. The 100 ms allow for timer inaccuracy.
    EXPECT_GE(Clock::now() - secondShown, std::chrono::milliseconds(kShowMs - 100)) << "the timer began again";

    // Hidden, it starts afresh.
    finish.AddCommands({ copies[2] });
    EXPECT_TRUE(IsWindowVisible(m_finish));
    // Counts 1 and not 3: the clips of the earlier showing are dropped once the dialog has been
    // hidden.
    EXPECT_EQ(FinishCount(), "1 clips were copied.");
    EXPECT_EQ(Rows(list), (std::vector<std::string> { "Clip 3" }));
    EXPECT_EQ(finish.CommandCount(), 1u);
}

TEST_F(CopyDialogsTest, TheFinishDialogStaysTenSeconds)
{
    EXPECT_EQ(CCopyFinishDlg::ShowMilliseconds(), 10000u);
    Drain({ CopyOf(0) });
    m_worker.ShowFinished();
    const auto shown = Clock::now();
    ASSERT_TRUE(IsWindowVisible(m_finish));
    // Given a longer limit than the usual 30 seconds, as the dialog's own ten seconds are part of
    // the wait.
    ASSERT_TRUE(PumpUntil([&] { return !IsWindowVisible(m_finish); }, 60000));
    EXPECT_GE(Clock::now() - shown, std::chrono::milliseconds(9900));
}

TEST_F(CopyDialogsTest, TheBarIsFilledToItsShareAndTheIconIsDrawn)
{
    ShowWindow(m_controler, SW_SHOWNA);
    SendMessageW(m_controler, WM_COPY_STATUS, COPY_STATUS_PROGRESS, 40);
    // Forces the pending painting to happen now, so the pixels read below show the 40 percent.
    UpdateWindow(m_controler);
    const HWND bar = Item(m_controler, IDC_COPY_PROGRESS);
    RECT client {};
    GetClientRect(bar, &client);
    const CWindowPixels barPixels(bar, PW_CLIENTONLY);
    ASSERT_TRUE(barPixels.Ok());
    const COLORREF fill = GetSysColor(COLOR_HIGHLIGHT);
    const int width = client.right - client.left;
    const int row = client.bottom / 2;
    int filled = 0;
    for (int x = 0; x < width; ++x)
        filled += barPixels.At(x, row) == fill ? 1 : 0;
    // Measured along the middle row with 3 pixels of leeway: a bar 200 wide must have between 77
    // and 83 pixels in the highlight colour.
    EXPECT_NEAR(filled, width * 40 / 100, 3) << "of " << width;
    // One fifth lies inside a 40 percent fill that starts at the left and four fifths lies outside
    // it, so the two points must differ.
    EXPECT_NE(barPixels.At(width / 5, row), barPixels.At(width * 4 / 5, row));

    Drain({ CopyOf(0) });
    m_worker.ShowFinished();
    ASSERT_TRUE(IsWindowVisible(m_finish));
    UpdateWindow(m_finish);
    const HWND icon = Item(m_finish, IDC_FINISH_ICON);
    RECT iconRect {};
    GetClientRect(icon, &iconRect);
    const CWindowPixels iconPixels(icon, PW_CLIENTONLY);
    ASSERT_TRUE(iconPixels.Ok());
    // The lower right pixel is taken as the background; whatever differs from it counts as part of
    // the icon.
    const COLORREF ground = iconPixels.At(iconRect.right - 1, iconRect.bottom - 1);
    EXPECT_GT(iconPixels.CountOther(iconRect, ground), 100) << "the information icon";
}
