// The copy worker and its commands on cards of the card peer, with a
// headless owner window that records every message, and the editor peer
// for the rename requests.
#include "ingest/framework/CopyCommand.h"

#include "ingest/cardtake/tests/CopyCardFixture.h"
#include "ingest/cardtake/tests/PumpMessages.h"
#include "ingest/framework/tests/TestText.h"

#include "peers/kavel/EditorPeer.h"

#include "platform/base/WinError.h"
#include "platform/com/ComRuntime.h"
#include "platform/kernel/Events.h"
#include "platform/kernel/Handles.h"
#include "platform/kernel/Threads.h"
#include "platform/testing/IsolatedRuntime.h"
#include "platform/testing/ProgramRun.h"
#include "platform/testing/SmallVolume.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Window.h"
#include "platform/ui/WindowClass.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace copytest;

namespace {

using Clock = std::chrono::steady_clock;
// Upper bound for the waits on messages, the peer and the helper process. A wait returns as soon
// as its condition holds, so a generous value costs time only when something fails.
constexpr int kBoundMs = 30000;
// The expected percents below rest on the copy moving at most this many bytes a block: a 10 MiB
// clip goes up by ten percent at a time.
constexpr std::size_t kMiB = 1048576;

// A window procedure is a plain function with no fixture to reach, so SetUp publishes the
// fixture's vector here and TearDown takes it back. While it is null, messages are not recorded.
std::vector<std::string>* g_messages = nullptr;

// Turns a message into one word, so that a test can compare whole sequences as text. Progress and
// stop carry their value in the word: 40 percent gives "p40", Stop(false) gives "stopped0" and
// Stop(true) gives "stopped1".
std::string MessageText(UINT message, WPARAM status, LPARAM value)
{
    // Decided by the message number first, so that the wParam of this message is never read as a
    // copy status.
    if (message == WM_COPY_QUEUE_EMPTY)
        return "empty";
    switch (status) {
    case COPY_STATUS_STARTED: return "started";
    case COPY_STATUS_FINISHED: return "finished";
    case COPY_STATUS_PROGRESS: return "p" + std::to_string(value);
    case COPY_STATUS_QUEUED: return "queued";
    case COPY_STATUS_STOPPED: return "stopped" + std::to_string(value);
    case COPY_STATUS_FILE: return "file";
    case COPY_STATUS_PAUSED: return "paused";
    case COPY_STATUS_RESUMED: return "resumed";
    default: return "?";
    }
}

// Runs on the thread that created the window, when that thread dispatches messages. The vector
// therefore needs no lock, but a test sees nothing new until it pumps.
LRESULT RecordingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if ((message == WM_COPY_STATUS || message == WM_COPY_QUEUE_EMPTY) && g_messages != nullptr)
        g_messages->push_back(MessageText(message, wParam, lParam));
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Joins the worker to a real window and a real register queue, and counts the renames on their way
// through. The counter is atomic so that the test can read it while another thread hands an item
// over.
class CTestOwner : public ICopyWorkerOwner {
public:
    HWND GetCopyWindow() const override { return window; }
    bool IsRegisterIdle() const override { return registerQueue.IsIdle(); }
    void QueueRegisterItem(PTypedRefObject<CRegQueueItem> item) override
    {
        ++renamesQueued;
        registerQueue.QueueRegisterItem(item);
    }

    HWND window { nullptr };
    CRegisterQueue registerQueue;
    std::atomic<int> renamesQueued { 0 };
};

// Fails its block calls once the command has counted `failAfter` bytes.
class CFailingCopyCommand : public CCopyCommand {
public:
    CFailingCopyCommand(PTypedRefObject<CIngestItem> item, CString root, bool reads, ULONGLONG failAfter)
        : CCopyCommand(std::move(item), std::move(root)), m_reads(reads), m_failAfter(failAfter)
    {
    }

protected:
    HRESULT ReadBlock(FileLib::CFileIO& file, BYTE* buffer, DWORD* read) override
    {
        // The byte count runs over the whole command, not one clip, and is looked at before the
        // block is read. A limit of the first clip's size plus 1 MiB thus lets one block of the
        // second clip through and fails the next.
        if (m_reads && GetDoneBytes() >= m_failAfter)
            return E_FAIL;
        return CCopyCommand::ReadBlock(file, buffer, read);
    }
    HRESULT WriteBlock(FileLib::CFileIO& file, const BYTE* buffer, DWORD bytes, DWORD* written) override
    {
        // The failing write reports zero bytes written together with the disk-full error, and
        // never touches the file.
        if (!m_reads && GetDoneBytes() >= m_failAfter) {
            *written = 0;
            return HRESULT_FROM_WIN32(ERROR_DISK_FULL);
        }
        return CCopyCommand::WriteBlock(file, buffer, bytes, written);
    }

private:
    bool m_reads;
    ULONGLONG m_failAfter;
};

// Its files came only after the total was taken.
class CUncountedCopyCommand : public CCopyCommand {
public:
    using CCopyCommand::CCopyCommand;
    // A total of zero while there are bytes to copy: a percent worked out from it would divide by
    // zero.
    LONGLONG GetTotalSize() const override { return 0; }
};

// Paths come back relative to the root, and a missing root gives an empty list. Folders are left
// out, so a test that expects an empty list still passes when empty folders remain.
std::vector<std::string> RegularFilesBelow(const fs::path& root)
{
    std::vector<std::string> files;
    if (!fs::exists(root))
        return files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file())
            files.push_back(fs::relative(entry.path(), root).string());
    }
    return files;
}

std::string Join(const std::vector<std::string>& words)
{
    std::string text;
    for (const std::string& word : words)
        text += (text.empty() ? "" : " ") + word;
    return text;
}

// Each test gets its own folder, window, register queue and worker, while the media folder is
// shared by the suite. The usual course is Load, then a hook in m_onTick if the clock matters,
// then Run or Enqueue, then pumping until the expected words have come.
class CopyWorkerTest : public testing::Test {
protected:
    static void SetUpTestSuite() { s_media = std::make_unique<CTempDir>(); }
    static void TearDownTestSuite() { s_media.reset(); }

    void SetUp() override
    {
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
        g_messages = &m_messages;
        WNDCLASSEXW wc {};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &RecordingProc;
        wc.lpszClassName = u"Suite.CopyOwnerTest";
        ASSERT_NE(RegisterClassExW(&wc), 0);
        // The window has to exist before the worker starts, since the owner gives out this handle
        // as the target of the copy messages. It has no size and is never shown.
        m_owner.window = CreateWindowExW(0, u"Suite.CopyOwnerTest", u"owner", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
            nullptr, nullptr);
        ASSERT_NE(m_owner.window, nullptr);
        // The worker listens for the register queue going idle, which is what lets the "empty"
        // notice wait for outstanding renames. The listener is set before the queue starts, so no
        // idle signal can come ahead of it.
        m_owner.registerQueue.SetIdleListener(&m_worker);
        ASSERT_TRUE(m_owner.registerQueue.Start());
        // The hook is looked up anew at each call, so a test changes the clock by assigning
        // m_onTick and leaves the worker alone. The tests assign it before they enqueue the
        // command it is meant for; with no hook the real tick count is used.
        m_worker.SetTickSource([this] { return m_onTick ? m_onTick() : GetTickCount(); });
        ASSERT_TRUE(m_worker.Start(&m_owner));
    }
    void TearDown() override
    {
        // A test may end with the worker still paused, and a paused copy does not end on a stop
        // alone, so it is resumed before the shutdown.
        m_worker.Resume();
        m_owner.registerQueue.Stop();
        m_worker.Shutdown();
        DestroyWindow(m_owner.window);
        // The next test registers the same class name again, which would fail while this
        // registration stands.
        UnregisterClassW(u"Suite.CopyOwnerTest", nullptr);
        g_messages = nullptr;
        CoUninitialize();
    }

    fs::path Card() const { return m_dir.Path() / "card"; }
    CString Root(const std::string& name) const { return Wide((m_dir.Path() / name).string()); }
    fs::path RootPath(const std::string& name) const { return m_dir.Path() / name; }

    void Load(const std::vector<CClipSizes>& clips, bool playlist = false)
    {
        WriteSizedCard(Card(), s_media->Path(), clips, playlist);
        ASSERT_TRUE(SUCCEEDED(m_manager.Load(Wide(Card().string()))));
    }
    // Clip `index` of bin 1, or the playlist.
    PTypedRefObject<CIngestItem> Clip(int index) const { return m_manager.GetFolder(1)->GetItem(index); }
    // Exists only after Load was called with playlist set to true.
    PTypedRefObject<CIngestItem> Playlist() const { return m_manager.GetFolder(0)->GetItem(0); }

    // Handles the owner window's messages until `done` holds.
    bool PumpUntil(const std::function<bool()>& done, int milliseconds = kBoundMs)
    {
        return PumpMessagesUntil(done, milliseconds);
    }
    // Compares whole words, so "p10" does not count "p100". The count covers what was recorded
    // since the messages were last cleared.
    int Count(const std::string& word) const
    {
        return static_cast<int>(std::count(m_messages.begin(), m_messages.end(), word));
    }
    bool PumpUntilCount(const std::string& word, int count)
    {
        return PumpUntil([&] { return Count(word) >= count; });
    }
    // Runs the command through the worker to its end.
    LONG Run(const PTypedRefObject<CCopyWorker::CCommand>& command)
    {
        // The number of "finished" words is taken before the command is queued, so Run can be used
        // several times in one test without clearing the messages. It returns at the end of the
        // copy and does not wait for "empty". In these tests the status is 0 for success, -1 for a
        // failure, -2 for a cancel and -3 for a command dropped from the queue.
        const int finished = Count("finished");
        m_worker.Enqueue(command);
        EXPECT_TRUE(PumpUntilCount("finished", finished + 1)) << Join(m_messages);
        return command->GetStatus();
    }
    // The tick source pauses the worker at its first look, in the middle of
    // the first block's progress step.
    void PauseAtFirstProgress()
    {
        // Arms the hook again, so a second call in the same test pauses the next copy too.
        m_pausedAt = false;
        m_onTick = [this] {
            // The exchange lets just the first look pause. Without it the copy would pause again
            // at the look after each Resume.
            if (!m_pausedAt.exchange(true))
                m_worker.Pause();
            return GetTickCount();
        };
    }
    // Whether the messages hold these words in this order, others between.
    bool InOrder(const std::vector<std::string>& words) const
    {
        // Takes the earliest match for each word in turn: with "started p10 finished" recorded, {
        // "started", "finished" } holds and { "finished", "started" } does not. An empty list of
        // words holds at once.
        std::size_t next = 0;
        for (const std::string& word : m_messages)
            if (next < words.size() && word == words[next])
                ++next;
        return next == words.size();
    }
    // The messages the worker thread posts, without those of the test's own
    // calls (queued, paused, resumed, stopped), which may come between.
    std::string WorkerMessages() const
    {
        std::vector<std::string> words;
        // "stopped" is matched by its beginning because its value follows it in the word.
        for (const std::string& word : m_messages)
            if (word != "queued" && word != "paused" && word != "resumed" && word.rfind("stopped", 0) != 0)
                words.push_back(word);
        return Join(words);
    }
    std::string Progress() const
    {
        std::vector<std::string> posts;
        // Percent posts are the words that begin with 'p', apart from "paused". Reading the first
        // character is valid because MessageText never gives an empty word.
        for (const std::string& word : m_messages)
            if (word[0] == 'p' && word != "paused")
                posts.push_back(word);
        return Join(posts);
    }
    // Every file of the clip at the destination has its source's bytes.
    void ExpectSameFiles(const CIngestItem& clip, const CString& folder)
    {
        std::vector<CString> names;
        clip.GetCopyFileNames(names);
        for (const CString& name : names) {
            SCOPED_TRACE(Narrow(name));
            // The names are relative to the clip's folder and are simply appended, so the folder
            // passed in must end with a separator.
            const fs::path source(Narrow(clip.GetClipFolder() + name));
            const fs::path copy(Narrow(folder + name));
            ASSERT_TRUE(fs::is_regular_file(copy));
            // Compared inside EXPECT_TRUE, so a mismatch does not print megabytes of media into
            // the test log.
            EXPECT_TRUE(ReadWholeFile(source) == ReadWholeFile(copy));
        }
    }

    static std::unique_ptr<CTempDir> s_media;
    // No editor of another test is found.
    CIsolatedRuntime m_runtime;
    CTempDir m_dir;
    CGFFileManager m_manager;
    std::vector<std::string> m_messages;
    CTestOwner m_owner;
    // Declared after m_owner and so destroyed before it, since the worker was started with a
    // pointer to that owner.
    CCopyWorker m_worker;
    std::function<DWORD()> m_onTick;
    // A one-shot flag for the tick hooks, which also use it to cancel a copy or change a source
    // once. It is atomic because the hook sets it during a copy while the test rearms it between
    // copies.
    std::atomic<bool> m_pausedAt { false };
};

std::unique_ptr<CTempDir> CopyWorkerTest::s_media;

PTypedRefObject<CCopyWorker::CCommand> CopyOf(const PTypedRefObject<CIngestItem>& item, const CString& root)
{
    return PTypedRefObject<CCopyWorker::CCommand>(new CCopyCommand(item, root));
}

} // namespace

TEST_F(CopyWorkerTest, ClipsAreCopiedByteForByteWithTheirMessagesInOrder)
{
    Load({ { 1, { kMiB + 517, 3000 }, 0 }, { 2, { 2 * kMiB + 1 }, 4096 } });
    const CString root = Root("dest");
    const auto first = CopyOf(Clip(0), root);
    const auto second = CopyOf(Clip(1), root);
    // A clock that stands still: each command posts its first percent and 100.
    m_onTick = [] { return DWORD { 5000 }; };
    // With the worker paused, both commands are in the queue before the first starts, so the
    // message order does not depend on how fast the first copy runs.
    m_worker.Pause();
    m_worker.Enqueue(first);
    m_worker.Enqueue(second);
    EXPECT_TRUE(first->CheckDestination());
    m_worker.Resume();
    ASSERT_TRUE(PumpUntilCount("empty", 1)) << Join(m_messages);

    const auto firstPercent = [](const PTypedRefObject<CCopyWorker::CCommand>& command) {
        // The percent after the first block, rounded down. For a total of 2110000 bytes it is
        // 1048576 * 100 / 2110000 = 49; a clip smaller than a block would give 100.
        return "p" + std::to_string(std::min<ULONGLONG>(kMiB, command->GetTotalBytes()) * 100 / command->GetTotalBytes());
    };
    // The whole sequence is compared, so the two copies may not interleave. "file" comes once for
    // each of these one-clip commands although a clip has several files, and "empty" comes once,
    // after the second.
    EXPECT_EQ(WorkerMessages(),
        "started file " + firstPercent(first) + " p100 finished started file " + firstPercent(second)
            + " p100 finished empty");
    // These come from the test's own calls and may fall between the worker's messages, so just
    // their order among themselves is checked.
    EXPECT_TRUE(InOrder({ "paused", "queued", "queued", "resumed" })) << Join(m_messages);
    for (const auto& command : { first, second }) {
        EXPECT_EQ(command->GetStatus(), 0);
        EXPECT_EQ(command->GetDoneBytes(), command->GetTotalBytes());
        const CIngestItem& clip = *command->Item()->GetClip(0, nullptr, nullptr);
        const CString folder = static_cast<CCopyCommand&>(*command).GetDestinationFolder(clip);
        ExpectSameFiles(clip, folder);
        ASSERT_EQ(command->CompletedClips().size(), 1U);
        // A completed clip is recorded by the destination path of its information file, the same
        // path the rename request carries.
        EXPECT_EQ(Narrow(command->CompletedClips()[0]), Narrow(folder + clip.GetInfoFileName()));
        EXPECT_EQ(Narrow(command->GetDisplayText()), "Clip " + std::to_string(command.Get() == first.Get() ? 1 : 2) + " - 100%");
    }
    // Media files, the thumbnail, the information file last.
    std::vector<std::string> order;
    const CString secondFolder = Root("dest") + u"/GID0002/";
    for (const CString& file : static_cast<CCopyCommand&>(*second).DestinationFiles())
        order.push_back(Narrow(file.Mid(secondFolder.GetLength())));
    EXPECT_EQ(order, (std::vector<std::string> { "VIDEO/2V0.MXF", "AUDIO/2A.MXF", "PIC/0002TYPC.bmp", "0002M01.XML" }));
    // Files are written under a temporary name with this ending and renamed when whole, so none
    // may be left after a success.
    for (const std::string& file : RegularFilesBelow(RootPath("dest")))
        EXPECT_EQ(file.find(".~copy"), std::string::npos) << file;
    EXPECT_EQ(m_owner.renamesQueued, 2);
    EXPECT_EQ(m_worker.ShowFinished().size(), 2U);
    // The first call handed the finished commands over, so a second finds none.
    EXPECT_TRUE(m_worker.ShowFinished().empty());
    EXPECT_FALSE(m_worker.IsBusy());
}

// Ten blocks of a 10 MiB clip under clocks the test drives.
TEST_F(CopyWorkerTest, ProgressPostsAreThrottledByTheClockExceptForTheEnds)
{
    Load({ { 1, { 1 }, 0 } });
    const CIngestItem& clip = *Clip(0);
    std::vector<CString> names;
    clip.GetCopyFileNames(names);
    // The video file makes the clip's total 10 MiB; the audio file is empty.
    std::size_t others = 0;
    // Adds up everything in the clip except the video, so that the video can be sized to fill the
    // clip to exactly 10 MiB.
    for (const CString& name : names)
        if (Narrow(name).find("VIDEO") == std::string::npos)
            others += fs::file_size(Narrow(clip.GetClipFolder() + name));
    FillFile(Card() / "BIN0001" / "VIDEO" / VideoName(1, 0), 10 * kMiB - others, 7);

    // Nine full video blocks give 10 to 90. The tenth is shorter by the size of the other files
    // and so stops at 99, and those small files bring the copy to 100.
    const std::string every = "p10 p20 p30 p40 p50 p60 p70 p80 p90 p99 p100";
    // Each case gives the clock value for the n-th look and the posts it lets through. At 600 ms a
    // look nothing is held back. At 100 ms a look the post after p10 is p60, five blocks and 500
    // ms on, so 400 ms is still too soon. The first percent and the final 100 come through even
    // when the clock stands still.
    struct Case {
        const char* what;
        std::function<DWORD(DWORD look)> clock;
        std::string posts;
    } cases[] {
        { "a clock that stands still", [](DWORD) { return DWORD { 1000 }; }, "p10 p100" },
        { "a clock 600 ms on at each look", [](DWORD look) { return 1000 + 600 * look; }, every },
        { "a clock 100 ms on at each look", [](DWORD look) { return 1000 + 100 * look; }, "p10 p60 p99 p100" },
        { "a clock that goes back", [](DWORD look) { return 100000 - look; }, every },
    };
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DWORD looks = 0;
        m_onTick = [&] { return c.clock(looks++); };
        m_messages.clear();
        // Each case needs its own destination, because a whole copy left by the case before would
        // make the command finish without copying anything.
        const auto command = CopyOf(Clip(0), Root("dest" + std::to_string(run++)));
        ASSERT_EQ(Run(command), 0);
        EXPECT_EQ(Progress(), c.posts);
        const fs::path audio = fs::path(Narrow(static_cast<CCopyCommand&>(*command).GetDestinationFolder(clip)))
            / "AUDIO" / AudioName(1);
        EXPECT_TRUE(fs::is_regular_file(audio));
        // An empty source file has no block to copy, yet its file must still appear at the
        // destination.
        EXPECT_EQ(fs::file_size(audio), 0U);
    }

    // Nothing counted: no percent on the way, 100 at the end.
    m_messages.clear();
    const auto uncounted = PTypedRefObject<CCopyWorker::CCommand>(new CUncountedCopyCommand(Clip(0), Root("uncounted")));
    ASSERT_EQ(Run(uncounted), 0);
    EXPECT_EQ(Progress(), "p100");
    EXPECT_EQ(Narrow(uncounted->GetDisplayText()), "Clip 1 - 100%");
}

TEST_F(CopyWorkerTest, WhatIsAtTheDestinationCountsOnlyWhenWholeAndIsNeverReplaced)
{
    Load({ { 1, { kMiB + 3 }, 2000 }, { 2, { 5000 }, 10 } });
    const CString root = Root("dest");
    ASSERT_EQ(Run(CopyOf(Clip(0), root)), 0);
    const fs::path folder = RootPath("dest") / "GID0001";
    // Kept for comparison: the second run may neither add nor remove a file here.
    const auto whole = RegularFilesBelow(folder);

    // The whole copy of an earlier run: nothing copied, success, no renames.
    const int renames = m_owner.renamesQueued;
    const auto again = CopyOf(Clip(0), root);
    EXPECT_TRUE(again->CheckDestination());
    EXPECT_EQ(Run(again), 0);
    EXPECT_TRUE(again->CompletedClips().empty());
    EXPECT_TRUE(again->CreatedFiles().empty());
    EXPECT_EQ(RegularFilesBelow(folder), whole);
    EXPECT_EQ(m_owner.renamesQueued, renames);

    // A file under a clip file's name that is not as long as its source.
    struct Case {
        const char* what;
        std::string file;
        std::string bytes;
    } cases[] {
        { "a media file cut short", "VIDEO/" + VideoName(2, 0), "short" },
        { "a longer information file", "0002M01.XML", std::string(100000, 'x') },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the case before planted, so the folder holds nothing but this case's file.
        fs::remove_all(RootPath("dest") / "GID0002");
        fs::create_directories((RootPath("dest") / "GID0002" / c.file).parent_path());
        WriteWholeFile(RootPath("dest") / "GID0002" / c.file, c.bytes);
        const auto command = CopyOf(Clip(1), root);
        // The check foretells the refusal, and the run then fails without leaving any other file
        // of the clip beside the planted one.
        EXPECT_FALSE(command->CheckDestination());
        EXPECT_EQ(Run(command), -1);
        EXPECT_EQ(RegularFilesBelow(RootPath("dest") / "GID0002"), std::vector<std::string> { c.file });
        // A file the command did not create keeps its bytes, even though the copy failed because
        // of it.
        EXPECT_EQ(ReadWholeFile(RootPath("dest") / "GID0002" / c.file), c.bytes);
    }

    // Another clip's information of the same length under the name.
    fs::remove_all(RootPath("dest") / "GID0002");
    fs::create_directories(RootPath("dest") / "GID0002");
    std::string other = ReadWholeFile(Card() / "BIN0001" / "0002M01.XML");
    // Both names are six characters, so the file keeps its length and a comparison of sizes alone
    // would take it for the right one. The content of the information file has to decide.
    other.replace(other.find("Clip 2"), 6, "Clip 9");
    WriteWholeFile(RootPath("dest") / "GID0002" / "0002M01.XML", other);
    EXPECT_FALSE(CopyOf(Clip(1), root)->CheckDestination());
}

// A playlist of two clips, failing in the second: nothing the command made
// stays, the first clip's whole files included.
TEST_F(CopyWorkerTest, EveryFailureAndACancelLeaveNoFileTheCommandCreated)
{
    Load({ { 1, { kMiB + 100 }, 700 }, { 2, { 2 * kMiB + 5 }, 900 } }, true);
    const CIngestItem& playlist = *Playlist();
    ASSERT_EQ(playlist.GetClipCount(), 2);
    const ULONGLONG firstClip = static_cast<ULONGLONG>(playlist.GetClip(0, nullptr, nullptr)->GetTotalSize());
    const fs::path secondAudio = Card() / "BIN0001" / "AUDIO" / AudioName(2);

    // The cases run in this order on one card. The last two change the second clip's sources for
    // good, by lengthening the video and by replacing the audio file, so a case that needs an
    // intact card belongs before them.
    struct Case {
        const char* what;
        std::function<PTypedRefObject<CCopyWorker::CCommand>(const CString& root)> make;
        LONG status;
        std::function<void(const fs::path& root)> arrange;
        std::vector<std::string> kept;
    } cases[] {
        { "a read fails in the middle of a file",
            [&](const CString& root) {
                // The second clip's video is 2 MiB and 5 bytes. Its first block is read and
                // counted, which reaches the limit, and the read of its second block fails with
                // the temporary file partly written.
                return PTypedRefObject<CCopyWorker::CCommand>(new CFailingCopyCommand(Playlist(), root, true, firstClip + kMiB));
            },
            -1, nullptr, {} },
        { "a write fails at the start of the second clip",
            [&](const CString& root) {
                // All of the first clip is written while the count is still below the limit. The
                // count reaches it exactly at the clip's end, so the very next write, the second
                // clip's first, fails.
                return PTypedRefObject<CCopyWorker::CCommand>(new CFailingCopyCommand(Playlist(), root, false, firstClip));
            },
            -1, nullptr, {} },
        { "the second clip's folder cannot be made", [&](const CString& root) { return CopyOf(Playlist(), root); }, -1,
            [](const fs::path& root) { WriteWholeFile(root / "GID0002", "in the way"); }, { "GID0002" } },
        { "a cancel in the second clip", [&](const CString& root) { return CopyOf(Playlist(), root); }, -2,
            [&](const fs::path&) {
                m_onTick = [&] {
                    // The clip name is tested before the exchange, so looks during the first clip
                    // do not use up the flag. The cancel therefore comes when a whole clip already
                    // stands at the destination and has to be removed again.
                    if (m_worker.GetCurrentClipName() == CString(u"Clip 2") && !m_pausedAt.exchange(true))
                        m_worker.Stop(false);
                    return GetTickCount();
                };
            },
            {} },
        { "a source that grows while it is copied", [&](const CString& root) { return CopyOf(Playlist(), root); }, -1,
            [&](const fs::path&) {
                m_onTick = [&] {
                    // Lengthens the video after its copy has begun, so the file no longer has the
                    // size the command set out with. This has to end as a failure, not as a short
                    // or mixed copy.
                    if (m_worker.GetCurrentClipName() == CString(u"Clip 2") && !m_pausedAt.exchange(true))
                        std::ofstream(Card() / "BIN0001" / "VIDEO" / VideoName(2, 0), std::ios::app) << "more";
                    return GetTickCount();
                };
            },
            {} },
        { "a source of the second clip that cannot be opened", [&](const CString& root) { return CopyOf(Playlist(), root); },
            -1,
            [&](const fs::path&) {
                fs::remove(secondAudio);
                // The name still exists, but as a FIFO and not as a regular file, so the clip is
                // listed as before and the failure comes at the audio file.
                ASSERT_EQ(mkfifo(secondAudio.c_str(), 0600), 0);
            },
            {} },
    };
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "dest" + std::to_string(run++);
        fs::create_directories(RootPath(name));
        // The hook and the flag of the case before are cleared first, since that hook would
        // otherwise act on this copy as well.
        m_onTick = nullptr;
        m_pausedAt = false;
        if (c.arrange)
            c.arrange(RootPath(name));
        const auto command = c.make(Root(name));
        EXPECT_EQ(Run(command), c.status);
        EXPECT_TRUE(command->CreatedFiles().empty());
        // Anything beyond the file the case itself planted is a leftover of the command. The first
        // clip's finished files count too, because a playlist is undone as a whole.
        EXPECT_EQ(RegularFilesBelow(RootPath(name)), c.kept);
    }
}

TEST_F(CopyWorkerTest, AFullDiskInTheSecondClipLeavesNoFileTheCommandCreated)
{
    Load({ { 1, { kMiB + 100 }, 700 }, { 2, { 2 * kMiB + 5 }, 900 } }, true);
    // The volume has to take the first clip, a little over 1 MiB, but not both, which come to more
    // than 3 MiB. The disk then fills up in the second clip.
    CSmallVolume volume(2048);
    // Mounting depends on the rights of the machine running the test, so a refusal skips the test
    // instead of failing it.
    if (!volume.IsMounted())
        GTEST_SKIP() << "no small volume can be mounted here";
    const auto command = CopyOf(Playlist(), Wide((volume.Path() / "dest").string()));
    EXPECT_EQ(Run(command), -1);
    EXPECT_TRUE(RegularFilesBelow(volume.Path()).empty());
}

TEST_F(CopyWorkerTest, StopDuringAPauseCancelsOnlyOnResumeAndStopAllDropsTheQueue)
{
    Load({ { 1, { 3 * kMiB }, 100 } });
    const CString root = Root("dest");
    // Where the first video file grows until it is whole. With a 3 MiB file, a pause after the
    // first block leaves it here, incomplete.
    const fs::path temporary = RootPath("dest") / "GID0001" / "VIDEO" / (VideoName(1, 0) + ".~copy");

    PauseAtFirstProgress();
    const auto paused = CopyOf(Clip(0), root);
    m_worker.Enqueue(paused);
    ASSERT_TRUE(PumpUntilCount("paused", 1)) << Join(m_messages);
    const auto start = Clock::now();
    m_worker.Stop(false);
    // Stop just marks the command and returns. If it waited for the copy to end it would hang
    // here, since the copy is paused.
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1000));
    ASSERT_TRUE(PumpUntilCount("stopped0", 1));
    ASSERT_TRUE(PumpUntilCount("empty", 1)) << "the register queue is idle";
    // Still paused in the middle of the file: nothing ended, nothing deleted.
    EXPECT_EQ(Count("finished"), 0);
    // The status says cancelled from the moment of the Stop, while the temporary file stays until
    // the resumed copy notices the cancel and cleans up.
    EXPECT_EQ(paused->GetStatus(), -2);
    EXPECT_TRUE(fs::exists(temporary));
    EXPECT_TRUE(m_worker.IsBusy());
    EXPECT_EQ(Narrow(m_worker.GetCurrentClipName()), "Clip 1");
    EXPECT_EQ(Narrow(m_worker.GetCurrentItemName()), "Clip 1");
    m_worker.Resume();
    ASSERT_TRUE(PumpUntilCount("finished", 1));
    // One "empty" came with the Stop and another comes when the cancelled copy really ends, so two
    // are expected in all.
    ASSERT_TRUE(PumpUntilCount("empty", 2));
    EXPECT_EQ(paused->GetStatus(), -2);
    EXPECT_TRUE(RegularFilesBelow(RootPath("dest")).empty());

    // Stop All with three commands queued behind a paused one.
    m_messages.clear();
    PauseAtFirstProgress();
    const auto running = CopyOf(Clip(0), Root("all"));
    m_worker.Enqueue(running);
    ASSERT_TRUE(PumpUntilCount("paused", 1));
    std::vector<PTypedRefObject<CCopyWorker::CCommand>> queued;
    for (int i = 0; i < 3; ++i) {
        queued.push_back(CopyOf(Clip(0), Root("queued" + std::to_string(i))));
        m_worker.Enqueue(queued.back());
    }
    m_worker.Stop(true);
    // A queued command counts as its own duplicate, so a false answer shows that it has left the
    // queue. This is asked before any pumping, because Stop(true) must empty the queue before it
    // returns.
    for (const auto& command : queued)
        EXPECT_FALSE(m_worker.IsDuplicate(*command)) << "the queue is empty at once";
    ASSERT_TRUE(PumpUntilCount("empty", 1));
    m_worker.Resume();
    ASSERT_TRUE(PumpUntilCount("empty", 2));
    EXPECT_TRUE(InOrder({ "started", "paused", "queued", "queued", "queued", "stopped1", "empty", "resumed", "finished",
        "empty" }))
        << Join(m_messages);
    // The three dropped commands never began: there is no "started" for them, and their status is
    // -3 where the running one has -2.
    EXPECT_EQ(Count("started"), 1);
    EXPECT_EQ(running->GetStatus(), -2);
    for (const auto& command : queued)
        EXPECT_EQ(command->GetStatus(), -3);
    EXPECT_TRUE(RegularFilesBelow(m_dir.Path() / "all").empty());
}

TEST_F(CopyWorkerTest, ADuplicateIsTheSameItemKindAndRootWithRootsComparedExactly)
{
    Load({ { 1, { 1000 }, 10 }, { 2, { 1000 }, 10 } });
    // The paused worker keeps the first command in the queue, where IsDuplicate can find it, and
    // nothing is written below the made-up root.
    m_worker.Pause();
    m_worker.Enqueue(CopyOf(Clip(0), u"/media/Work/Dest"));
    struct Case {
        const char* what;
        int clip;
        const char16_t* root;
        bool duplicate;
    } cases[] {
        { "the same root", 0, u"/media/Work/Dest", true },
        { "a trailing separator", 0, u"/media/Work/Dest/", true },
        { "the other separator", 0, u"\\media\\Work\\Dest\\", true },
        { "a root differing in case", 0, u"/media/work/Dest", false },
        { "another clip", 1, u"/media/Work/Dest", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new command object is made for each question, so the answer comes from item and root
        // and not from object identity. Separators are evened out first, but letter case is not.
        EXPECT_EQ(m_worker.IsDuplicate(*CopyOf(Clip(c.clip), c.root)), c.duplicate);
    }
    m_worker.Stop(true);
    EXPECT_FALSE(m_worker.IsDuplicate(*CopyOf(Clip(0), u"/media/Work/Dest")));
}

// Adds an editor peer that receives the rename requests and can hold back its replies.
class CopyEditorTest : public CopyWorkerTest {
protected:
    void SetUp() override
    {
        // The peer is up and its window known before the base fixture starts the worker, so even
        // the first rename finds an editor.
        ASSERT_TRUE(m_peer.Start());
        ASSERT_TRUE(m_peer.WaitReady());
        m_peer.Send("window");
        const auto line = m_peer.WaitLine("window ");
        ASSERT_TRUE(line);
        // Drops the seven characters of "window " and keeps the handle as text, the form in which
        // the peer's later lines name it.
        m_editor = line->substr(7);
        CopyWorkerTest::SetUp();
    }
    // Builds the line the peer is expected to report for one rename, so a test can compare window
    // and bytes at once.
    std::string RenameLine(const CString& oldPath, const CString& newPath) const
    {
        const std::vector<BYTE> record = BuildShotRenameData(oldPath, newPath);
        return "copydata 4 " + m_editor + " " + PeerHex(std::span(record.data(), record.size()));
    }

    CEditorPeer m_peer;
    std::string m_editor;
};

TEST_F(CopyEditorTest, RenamesReachTheEditorAfterTheCopyInOrderAndTheEndNoticeWaitsForThem)
{
    const std::vector<BYTE> small = BuildShotRenameData(u"a", u"bc");
    // Two UTF-16 little-endian strings, each with its terminator, and one more zero character at
    // the end: 2 + 2 + 4 + 2 + 2 = 12 bytes.
    EXPECT_EQ(small, (std::vector<BYTE> { 'a', 0, 0, 0, 'b', 0, 'c', 0, 0, 0, 0, 0 }));

    Load({ { 1, { 5000 }, 10 }, { 2, { 7000 }, 10 } }, true);
    m_peer.Send("copydata-hold");
    // Makes sure the peer has taken the hold before the copy starts. Otherwise it might answer the
    // first rename at once and the wait below would prove nothing.
    ASSERT_TRUE(m_peer.Sync());
    const auto command = CopyOf(Playlist(), Root("dest"));
    m_worker.Enqueue(command);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const auto line = m_peer.WaitLine("copydata ", kBoundMs);
        ASSERT_TRUE(line) << m_peer.Transcript();
        // The copy must report its end in the first round while the editor still holds its reply,
        // which shows that the copy does not wait for the rename.
        ASSERT_TRUE(PumpUntilCount("finished", 1));
        const CIngestItem& clip = *Playlist()->GetClip(i, nullptr, nullptr);
        EXPECT_EQ(*line, RenameLine(clip.GetClipFolder() + clip.GetInfoFileName(), command->CompletedClips()[i]));
        if (i == 0) {
            // The first reply is held: the copy has ended, its notice waits.
            PumpUntil([] { return false; }, 0);
            // The pump with no time limit left just handles what is already posted, so an "empty"
            // sent too early would be seen here.
            EXPECT_EQ(Count("empty"), 0);
            m_peer.Send("copydata-release");
        }
    }
    ASSERT_TRUE(PumpUntilCount("empty", 1));
    EXPECT_EQ(m_messages.back(), "empty");
    // Two clips give two requests; a third line would mean that one was sent twice.
    EXPECT_FALSE(m_peer.WaitLine("copydata ", 0));
}

TEST_F(CopyEditorTest, AnEditorHoldingItsReplyDelaysOnlyTheEndNoticeAndOnlyUpToTheBound)
{
    Load({ { 1, { 5000 }, 10 }, { 2, { 7000 }, 10 } });
    m_peer.Send("copydata-hold");
    ASSERT_TRUE(m_peer.Sync());
    m_worker.Enqueue(CopyOf(Clip(0), Root("dest")));
    // The request has arrived and its reply is being held, so the register queue is busy from here
    // on.
    ASSERT_TRUE(m_peer.WaitLine("copydata ", kBoundMs));
    const auto held = Clock::now();
    ASSERT_TRUE(PumpUntilCount("finished", 1));
    // The copy goes on while the rename waits for the editor.
    const auto second = CopyOf(Clip(1), Root("dest"));
    EXPECT_EQ(Run(second), 0);
    const auto start = Clock::now();
    m_worker.Stop(false);
    // No copy is running now, but a rename is still waiting for the editor. Stop must not wait for
    // that reply either.
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1000));
    ASSERT_TRUE(PumpUntilCount("empty", 1));
    // Each of the two renames may use up the full editor timeout in turn, and 3 seconds are
    // allowed on top for the rest.
    EXPECT_LT(Clock::now() - held, std::chrono::milliseconds(2 * kEditorTimeoutMs + 3000));
    EXPECT_TRUE(InOrder({ "started", "finished", "started", "finished", "stopped0", "empty" })) << Join(m_messages);
    // The first copy ended with its rename still pending, so no notice came between the two
    // copies, and the Stop did not add a second one.
    EXPECT_EQ(Count("empty"), 1);
    EXPECT_EQ(m_messages.back(), "empty");
    m_peer.Send("copydata-release");
}

// A process killed in the middle of a file leaves its partial copy under
// the temporary name only; the next copy removes it and completes the clip.
TEST_F(CopyWorkerTest, ACopyKilledMidFileLeavesNothingUnderTheClipsNamesAndTheNextCompletesIt)
{
    Load({ { 1, { 3 * kMiB + 11, 2000 }, 500 } });
    const fs::path dest = RootPath("dest");
    const std::string errors = (m_dir.Path() / "helper.txt").string();
    {
        CProgramRun helper(COPY_HELPER_PATH, { Card().string(), dest.string() }, {}, errors);
        // Also ends when the helper exits, so a helper that fails to start its copy is reported at
        // once and not after the full bound.
        ASSERT_TRUE(PumpUntil([&] { return helper.Errors().find("paused") != std::string::npos || helper.Wait(0) >= 0; }))
            << helper.Errors();
        // "paused" has to be the very first output; anything before it would be an error message.
        ASSERT_EQ(helper.Errors().find("paused"), 0U) << helper.Errors();
        // SIGKILL cannot be caught, so no cleanup of the helper runs and the disk stays as it was
        // in the middle of the file.
        kill(helper.Pid(), SIGKILL);
        // An end by signal is reported as 128 plus the signal number, here 128 + 9 = 137.
        EXPECT_EQ(helper.Wait(kBoundMs), 128 + SIGKILL);
    }
    const CIngestItem& clip = *Clip(0);
    std::vector<CString> names;
    clip.GetCopyFileNames(names);
    for (const CString& name : names)
        EXPECT_FALSE(fs::exists(dest / "GID0001" / Narrow(name))) << Narrow(name);
    EXPECT_TRUE(fs::exists(dest / "GID0001" / "VIDEO" / (VideoName(1, 0) + ".~copy")));

    const auto command = CopyOf(Clip(0), Wide(dest.string()));
    ASSERT_EQ(Run(command), 0);
    ExpectSameFiles(clip, Wide((dest / "GID0001").string() + "/"));
    // The same number of files as the clip has names, so the temporary file left by the killed
    // process is gone as well.
    EXPECT_EQ(RegularFilesBelow(dest / "GID0001").size(), names.size());
}
