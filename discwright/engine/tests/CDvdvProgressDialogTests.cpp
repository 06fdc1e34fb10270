// The build progress dialog, headless: its step table and throttling on a
// clock the test moves, then whole builds over the real author and movies
// made by ffmpeg, and the editor's exports before a build with the editor
// peer.

#include "discwright/common/DiscwrightResources.h"
#include "discwright/common/HostRecords.h"
#include "discwright/common/WindowHelpers.h"
#include "discwright/engine/CDvdvProgressDialog.h"
#include "discwright/engine/CPinoDocModel.h"
#include "discwright/engine/DialogClock.h"
#include "discwright/engine/HostContent.h"
#include "discwright/engine/HostLink.h"
#include "discwright/engine/HostWorkFolder.h"
#include "discwright/engine/tests/HostTestEnvironment.h"
#include "makerlibs/calvex/Calvex.h"
#include "makerlibs/flowkit/Flowkit.h"
#include "makerlibs/splicewell/Splicewell.h"
#include "makerlibs/trimwell/Trimwell.h"
#include "peers/kavel/EditorPeer.h"
#include "platform/testing/TestMedia.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Windows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::string Utf8(const CString& text)
{
    std::string out;
    text.ToUtf8(out);
    return out;
}

std::string TextOf(HWND dialog, int id)
{
    // The buffer starts zeroed, so a control that is missing or empty reads as an empty text.
    // Longer texts are cut at 511 characters.
    char16_t text[512] {};
    GetDlgItemTextW(dialog, id, text, 512);
    return Utf8(CString(text));
}

// The dialog's bars run to 1000, not 100: a step at 25% stands at 250.
int BarOf(HWND dialog, int id) { return static_cast<int>(SendDlgItemMessageW(dialog, id, PBM_GETPOS, 0, 0)); }

// The main dialog's part: records what the build dialog asks; the exports
// step runs what the test gives it.
class CBuildHostDouble : public IDvdBuildHost {
public:
    CWnd* GetBuildOwner() override { return nullptr; }
    void AnnounceBuildWindow(HWND dialog) override { announced = dialog; }
    BOOL WriteMovieProjectFile(BOOL queueExports) override
    {
        calls.push_back(queueExports);
        // Without a queue function the answer is FALSE, meaning that no exports are pending, and
        // the dialog goes straight on to the build. The later call with FALSE, for the project
        // files, answers FALSE as well.
        return queueExports && queue ? queue() : FALSE;
    }
    BOOL ProjectFilesFailed() override { return projectsFailed; }
    // Atomic because the watchdog and the aborting user read it from their own threads while the
    // dialog runs on the test's.
    std::atomic<HWND> announced { nullptr };
    std::vector<BOOL> calls;
    std::function<BOOL()> queue;
    BOOL projectsFailed { FALSE };
};

// The dialog with what it showed kept: each status text, and the encoder
// and edit-mode texts when the build ended.
class CWatchedProgressDialog : public CDvdvProgressDialog {
public:
    using CDvdvProgressDialog::CDvdvProgressDialog;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        // Read before the base class gets the message, while the texts are still those of the
        // build that has just ended.
        if (message == WM_DVDV_BUILD_END) {
            encoder = TextOf(m_hWnd, IDC_DVDV_ENCODER);
            editMode = TextOf(m_hWnd, IDC_DVDV_EDIT_MODE);
        }
        const LRESULT result = CDvdvProgressDialog::WindowProc(message, wParam, lParam);
        // Read after the base class has handled the record, so this is the status it has just
        // written. Only changes are kept: many records of one step make one entry, but a text that
        // comes back after another is listed again.
        if (message == WM_DVDV_PROGRESS) {
            const std::string status = TextOf(m_hWnd, IDC_DVDV_STATUS);
            if (statuses.empty() || statuses.back() != status)
                statuses.push_back(status);
        }
        return result;
    }
    std::vector<std::string> statuses;
    std::string encoder;
    std::string editMode;
};

fs::path MakeMovie(const fs::path& folder, const std::string& name, int frames)
{
    TestMediaOptions options = NtscDvdMedia();
    options.container = TestContainer::DvdProgram;
    options.frames = frames;
    options.audio = TestAudio::MpegLayer2;
    // A new group of pictures every 15 frames, so the 240-frame movie has 16 of them and a GOP
    // edit has whole groups to work with.
    options.gopSize = 15;
    return MakeTestMedia(folder, name, options);
}

class DvdvProgressDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_environment.UseOwnProfile();
        ASSERT_TRUE(RegisterDiscwrightResources());
        RegisterMovieLibraries();
        RegisterFlowkitModule();
        RegisterSplicewellModule();
        RegisterTrimwellModule();
        RegisterCalvexModule();
        // Throws away boxes left by an earlier test, so that each test counts only its own.
        CHeadlessMessageBoxes::Take();
    }
    // Tests that set the tick leave the dialog on their own clock. The whole builds need the real
    // one back.
    void TearDown() override { ReleaseDialogTick(); }

    CPinoDocModel& AddTitle(CDvdvAuthor& author, const fs::path& movie, LONG mode = 0)
    {
        // The author is given only a pointer, so the fixture owns the models. They are held by
        // unique_ptr so that adding a second title does not move the first, and they outlive the
        // authors, which are locals of the tests.
        m_models.push_back(std::make_unique<CPinoDocModel>());
        CPinoDocModel& model = *m_models.back();
        model.AddMovieFile(WidePath(movie));
        model.GetWriteMovieParam().m_nMode = mode;
        author.AddTitle(&model);
        return model;
    }

    fs::path Movie(const std::string& name, int frames)
    {
        const fs::path path = m_environment.Folder() / name;
        // An existing file is taken as it is, whatever its length, so one name must go with one
        // number of frames throughout a test.
        if (!fs::exists(path))
            MakeMovie(m_environment.Folder(), name, frames);
        return path;
    }

    // Runs the dialog modally; a watchdog ends one that hangs with -2.
    static INT_PTR RunModal(CDvdvProgressDialog& dialog, CBuildHostDouble& host, std::chrono::seconds limit = 120s)
    {
        // DoModal blocks the test's thread, so the time limit needs a thread of its own.
        std::atomic<bool> over { false };
        std::thread watchdog([&] {
            const auto end = std::chrono::steady_clock::now() + limit;
            while (!over && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(10ms);
            // A dialog can be ended from here only once it has announced its window. The code -2
            // is one the dialog does not return for a build that succeeds, fails or is aborted, so
            // callers can tell a hang from those.
            if (!over && host.announced.load() != nullptr)
                ::EndDialog(host.announced.load(), -2);
        });
        const INT_PTR result = dialog.DoModal();
        // Set before the join; otherwise every finished dialog would still wait out the whole
        // limit. With it the watchdog leaves within its 10 ms sleep.
        over = true;
        watchdog.join();
        return result;
    }

    CHostTestEnvironment m_environment;
    std::vector<std::unique_ptr<CPinoDocModel>> m_models;
};

// Progress records straight to the dialog: no build runs.
class CRecordFeed {
public:
    CRecordFeed(CDvdvProgressDialog& dialog)
        : m_dialog(dialog)
    {
    }
    void Send(DWORD step, DWORD title, DWORD value, DWORD afterMs = 1000)
    {
        // The clock moves first, because the dialog compares the time of this record with that of
        // the last one shown. The default of 1000 ms is well past the 300 ms within which records
        // may be skipped.
        AdvanceDialogTick(afterMs);
        DvdvProgress record;
        record.step = step;
        record.title = title;
        record.value = value;
        m_dialog.GetNotify().OnProgress(&record);
        // The record reaches the dialog's controls through its message queue, so the texts are up
        // to date only after this.
        PumpWaitingMessages();
    }

private:
    CDvdvProgressDialog& m_dialog;
};

TEST_F(DvdvProgressDialogTest, StepsBarsAndCountsFollowTheBuildersRecords)
{
    CDvdvAuthor author;
    // 100 and 40 frames make the total of 140 that the counts below are measured against.
    AddTitle(author, Movie("hundred.mpg", 100));
    AddTitle(author, Movie("forty.mpg", 40));
    CBuildHostDouble host;
    CDvdvProgressDialog dialog(&author, &host);
    dialog.m_strOutputFolder = u"/media/out";
    // Set before the window is created, so that the dialog takes its starting time from the test's
    // clock.
    SetDialogTick(100000);
    // Created modeless, which leaves the test's thread free to send records and look at the
    // controls between them.
    ASSERT_TRUE(dialog.Create(IDD_DVDV_PROGRESS));
    const HWND hwnd = dialog;
    EXPECT_EQ(host.announced.load(), hwnd);
    EXPECT_EQ(host.calls, (std::vector<BOOL> { TRUE }));
    // Without exports the build is asked for at once; taken away here.
    MSG start {};
    EXPECT_TRUE(PeekMessageW(&start, hwnd, WM_DVDV_START_BUILD, WM_DVDV_START_BUILD, PM_REMOVE));
    EXPECT_FALSE(dialog.IsSystemCloseEnabled());
    EXPECT_EQ(TextOf(hwnd, IDC_DVDV_STATUS), "Initializing...");
    EXPECT_EQ(TextOf(hwnd, IDC_DVDV_OUTPUT), "/media/out");
    EXPECT_EQ(TextOf(hwnd, IDC_DVDV_STEP_COUNT), "");
    EXPECT_EQ(TextOf(hwnd, IDC_DVDV_TOTAL_COUNT), "");
    EXPECT_EQ(TextOf(hwnd, IDC_DVDV_LEFT), "--:--:--");

    // One record and what the controls show after it; afterMs is the time since the record before.
    struct CCase {
        DWORD step, title, value, afterMs;
        const char* status;
        const char* stepCount; // null: not looked at
        int stepBar;           // -1: not looked at
        const char* totalCount;
    };
    // The rows run in order on one dialog and build on each other. Frames 60 come 100 ms after 50
    // and are skipped, so the texts stay at 50; 95 leaves only 5 frames to go and is shown after
    // 10 ms. Title 2 at frame 10 counts title 1 in full: 110 of 140, 78% with the rest cut off.
    // Steps 1 to 4 fill the bar at once, while in steps 5 to 7 the value is a percentage, so 40
    // puts the bar at 400.
    const CCase cases[] = {
        { 0, 1, 0, 1000, "Output \"Title 1\"", "0 / 100 (0%)", 0, "0 / 140 (0%)" },
        { 0, 1, 50, 1000, "Output \"Title 1\"", "50 / 100 (50%)", 500, "50 / 140 (35%)" },
        { 0, 1, 60, 100, "Output \"Title 1\"", "50 / 100 (50%)", 500, "50 / 140 (35%)" }, // within 300 ms
        { 0, 1, 95, 10, "Output \"Title 1\"", "95 / 100 (95%)", 950, "95 / 140 (67%)" },  // fewer than 10 left
        { 0, 1, 97, 10, "Output \"Title 1\"", "97 / 100 (97%)", 970, "97 / 140 (69%)" },
        { 0, 1, 130, 10, "Output \"Title 1\"", "100 / 100 (100%)", 1000, "100 / 140 (71%)" }, // capped
        { 1, 1, 0, 10, "Output \"Title 1\" IFO", nullptr, 1000, nullptr },
        { 0, 2, 10, 1000, "Output \"Title 2\"", "10 / 40 (25%)", 250, "110 / 140 (78%)" },
        { 2, 0, 0, 10, "Output \"Title Menu\" IFO", nullptr, 1000, nullptr },
        { 3, 2, 0, 10, "Output \"Title 2\" Chapter Menu", nullptr, 1000, nullptr },
        { 4, 0, 0, 10, "Output \"Title Menu\"", nullptr, 1000, nullptr },
        { 5, 1, 40, 10, "Update Navigation data of \"Title 1\"", "40%", 400, nullptr },
        { 6, 2, 100, 10, "Update Navigation data of \"Title 2\" Chapter Menu", "100%", 1000, nullptr },
        { 7, 0, 5, 10, "Update Navigation data of \"Title Menu\"", "5%", 50, nullptr },
    };
    CRecordFeed feed(dialog);
    for (const CCase& test : cases) {
        SCOPED_TRACE(std::to_string(test.step) + "/" + std::to_string(test.title) + "/" + std::to_string(test.value));
        feed.Send(test.step, test.title, test.value, test.afterMs);
        EXPECT_EQ(TextOf(hwnd, IDC_DVDV_STATUS), test.status);
        if (test.stepCount != nullptr) {
            EXPECT_EQ(TextOf(hwnd, IDC_DVDV_STEP_COUNT), test.stepCount);
        }
        if (test.stepBar >= 0) {
            EXPECT_EQ(BarOf(hwnd, IDC_DVDV_STEP_BAR), test.stepBar);
        }
        if (test.totalCount != nullptr) {
            EXPECT_EQ(TextOf(hwnd, IDC_DVDV_TOTAL_COUNT), test.totalCount);
        }
    }
    // No source runs: no encoder or edit-mode text.
    EXPECT_EQ(TextOf(hwnd, IDC_DVDV_ENCODER), "");
    EXPECT_EQ(TextOf(hwnd, IDC_DVDV_EDIT_MODE), "");

    // The editor's export progress becomes step 8 over a larger total.
    auto notice = std::make_unique<HostExportNotice>();
    notice->kind = HOST_EXPORT_PROGRESS;
    notice->first = 3;
    notice->second = 10;
    // Past the 300 ms again, so that the notice is not skipped.
    AdvanceDialogTick(1000);
    // The pointer travels in the message. After release() the test no longer frees it; that passes
    // to the receiver.
    dialog.SendMessage(WM_HOST_EXPORT_NOTIFY, reinterpret_cast<WPARAM>(notice.release()));
    PumpWaitingMessages();
    EXPECT_EQ(TextOf(hwnd, IDC_DVDV_STATUS), "Now encoding");
    EXPECT_EQ(TextOf(hwnd, IDC_DVDV_STEP_COUNT), "3 / 10 (30%)");
    EXPECT_EQ(BarOf(hwnd, IDC_DVDV_STEP_BAR), 300);
    // The 10 export frames are added to the builds' 140, and the count begins again from the
    // exports: 3 of 150 is 2%, whatever the earlier records had reached.
    EXPECT_EQ(TextOf(hwnd, IDC_DVDV_TOTAL_COUNT), "3 / 150 (2%)");
    dialog.DestroyWindow();
    EXPECT_TRUE(CHeadlessMessageBoxes::Take().empty());
}

TEST_F(DvdvProgressDialogTest, TimePassedAndLeftWaitFiveSecondsAndSurviveTheTickWrapping)
{
    CDvdvAuthor author;
    AddTitle(author, Movie("hundred.mpg", 100));
    AddTitle(author, Movie("forty.mpg", 40));
    CBuildHostDouble host;
    CDvdvProgressDialog dialog(&author, &host);
    SetDialogTick(0xFFFFF000u); // wraps 4,096 ms from here
    ASSERT_TRUE(dialog.Create(IDD_DVDV_PROGRESS));
    const HWND hwnd = dialog;
    MSG start {};
    // Taken off the queue so that the pumping in Send does not start a real build.
    PeekMessageW(&start, hwnd, WM_DVDV_START_BUILD, WM_DVDV_START_BUILD, PM_REMOVE);
    CRecordFeed feed(dialog);
    // Sent with no time passed: frame 50 of 140 is reached at the moment the clock starts, and
    // stays the progress for every row below.
    feed.Send(0, 1, 50, 0);
    struct CCase {
        DWORD afterMs;
        const char* passed;
        const char* left;
    };
    // The times add up from row to row, and the first 5000 ms already pass the wrap, so the
    // elapsed time must come from an unsigned difference. The time left is 90 frames x seconds
    // passed / 50: 10.8 cut to 10 after 6 s, 18 after 10 s, and 6480 s, or 1:48:00, after an hour.
    const CCase cases[] = {
        { 5000, "00:00:05", "--:--:--" }, // exactly 5 s: not yet
        { 1000, "00:00:06", "00:00:10" }, // (140 - 50) x 6 / 50
        { 4000, "00:00:10", "00:00:18" },
        { 3590000, "01:00:00", "01:48:00" },
    };
    for (const CCase& test : cases) {
        SCOPED_TRACE(test.passed);
        AdvanceDialogTick(test.afterMs);
        // Sent by hand, because the clock moves by hand too: the texts follow at once, with no
        // wait for the real timer.
        dialog.SendMessage(WM_TIMER, kDvdvClockTimer, 0);
        EXPECT_EQ(TextOf(hwnd, IDC_DVDV_PASSED), test.passed);
        EXPECT_EQ(TextOf(hwnd, IDC_DVDV_LEFT), test.left);
    }
    dialog.DestroyWindow();
}

// Whole builds, each in a folder of its own.
TEST_F(DvdvProgressDialogTest, BuildsEndWithOneOnSuccessAndThreeWithTheirErrorShown)
{
    // How the movie is treated between being added to the author and being built: left alone,
    // deleted, or cut to a quarter of its size.
    enum class CEnd { Built, MovieGone, CameOutShort };
    struct CCase {
        const char* name;
        CEnd end;
        LONG mode;
        const char* editMode; // null: not looked at (a GOP copy may end before its records are shown)
        const char* box;      // null: none
    };
    const CCase cases[] = {
        { "encoded", CEnd::Built, 1, "Full encoding...", nullptr },
        { "GOP edit", CEnd::Built, 2, nullptr, nullptr },
        { "movie gone", CEnd::MovieGone, 1, nullptr,
            "Because the Error occurred, the DVD output was discontinued.\n(Code: ffffffff)" },
        { "came out short", CEnd::CameOutShort, 0, nullptr, "came out short" },
    };
    for (const CCase& test : cases) {
        SCOPED_TRACE(test.name);
        // Records are read from the latest snapshot when the dialog gets to
        // them: an encode of 240 frames lasts long enough to be seen.
        fs::path movie = test.editMode != nullptr ? Movie("long.mpg", 240) : Movie("sixty.mpg", 60);
        // The failing cases damage a copy. Movie() hands out the same file each time, so harm to
        // the original would reach the other cases.
        if (test.end != CEnd::Built) {
            const fs::path copy = m_environment.Folder() / (std::string(test.name) + ".mpg");
            fs::copy_file(test.end == CEnd::CameOutShort ? Movie("long.mpg", 240) : movie, copy);
            movie = copy;
        }
        CDvdvAuthor author;
        AddTitle(author, movie, test.mode);
        // Done only after AddTitle, which has read the movie while it was whole. The author goes
        // on expecting the full length, and the build is what finds the file gone or too short.
        if (test.end == CEnd::MovieGone)
            fs::remove(movie);
        if (test.end == CEnd::CameOutShort)
            fs::resize_file(movie, fs::file_size(movie) / 4);
        const fs::path output = m_environment.Folder() / test.name;
        fs::create_directories(output);
        CBuildHostDouble host;
        CWatchedProgressDialog dialog(&author, &host);
        dialog.m_strOutputFolder = WidePath(output);
        const INT_PTR result = RunModal(dialog, host);
        const std::vector<CMessageBoxRecord> boxes = CHeadlessMessageBoxes::Take();
        // An assertion and not an expectation: after a hang there is no result worth comparing in
        // the branches below.
        ASSERT_NE(result, -2) << "the dialog hung";
        if (test.end == CEnd::Built) {
            EXPECT_EQ(result, 1);
            EXPECT_TRUE(boxes.empty());
            EXPECT_TRUE(fs::exists(output / "VIDEO_TS" / "VIDEO_TS.IFO"));
            if (test.editMode != nullptr) {
                EXPECT_EQ(dialog.encoder, "Re-encoding(software encoder)");
                EXPECT_EQ(dialog.editMode, test.editMode);
                EXPECT_NE(std::find(dialog.statuses.begin(), dialog.statuses.end(), "Output \"Title 1\""),
                    dialog.statuses.end());
            }
        } else {
            EXPECT_EQ(result, 3);
            ASSERT_EQ(boxes.size(), 1u);
            // The table holds a part of the message, so the test does not depend on the rest of
            // its wording.
            EXPECT_NE(Utf8(boxes[0].text).find(test.box), std::string::npos) << Utf8(boxes[0].text);
            // The icon is one field among the flags; the mask keeps the buttons and other bits out
            // of the comparison.
            EXPECT_EQ(boxes[0].flags & MB_ICONMASK, MB_ICONSTOP);
        }
        // The dialog had put its own listener into the author. Were it left there, the author
        // would point to a dialog that no longer exists.
        EXPECT_EQ(author.m_pNotify, nullptr) << "the author outlives the dialog";
    }
}

TEST_F(DvdvProgressDialogTest, AnAbortDuringTheBuildReturnsThreeAndShowsNoBox)
{
    // The same stop by two ways, the button's command and the message other windows can post; both
    // must end alike.
    for (const bool byButton : { false, true }) {
        SCOPED_TRACE(byButton ? "Abort button" : "message 0x46F");
        CDvdvAuthor author;
        AddTitle(author, Movie("long.mpg", 240), 1); // encoded: slow enough to stop midway
        const fs::path output = m_environment.Folder() / (byButton ? "aborted-button" : "aborted-message");
        fs::create_directories(output);
        CBuildHostDouble host;
        CDvdvProgressDialog dialog(&author, &host);
        dialog.m_strOutputFolder = WidePath(output);
        std::atomic<bool> asked { false };
        // DoModal holds the test's thread, so the user's part is played from another one.
        std::thread user([&] {
            const auto end = std::chrono::steady_clock::now() + 60s;
            while (std::chrono::steady_clock::now() < end) {
                const HWND window = host.announced.load();
                // A status that starts with "Output" shows that the build is writing a title. An
                // abort sent earlier would only test a build that had not yet begun.
                if (window != nullptr && TextOf(window, IDC_DVDV_STATUS).rfind("Output", 0) == 0) {
                    // Posted and not sent, so this thread does not wait inside the dialog's
                    // handler while the build is being stopped.
                    if (byButton)
                        PostMessageW(window, WM_COMMAND, IDC_DVDV_ABORT, 0);
                    else
                        PostMessageW(window, WM_DVDMENU_ABORT_BUILD, 0, 0);
                    // Tells the test that the abort was really asked for; the result 3 alone could
                    // also come from a build that failed by itself.
                    asked = true;
                    return;
                }
                std::this_thread::sleep_for(5ms);
            }
        });
        const INT_PTR result = RunModal(dialog, host, 60s);
        // Joined before the checks, because the thread refers to locals of this pass. Its own
        // limit of 60 s ends it even if no build ever shows.
        user.join();
        EXPECT_TRUE(asked);
        // An abort gives the same code as a failure. What sets it apart is that no box appears,
        // and that no VIDEO_TS folder is left behind.
        EXPECT_EQ(result, 3);
        EXPECT_TRUE(CHeadlessMessageBoxes::Take().empty());
        EXPECT_FALSE(fs::exists(output / "VIDEO_TS"));
    }
}

// ---- with the editor ----------------------------------------------------------

class DvdvProgressExportTest : public DvdvProgressDialogTest {
protected:
    void SetUp() override
    {
        DvdvProgressDialogTest::SetUp();
        HostLinkTimeouts timeouts;
        timeouts.slotWait = 3000;
        timeouts.replyWait = 2000;
        // Set before the peer and the link exist, so the whole connection runs under these limits.
        SetHostLinkTimeouts(timeouts);
        // The peer has to be ready before the link is made, since the link connects to it.
        ASSERT_TRUE(m_peer.Start());
        ASSERT_TRUE(m_peer.WaitReady());
        // Held in an optional so that TearDown can end the link at a chosen point, ahead of the
        // rest of the fixture.
        m_link.emplace();
        ASSERT_TRUE(m_peer.WaitLine("connected").has_value());
        const auto end = std::chrono::steady_clock::now() + 30s;
        // The peer's "connected" line is only its own side. This side learns of the connection
        // through window messages, so the wait has to pump them; a plain sleep would never see the
        // link come up.
        while (!IsHostLinkConnected() && std::chrono::steady_clock::now() < end) {
            PumpWaitingMessages();
            std::this_thread::sleep_for(10ms);
        }
        ASSERT_TRUE(IsHostLinkConnected());
        CString folder;
        ASSERT_TRUE(CString::FromUtf8(m_environment.Folder().string(), folder));
        // Points the work folder at the test's own directory, so that exports do not land in a
        // shared place.
        SetWorkFolder(folder, FALSE, FALSE, FALSE);
    }
    void TearDown() override
    {
        // The link goes first and the messages it left are handled next. Only then are the export
        // target and the timeouts, which outlast the fixture, set back for the tests that follow.
        m_link.reset();
        PumpWaitingMessages();
        SetHostExportTarget(nullptr, 0);
        SetHostLinkTimeouts(HostLinkTimeouts {});
        DvdvProgressDialogTest::TearDown();
    }

    // Queues one export of an editor timeline, as the main dialog does.
    BOOL QueueExport()
    {
        // A timeline of 60 frames at 30 frames/s, two seconds.
        CHostContent content(u"Dummy: fps=30 AspectX=4 AspectY=3 inframe=0 outframe=60 frame=60 "
                             u"FileName=\"HEX:0065002e006d00700067\"");
        content.m_info.m_id = HostContentId { { 1, 2, 3, 4 } };
        CWriteMovieParam parameters;
        // The answer goes back through the host double to the dialog: TRUE makes it wait for the
        // export, FALSE would let the build start at once.
        return HostExportContent(content, parameters);
    }

    CEditorPeer m_peer;
    std::optional<CHostContent> m_link;
};

TEST_F(DvdvProgressExportTest, TheExportsRunFirstAndTheBuildStartsWhenTheyAreDone)
{
    m_peer.Send("exports-progress 3");
    // Waits until the peer has taken the instruction; otherwise the export could be queued before
    // the peer knows how to answer it.
    ASSERT_TRUE(m_peer.Sync());
    CDvdvAuthor author;
    AddTitle(author, Movie("sixty.mpg", 60));
    const fs::path output = m_environment.Folder() / "exported";
    fs::create_directories(output);
    CBuildHostDouble host;
    // Runs when the dialog asks the host with queueExports set, so the export is queued from
    // inside the dialog as it opens.
    host.queue = [this] { return QueueExport(); };
    CWatchedProgressDialog dialog(&author, &host);
    dialog.m_strOutputFolder = WidePath(output);
    const INT_PTR result = RunModal(dialog, host);
    EXPECT_EQ(result, 1);
    // The second call, with FALSE, comes once the exports are done and before the build, which
    // needs what it writes.
    EXPECT_EQ(host.calls, (std::vector<BOOL> { TRUE, FALSE })) << "the one-movie projects after the exports";
    // One status for the exports and at least one for the build. Asserted because front() needs a
    // list that is not empty.
    ASSERT_GE(dialog.statuses.size(), 2u);
    EXPECT_EQ(dialog.statuses.front(), "Now encoding");
    // Statuses are listed by change, so a count of one means that the export text did not come
    // back once the build's steps had begun.
    EXPECT_EQ(std::count(dialog.statuses.begin(), dialog.statuses.end(), "Now encoding"), 1)
        << "the build's steps come after the exports";
    EXPECT_TRUE(fs::exists(output / "VIDEO_TS" / "VIDEO_TS.IFO"));
    EXPECT_TRUE(CHeadlessMessageBoxes::Take().empty());
}

TEST_F(DvdvProgressExportTest, AFailedExportClosesWithThreeThenSaysSo)
{
    // Makes the peer report the export as failed, with nothing else changed from the successful
    // case.
    m_peer.Send("exports-status 1");
    ASSERT_TRUE(m_peer.Sync());
    CDvdvAuthor author;
    AddTitle(author, Movie("sixty.mpg", 60));
    const fs::path output = m_environment.Folder() / "export-failed";
    fs::create_directories(output);
    CBuildHostDouble host;
    host.queue = [this] { return QueueExport(); };
    CDvdvProgressDialog dialog(&author, &host);
    dialog.m_strOutputFolder = WidePath(output);
    const INT_PTR result = RunModal(dialog, host);
    EXPECT_EQ(result, 3);
    // A single call: after the failed export the host is not asked to write the projects, so the
    // build has nothing to start from.
    EXPECT_EQ(host.calls, (std::vector<BOOL> { TRUE })) << "no projects written, no build";
    const std::vector<CMessageBoxRecord> boxes = CHeadlessMessageBoxes::Take();
    // Exactly one box, asserted before it is read. It carries a warning icon, where a build that
    // fails shows a stop icon.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(Utf8(boxes[0].text), "Failed to encode.");
    EXPECT_EQ(boxes[0].flags & MB_ICONMASK, MB_ICONWARNING);
    EXPECT_FALSE(fs::exists(output / "VIDEO_TS"));
}

TEST_F(DvdvProgressExportTest, ProjectsThatCouldNotBeWrittenEndTheBuildBeforeItStarts)
{
    CDvdvAuthor author;
    AddTitle(author, Movie("sixty.mpg", 60));
    const fs::path output = m_environment.Folder() / "projects-failed";
    fs::create_directories(output);
    CBuildHostDouble host;
    host.queue = [this] { return QueueExport(); };
    // The exports succeed here and the second call is made; only then does the dialog ask whether
    // the files failed. It closes with 3 and adds no box, so the user is not told twice.
    host.projectsFailed = TRUE; // the host said so itself
    CDvdvProgressDialog dialog(&author, &host);
    dialog.m_strOutputFolder = WidePath(output);
    EXPECT_EQ(RunModal(dialog, host), 3);
    EXPECT_EQ(host.calls, (std::vector<BOOL> { TRUE, FALSE }));
    EXPECT_TRUE(CHeadlessMessageBoxes::Take().empty());
    // No folder at all, so the build did not get as far as creating its output.
    EXPECT_FALSE(fs::exists(output / "VIDEO_TS"));
}

} // namespace
