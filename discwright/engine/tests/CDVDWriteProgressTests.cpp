// The disc-write progress dialog, headless: its stage table, percentages
// and counts, times on a clock the test moves, the abort rules per mode and
// medium, and reports from the operation's own thread.

#include "discwright/common/DiscwrightResources.h"
#include "discwright/common/WindowHelpers.h"
#include "discwright/engine/CDVDWriteProgress.h"
#include "discwright/engine/DialogClock.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Focus.h"
#include "platform/ui/Windows.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Text longer than 255 characters is cut. The buffer starts zeroed, so a read that writes nothing
// comes back as an empty string.
CString TextOf(HWND dialog, int id)
{
    char16_t text[256] {};
    GetDlgItemTextW(dialog, id, text, 256);
    return CString(text);
}

// Gives the checks a narrow std::string, which compares by content with the literals and prints
// readably when a check fails.
std::string Utf8(const CString& text)
{
    std::string out;
    text.ToUtf8(out);
    return out;
}

// Each test starts with the dialog clock pinned, so time passes for a dialog as the test moves the
// tick and not with the speed of the machine.
class WriteProgressTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here makes gtest skip the test body, so no test goes on to create a
        // dialog without its resources.
        ASSERT_TRUE(RegisterDiscwrightResources());
        // Set before any dialog exists, so that a start time and the later times come from the
        // same clock.
        SetDialogTick(100000);
    }
    void TearDown() override { ReleaseDialogTick(); }

    // A modeless dialog to send messages to.
    void Open(CDVDWriteProgress& dialog, int mode, int rewritable)
    {
        // Mode and medium must be in place before Create: the tests read the title and the Abort
        // button's state straight after it.
        dialog.m_nMode = mode;
        dialog.m_nRewritable = rewritable;
        ASSERT_TRUE(dialog.Create(IDD_DVD_WRITE_PROGRESS));
    }

    // Sends a report as the operation would and returns the dialog's answer, TRUE for go on and
    // FALSE for stop. SendMessage returns after the message is handled, so the record may live on
    // the stack.
    static LRESULT Report(CDVDWriteProgress& dialog, WPARAM stage, DWORD done, DWORD total)
    {
        DvdWriteProgressRecord record { done, total };
        return dialog.SendMessage(WM_WRITE_PROGRESS, stage, reinterpret_cast<LPARAM>(&record));
    }
};

TEST_F(WriteProgressTest, StagesShowTheirTextAndOnlyTheirsUseTheValues)
{
    // The flag values tells whether the stage shows done and total or leaves them out.
    struct CCase {
        WPARAM stage;
        const char* text;
        bool values;
    };
    // The order matters, since all rows run on one dialog. Stage 6 after 5 must clear the
    // percentage and counts again, and the unknown stage 9 keeps "Erase data" because 7 came
    // before it.
    const CCase cases[] = {
        { 0, "Initializing...", false },
        { 1, "Reset...", false },
        { 2, "Data writing...", false },
        { 3, "Data writing...", false },
        { 4, "Data writing...", true },
        { 5, "Disc closing...", true },
        { 6, "Erase data", false },
        { 7, "Erase data", true },
        { 9, "Erase data", false }, // unknown: the text stays
    };
    CDVDWriteProgress dialog;
    Open(dialog, DVD_WRITE_MODE_WRITE, 0);
    EXPECT_EQ(Utf8(TextOf(dialog, IDC_WRITE_MODE_TITLE)), "DVD Writing");
    for (const CCase& test : cases) {
        SCOPED_TRACE(test.stage);
        // A full second is beyond the 200 ms throttle on the counts, so each row's counts can
        // appear at once.
        AdvanceDialogTick(1000);
        // Every row sends the same 300 of 1200, which is 25%. A stage that ignores the values must
        // therefore show 0% and empty counts in spite of them.
        EXPECT_EQ(Report(dialog, test.stage, 300, 1200), TRUE);
        EXPECT_EQ(Utf8(TextOf(dialog, IDC_WRITE_STAGE)), test.text);
        EXPECT_EQ(Utf8(TextOf(dialog, IDC_WRITE_PERCENT)), test.values ? "25%" : "0%");
        EXPECT_EQ(Utf8(TextOf(dialog, IDC_WRITE_COUNTS)), test.values ? "300 / 1200" : "");
        if (test.values) {
            // The bar works in the report's own units: its upper end is the total, 1200, and its
            // position is 300, not 25.
            PBRANGE range;
            SendDlgItemMessageW(dialog, IDC_WRITE_BAR, PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
            EXPECT_EQ(range.iHigh, 1200);
            EXPECT_EQ(SendDlgItemMessageW(dialog, IDC_WRITE_BAR, PBM_GETPOS, 0, 0), 300);
        }
    }
    dialog.DestroyWindow();
}

TEST_F(WriteProgressTest, CountsAreThrottledButShowTheStartAndTheEnd)
{
    CDVDWriteProgress dialog;
    Open(dialog, DVD_WRITE_MODE_WRITE, 0);
    // 0 of 0: an empty range, 0 %, the counts at once.
    Report(dialog, 4, 0, 0);
    EXPECT_EQ(Utf8(TextOf(dialog, IDC_WRITE_PERCENT)), "0%");
    EXPECT_EQ(Utf8(TextOf(dialog, IDC_WRITE_COUNTS)), "0 / 0");
    // Starts at -1 so that the zeros checked below must have been written by the bar.
    PBRANGE range { -1, -1 };
    SendDlgItemMessageW(dialog, IDC_WRITE_BAR, PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
    EXPECT_EQ(range.iLow, 0);
    EXPECT_EQ(range.iHigh, 0);

    AdvanceDialogTick(20);
    Report(dialog, 4, 1000, 4000);
    EXPECT_EQ(Utf8(TextOf(dialog, IDC_WRITE_COUNTS)), "0 / 0") << "within 200 ms of the last";
    // Now 320 ms after "0 / 0" was shown, the same report gets its counts through.
    AdvanceDialogTick(300);
    Report(dialog, 4, 1000, 4000);
    EXPECT_EQ(Utf8(TextOf(dialog, IDC_WRITE_COUNTS)), "1000 / 4000");
    // The 200 ms run from the last counts shown, so 100 ms later 1010 is held back.
    AdvanceDialogTick(100);
    Report(dialog, 4, 1010, 4000);
    EXPECT_EQ(Utf8(TextOf(dialog, IDC_WRITE_COUNTS)), "1000 / 4000");
    // At 110 ms the counts still stand at 1000, while the percentage already moves to 2000 of
    // 4000.
    AdvanceDialogTick(10);
    Report(dialog, 4, 2000, 4000);
    EXPECT_EQ(Utf8(TextOf(dialog, IDC_WRITE_PERCENT)), "50%") << "the percentage follows every report";
    EXPECT_EQ(Utf8(TextOf(dialog, IDC_WRITE_COUNTS)), "1000 / 4000");
    // This is 120 ms after the last counts, still inside the throttle; with 5 units left they are
    // shown all the same.
    AdvanceDialogTick(10);
    Report(dialog, 4, 3995, 4000);
    EXPECT_EQ(Utf8(TextOf(dialog, IDC_WRITE_COUNTS)), "3995 / 4000") << "fewer than 10 left";

    // Large discs: 64-bit percentages.
    AdvanceDialogTick(1000);
    // 3000000000 x 100 does not fit in 32 bits, and the count itself is beyond a signed 32-bit
    // value, so it must also be printed as unsigned.
    Report(dialog, 4, 3000000000u, 4000000000u);
    EXPECT_EQ(Utf8(TextOf(dialog, IDC_WRITE_PERCENT)), "75%");
    EXPECT_EQ(Utf8(TextOf(dialog, IDC_WRITE_COUNTS)), "3000000000 / 4000000000");

    // A report without its record reads as 0 of 0.
    AdvanceDialogTick(1000);
    EXPECT_EQ(dialog.SendMessage(WM_WRITE_PROGRESS, 4, 0), TRUE);
    EXPECT_EQ(Utf8(TextOf(dialog, IDC_WRITE_PERCENT)), "0%");
    EXPECT_EQ(Utf8(TextOf(dialog, IDC_WRITE_COUNTS)), "0 / 0");
    dialog.DestroyWindow();
}

TEST_F(WriteProgressTest, TimeLeftWaitsSixSecondsAndCountsIn64Bits)
{
    struct CCase {
        DWORD done;
        DWORD total;
        DWORD passedMs;
        const char* passed;
        const char* left;
    };
    // Time left is (total - done) x seconds / done: 3000 x 6 / 1000 gives 18 s, and at 10 s it
    // gives 30 s. Part seconds are dropped, so 5999 ms still counts as 5 and shows dashes. With
    // done at 0 there is no rate to divide by, so the dashes stay even after a minute. In the
    // large row 3999900000 x 3600 / 100000 is 143996400 s, or 39999 hours, so the hours may need
    // more than two digits.
    const CCase cases[] = {
        { 1000, 4000, 5000, "00:00:05", "--:--:--" },
        { 1000, 4000, 5999, "00:00:05", "--:--:--" },
        { 1000, 4000, 6000, "00:00:06", "00:00:18" },
        { 1000, 4000, 10000, "00:00:10", "00:00:30" },
        { 0, 4000, 60000, "00:01:00", "--:--:--" },
        // (total - done) x seconds passes 32 bits.
        { 100000, 4000000000u, 3600000, "01:00:00", "39999:00:00" },
        { 4000, 4000, 7000, "00:00:07", "00:00:00" },
    };
    for (const CCase& test : cases) {
        SCOPED_TRACE(test.passedMs);
        // A new dialog for each row makes the passed time start from zero, though the tick keeps
        // rising from row to row.
        CDVDWriteProgress dialog;
        Open(dialog, DVD_WRITE_MODE_WRITE, 0);
        Report(dialog, 4, test.done, test.total);
        AdvanceDialogTick(test.passedMs);
        // The timer message is sent by hand because no message loop runs here; the refresh then
        // happens at exactly the tick set above.
        dialog.SendMessage(WM_TIMER, kWriteClockTimer, 0);
        EXPECT_EQ(Utf8(TextOf(dialog, IDC_WRITE_PASSED)), test.passed);
        EXPECT_EQ(Utf8(TextOf(dialog, IDC_WRITE_LEFT)), test.left);
        dialog.DestroyWindow();
    }
}

TEST_F(WriteProgressTest, AbortIsOfferedWhereItIsSafeAndOnlyAsksTheOperationToStop)
{
    struct CCase {
        int mode;
        int rewritable;
        bool allowed;
        const char* title;
    };
    // When writing, media 1 and 2 allow Abort and 0 and 3 do not. Test writing allows it even for
    // 0, and erasing refuses it even for 1.
    const CCase cases[] = {
        { DVD_WRITE_MODE_WRITE, 0, false, "DVD Writing" }, // DVD-R
        { DVD_WRITE_MODE_WRITE, 1, true, "DVD Writing" },
        { DVD_WRITE_MODE_WRITE, 2, true, "DVD Writing" },
        { DVD_WRITE_MODE_WRITE, 3, false, "DVD Writing" },
        { DVD_WRITE_MODE_TEST, 0, true, "Test writing" },
        { DVD_WRITE_MODE_ERASE, 1, false, "Erase" },
    };
    for (const CCase& test : cases) {
        SCOPED_TRACE(std::to_string(test.mode) + "/" + std::to_string(test.rewritable));
        CDVDWriteProgress dialog;
        Open(dialog, test.mode, test.rewritable);
        EXPECT_EQ(Utf8(TextOf(dialog, IDC_WRITE_MODE_TITLE)), test.title);
        // The system Close stays disabled in every row, also where Abort is allowed.
        EXPECT_FALSE(dialog.IsSystemCloseEnabled());
        EXPECT_EQ(IsWindowEnabled(GetDlgItem(dialog, IDC_WRITE_ABORT)) != FALSE, test.allowed);
        // The key is handed straight to PreTranslateMessage, as there is no loop to fetch it. TRUE
        // means it was swallowed and goes no further.
        MSG key {};
        key.hwnd = dialog;
        key.message = WM_KEYDOWN;
        key.wParam = VK_ESCAPE;
        EXPECT_EQ(dialog.PreTranslateMessage(&key) != FALSE, !test.allowed) << "keys swallowed";
        dialog.SendMessage(WM_CLOSE);
        // Lets anything still queued after the close be handled before the flag is read.
        PumpWaitingMessages();
        EXPECT_EQ(dialog.IsAbortRequested() != FALSE, test.allowed) << "Close counts as Abort";
        // Asks twice more, by button and by Cancel. An allowed row keeps its flag, and a refused
        // row must not gain one.
        SendDlgItemMessageW(dialog, IDC_WRITE_ABORT, BM_CLICK, 0, 0);
        dialog.SendMessage(WM_COMMAND, IDCANCEL, 0); // Esc
        EXPECT_EQ(dialog.IsAbortRequested() != FALSE, test.allowed);
        // The window is still there after all these requests: an abort shows in the answer to the
        // next report and in the stage text, and does not close the dialog.
        EXPECT_EQ(Report(dialog, 4, 10, 100), test.allowed ? FALSE : TRUE);
        EXPECT_EQ(Utf8(TextOf(dialog, IDC_WRITE_STAGE)), test.allowed ? "Process Aborting..." : "Data writing...");
        dialog.DestroyWindow();
    }
}

// Runs the dialog modally; a watchdog ends one that hangs with -2.
INT_PTR RunWithWatchdog(CDVDWriteProgress& dialog)
{
    std::atomic<bool> over { false };
    // Uses the real steady clock, since the dialog's tick stands still. Looking every 10 ms keeps
    // the join short once the run is over, and -2 differs from IDOK, so a hang becomes a failed
    // check.
    std::thread watchdog([&] {
        const auto end = std::chrono::steady_clock::now() + 20s;
        while (!over && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(10ms);
        // The loop also ends when the dialog has finished, so the flag is looked at again before
        // forcing an end.
        if (!over)
            ::EndDialog(dialog.GetSafeHwnd(), -2);
    });
    const INT_PTR result = dialog.DoModal();
    // Must come before the join, which would otherwise wait out the 20 seconds.
    over = true;
    watchdog.join();
    return result;
}

// A modal run whose operation is started by the start action on a thread of
// its own, as the recorder runs it; a watchdog ends a run that hangs.
class CModalRun {
public:
    // Keeps a reference, so the dialog must outlive this object.
    explicit CModalRun(CDVDWriteProgress& dialog)
        : m_dialog(dialog)
    {
    }
    ~CModalRun()
    {
        // Destroying a std::thread that is still joinable terminates the program.
        if (m_worker.joinable())
            m_worker.join();
    }
    // DoModal fires the start action, which starts the worker; the operation reports from there
    // and posts WM_WRITE_END, and DoModal returns.
    INT_PTR Run(std::function<void(CDVDWriteProgress&)> operation)
    {
        m_dialog.m_startAction = [this, operation] {
            ++starts;
            // The action returns at once, leaving the dialog's thread free to answer the worker's
            // reports. The operation is copied into the thread's own lambda.
            m_worker = std::thread([this, operation] { operation(m_dialog); });
        };
        const INT_PTR result = RunWithWatchdog(m_dialog);
        // After this join the caller can read what the operation wrote by reference without a
        // lock.
        if (m_worker.joinable())
            m_worker.join();
        return result;
    }
    std::atomic<int> starts { 0 };

private:
    CDVDWriteProgress& m_dialog;
    std::thread m_worker;
};

TEST_F(WriteProgressTest, TheOperationsThreadReportsAndEndsTheDialog)
{
    // Before the window exists a report is answered "go on".
    CDVDWriteProgress dialog;
    DvdWriteProgressRecord early { 1, 10 };
    EXPECT_EQ(BurnProgressCallback(0, &early, &dialog), TRUE);
    EXPECT_EQ(BurnProgressCallback(0, &early, nullptr), TRUE);

    // Test writing: Abort is allowed; after it the next report says stop.
    dialog.m_nMode = DVD_WRITE_MODE_TEST;
    std::vector<BOOL> answers;
    CString abortingText;
    CModalRun run(dialog);
    const INT_PTR result = run.Run([&](CDVDWriteProgress& d) {
        // Four reports, at 0, 100, 200 and 300, give the four TRUE answers expected below.
        for (DWORD done = 0; done <= 300; done += 100) {
            DvdWriteProgressRecord record { done, 1000 };
            answers.push_back(BurnProgressCallback(4, &record, &d));
        }
        // Sent, not posted: the click has been handled by the dialog's thread when this returns,
        // so the report of 400 is the first to be told to stop.
        SendDlgItemMessageW(d, IDC_WRITE_ABORT, BM_CLICK, 0, 0);
        DvdWriteProgressRecord record { 400, 1000 };
        answers.push_back(BurnProgressCallback(4, &record, &d));
        // Read here because the window is gone once DoModal has returned.
        abortingText = TextOf(d, IDC_WRITE_STAGE);
        PostMessageW(d, WM_WRITE_END, 0, 0);
    });
    // An aborted operation still ends through WM_WRITE_END, so the result is IDOK.
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(run.starts, 1);
    EXPECT_EQ(answers, (std::vector<BOOL> { TRUE, TRUE, TRUE, TRUE, FALSE }));
    EXPECT_EQ(Utf8(abortingText), "Process Aborting...");
}

TEST_F(WriteProgressTest, KeysAndCloseDoNothingWhileAbortingIsNotAllowed)
{
    CDVDWriteProgress dialog; // writing a DVD-R
    std::vector<BOOL> answers;
    CModalRun run(dialog);
    const INT_PTR result = run.Run([&](CDVDWriteProgress& d) {
        // Posted keys pass through the modal loop like real keystrokes; sent ones would bypass it.
        for (const WPARAM key : { VK_RETURN, VK_ESCAPE })
            PostMessageW(d, WM_KEYDOWN, key, 0);
        PostMessageW(d, WM_CLOSE, 0, 0);
        // Each report is handled after what was posted before it.
        DvdWriteProgressRecord record { 10, 100 };
        answers.push_back(BurnProgressCallback(4, &record, &d));
        answers.push_back(BurnProgressCallback(5, &record, &d));
        PostMessageW(d, WM_WRITE_END, 0, 0);
    });
    EXPECT_EQ(result, IDOK) << "neither Enter, Esc nor Close ended it";
    EXPECT_EQ(answers, (std::vector<BOOL> { TRUE, TRUE }));
    EXPECT_FALSE(dialog.IsAbortRequested());
}

// An operation that reports and ends before its thread is even needed:
// the start action runs it on the dialog's own thread.
TEST_F(WriteProgressTest, AnOperationThatEndsAtOnceNeitherStopsNorHangs)
{
    CDVDWriteProgress dialog;
    dialog.m_nMode = DVD_WRITE_MODE_ERASE;
    std::vector<BOOL> answers;
    int starts = 0;
    dialog.m_startAction = [&] {
        ++starts;
        DvdWriteProgressRecord record { 5, 5 };
        // The report has to be answered on the calling thread itself, since this thread is the one
        // that would handle it.
        answers.push_back(BurnProgressCallback(7, &record, &dialog));
        // Stays in the queue until the modal loop runs, so an end requested during the start is
        // not lost.
        PostMessageW(dialog, WM_WRITE_END, 0, 0);
    };
    EXPECT_EQ(RunWithWatchdog(dialog), IDOK);
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(answers, (std::vector<BOOL> { TRUE }));
}

} // namespace
