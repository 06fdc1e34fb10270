// The editor link against the editor peer, a second process serving the
// pipe and the shared block.

#include "discwright/common/WindowHelpers.h"
#include "discwright/engine/CBlobStream.h"
#include "discwright/engine/CWriteMovieParam.h"
#include "discwright/engine/HostContent.h"
#include "discwright/engine/HostLink.h"
#include "discwright/engine/HostWorkFolder.h"
#include "discwright/engine/tests/HostTestEnvironment.h"
#include "peers/kavel/EditorPeer.h"
#include "platform/base/WinError.h"
#include "platform/kernel/FileMapping.h"
#include "platform/kernel/Pipes.h"
#include "platform/kernel/Threads.h"
#include "platform/ui/CException.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Windows.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <functional>
#include <optional>

namespace {

using namespace std::chrono_literals;

// Handed to HostRunExports as the message to post. Its notice travels in wParam, unlike the other
// two recorded messages, which use lParam.
constexpr UINT kExportMessage = 0x4CB;

// One posted message with its parameters kept raw. One of the two is a pointer to a heap record,
// which TearDown has to free.
struct CSeen {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
// Filled by the window procedure, which runs on the test's own thread while it pumps, so no lock
// is needed. Clearing it in the middle of a test would leak the records it points to.
std::vector<CSeen> g_seen;

// Keeps the records instead of freeing them, so that tests can look into them after the message
// has been dispatched.
LRESULT Recording(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_DVDMENU_HOSTRECORD || msg == WM_DVDMENU_HOSTDATA || msg == kExportMessage)
        g_seen.push_back({ msg, wParam, lParam });
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

HWND MakeWindow()
{
    // A window class can be registered only once in a process, while each test makes a new window;
    // the static flag carries the result over.
    static bool registered = false;
    if (!registered) {
        WNDCLASSW wc {};
        wc.lpfnWndProc = Recording;
        wc.lpszClassName = u"HostLinkTestWindow";
        registered = RegisterClassW(&wc) != 0;
    }
    return CreateWindowExW(0, u"HostLinkTestWindow", u"", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, nullptr, nullptr,
        nullptr, nullptr);
}

// Dispatches this thread's messages until `done` holds or the time is up.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // Pumping comes before the question, because the conditions often count messages that are
        // recorded only when dispatched. The condition is also asked once more before the time
        // limit is looked at.
        PumpWaitingMessages();
        if (done())
            return true;
        if (std::chrono::steady_clock::now() > end)
            return false;
        Sleep(10);
    }
}

size_t CountSeen(UINT message)
{
    return static_cast<size_t>(
        std::count_if(g_seen.begin(), g_seen.end(), [&](const CSeen& s) { return s.message == message; }));
}

HostContentId TestId() { return HostContentId { { 1, 2, 3, 4 } }; }
// TestId as the peer prints it: each word with its lowest byte first, so 1 becomes 01000000.
constexpr const char* kTestIdHex = "01000000020000000300000004000000";

// Reads four bytes, lowest first. at() throws on a payload that is too short, so the test fails
// instead of reading past the end.
DWORD Word(const std::vector<BYTE>& bytes, size_t offset)
{
    return static_cast<DWORD>(bytes.at(offset)) | static_cast<DWORD>(bytes.at(offset + 1)) << 8
        | static_cast<DWORD>(bytes.at(offset + 2)) << 16 | static_cast<DWORD>(bytes.at(offset + 3)) << 24;
}

long long MillisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

class HostLinkTest : public ::testing::Test {
protected:
    // Sets limits in milliseconds that keep the failure tests quick. The time checks below rest on
    // these numbers: a change to replyWait, for example, moves the 1900 expected from a hung
    // editor. The window already exists here, being made with the fixture's members.
    void SetUp() override
    {
        HostLinkTimeouts timeouts;
        timeouts.slotWait = 3000;
        timeouts.replyWait = 2000;
        timeouts.frameWait = 4000;
        timeouts.frameAnswer = 1500;
        timeouts.sharedMutex = 2000;
        SetHostLinkTimeouts(timeouts);
        HostLinkFlags().MainWindow = m_window;
        HostLinkFlags().PendingData = 0;
        g_seen.clear();
    }
    // The link is closed first and the queue pumped afterwards, so that records it had already
    // posted still reach g_seen and are freed. The flags, export target and limits are shared by
    // the whole process and go back to their defaults for the next test.
    void TearDown() override
    {
        m_link.reset();
        // Records posted after the test's last look are still owed to it.
        PumpWaitingMessages();
        for (const CSeen& seen : g_seen) {
            // Each message has its own way of being freed: a frame request goes through
            // FreeHostDataRecord, a chapter change is deleted from lParam and an export notice
            // from wParam.
            if (seen.message == WM_DVDMENU_HOSTDATA)
                FreeHostDataRecord(reinterpret_cast<HostFrameRequest*>(seen.lParam));
            else if (seen.message == WM_DVDMENU_HOSTRECORD)
                delete reinterpret_cast<HostChapterChange*>(seen.lParam);
            else if (seen.message == kExportMessage)
                delete reinterpret_cast<HostExportNotice*>(seen.wParam);
        }
        g_seen.clear();
        HostLinkFlags().MainWindow = nullptr;
        HostLinkFlags().FramesHeld = FALSE;
        HostLinkFlags().FramesSynchronous = FALSE;
        HostLinkFlags().FramesRelative = FALSE;
        SetHostExportTarget(nullptr, 0);
        SetHostLinkTimeouts(HostLinkTimeouts {});
        DestroyWindow(m_window);
    }

    // Starts the editor and opens the link to it.
    void Connect()
    {
        // The peer must be ready before the link is opened. Both ends are then waited for, the
        // peer's own line and the link's state, since either may learn of the connection first.
        ASSERT_TRUE(m_peer.Start());
        ASSERT_TRUE(m_peer.WaitReady());
        if (!m_link)
            m_link.emplace();
        ASSERT_TRUE(m_peer.WaitLine("connected").has_value());
        ASSERT_TRUE(PumpUntil([] { return IsHostLinkConnected(); }));
    }

    CHostTestEnvironment m_environment;
    HWND m_window { MakeWindow() };
    CEditorPeer m_peer;
    // Optional, so that a test decides when the link is opened and TearDown can close it before
    // the window goes.
    std::optional<CHostContent> m_link;
};

TEST_F(HostLinkTest, ContentListProjectInfoAndTimelineFrame)
{
    Connect();
    m_peer.Send("heading My project");
    m_peer.Send("content 7 Dummy: ContentName=\"HEX:0041\" frame=120");
    m_peer.Send("content 9 Dummy: ContentName=\"HEX:0042\"");
    m_peer.Send("project-path /home/user/Movie.kvp");
    // The bytes c3 bc are one letter in UTF-8; the check below expects the single unit 00fc.
    m_peer.Send("project-user J\xc3\xbcrgen");
    m_peer.Send("timeline 345");
    ASSERT_TRUE(m_peer.Sync());

    // Starts with one entry to show that numbers are added behind what is there, while the count
    // covers only the new ones.
    std::vector<DWORD> numbers { 1 };
    std::vector<CString> records;
    CString heading;
    int count = 0;
    ASSERT_TRUE(HostGetContentList(numbers, count, records, heading));
    EXPECT_EQ(count, 2);
    EXPECT_EQ(numbers, (std::vector<DWORD> { 1, 7, 9 })); // appended
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(heading, CString(u"My project"));
    CHostContent first(records[0]);
    EXPECT_EQ(first.m_info.m_strContentName, CString(u"A"));
    EXPECT_EQ(first.m_info.m_nFrameCount, 120);

    CString path, user;
    ASSERT_TRUE(HostGetProjectInfo(path, user));
    EXPECT_EQ(path, CString(u"/home/user/Movie.kvp"));
    EXPECT_EQ(user, CString(u"J\u00fcrgen"));

    LONG frame = 0;
    CHostContent content;
    content.m_info.m_id = TestId();
    ASSERT_TRUE(HostGetTimelineFrame(content, frame));
    EXPECT_EQ(frame, 345);
    const std::optional<CPeerRequest> asked = m_peer.WaitRequest(HOST_REQ_TIMELINE_FRAME);
    ASSERT_TRUE(asked.has_value());
    EXPECT_EQ(PeerHex(asked->payload), kTestIdHex);

    ASSERT_TRUE(HostShowTimelineFrame(content, 77));
    const std::optional<CPeerRequest> shown = m_peer.WaitRequest(HOST_REQ_SHOW_FRAME);
    ASSERT_TRUE(shown.has_value());
    // 16 bytes of id and 4 of frame number, which therefore starts at offset 16.
    ASSERT_EQ(shown->payload.size(), 20u);
    EXPECT_EQ(Word(shown->payload, 16), 77u);
}

TEST_F(HostLinkTest, ResumeStateGoesOutWholeAndComesBack)
{
    Connect();
    CBlobStream saved(TRUE);
    ASSERT_TRUE(saved.Allocate(8));
    // Both values go out as four bytes, lowest first: 44332211 and 55660000, the eight bytes the
    // peer reports.
    saved.WriteUInt(0x11223344);
    saved.WriteUInt(0x6655);
    ASSERT_TRUE(HostSaveResumeState(saved));
    const std::optional<std::string> line = m_peer.WaitLine("saved-resume ");
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(*line, "saved-resume 4433221155660000");

    CBlobStream loaded;
    ASSERT_TRUE(HostLoadResumeState(loaded));
    ASSERT_EQ(loaded.GetSize(), 8u);
    EXPECT_EQ(std::memcmp(loaded.GetData(), saved.GetData(), 8), 0);

    // A snapshot larger than the block less its header is refused.
    CBlobStream huge(TRUE);
    // One byte too many: the header takes 8 bytes, so the largest snapshot is the block size less
    // 8.
    ASSERT_TRUE(huge.Allocate(kHostSharedBlockSize - 7));
    EXPECT_FALSE(HostSaveResumeState(huge));
}

TEST_F(HostLinkTest, ChapterChangesArePostedOneByOne)
{
    Connect();
    // Three changes in one packet, each an id with an old and a new frame. "removed" arrives as
    // kHostChapterRemoved, and the change with an all-zero id is posted like the others.
    m_peer.Send(std::string("chapters ") + kTestIdHex + " 10 20 " + kTestIdHex + " 30 removed "
        + "00000000000000000000000000000000 1 2");
    ASSERT_TRUE(PumpUntil([] { return CountSeen(WM_DVDMENU_HOSTRECORD) == 3; }));
    const auto* first = reinterpret_cast<const HostChapterChange*>(g_seen[0].lParam);
    const auto* second = reinterpret_cast<const HostChapterChange*>(g_seen[1].lParam);
    EXPECT_EQ(g_seen[0].wParam, 0u);
    EXPECT_EQ(first->id, TestId());
    EXPECT_EQ(first->oldFrame, 10u);
    EXPECT_EQ(first->newFrame, 20u);
    EXPECT_EQ(second->oldFrame, 30u);
    EXPECT_EQ(second->newFrame, kHostChapterRemoved);
}

TEST_F(HostLinkTest, FramesComeAsPlaceholderThenPictureAndFromTheCache)
{
    Connect();
    // The peer will answer with pictures 8 wide and 4 high, whose leading word is 5.
    m_peer.Send("frames picture 8 4 5");
    ASSERT_TRUE(m_peer.Sync());
    std::vector<BYTE> data;
    SIZE size {};
    // The picture is not there yet, so the call returns at once with a placeholder 16 wide and
    // leaves the request to the link. In the data a 4-byte word comes first, then two bytes a
    // pixel: brightness, then 0x80 for no colour.
    ASSERT_TRUE(HostGetFrame(TestId(), 100, 0, data, size, TRUE));
    EXPECT_EQ(size.cx, 16);
    ASSERT_EQ(data.size(), kHostPlaceholderBytes);
    EXPECT_EQ(Word(data, 0), 0u);
    EXPECT_EQ(data[4], 0x60);
    EXPECT_EQ(data[5], 0x80);

    // The message tells that the picture has arrived. Its record is still held in g_seen, and
    // PendingData counts it.
    ASSERT_TRUE(PumpUntil([] { return CountSeen(WM_DVDMENU_HOSTDATA) == 1; }));
    EXPECT_EQ(g_seen[0].wParam, 100u);
    const auto* request = reinterpret_cast<const HostFrameRequest*>(g_seen[0].lParam);
    EXPECT_EQ(request->id, TestId());
    EXPECT_EQ(HostLinkFlags().PendingData.load(), 1);
    const std::optional<CPeerRequest> asked = m_peer.WaitRequest(HOST_REQ_FRAME);
    ASSERT_TRUE(asked.has_value());
    EXPECT_EQ(asked->payload.size(), kHostFramePayload);
    EXPECT_EQ(Word(asked->payload, 16), 100u);

    // Now from the cache, without asking the editor.
    ASSERT_TRUE(HostGetFrame(TestId(), 100, 0, data, size, TRUE));
    EXPECT_EQ(size.cx, 8);
    EXPECT_EQ(size.cy, 4);
    ASSERT_EQ(data.size(), 4u + 8 * 4 * 2);
    EXPECT_EQ(Word(data, 0), 5u);
    // Pixel 3 of the first row is at 4 + 2 * 3 = 10. A row takes 16 bytes, so pixel 1 of row 2 is
    // at 4 + 32 + 2 = 38.
    EXPECT_EQ(data[4 + 2 * 3], PeerPictureLuma(3, 0, 100));
    EXPECT_EQ(data[4 + 8 * 2 * 2 + 2], PeerPictureLuma(1, 2, 100));
    EXPECT_EQ(data[5], 0x80);

    // Synchronous, and relative to the in point: frame 0 of a content at 300.
    HostLinkFlags().FramesSynchronous = TRUE;
    HostLinkFlags().FramesRelative = TRUE;
    // Frame 0 plus the in point 300 makes 300, which is the number the editor must be asked for.
    ASSERT_TRUE(HostGetFrame(TestId(), 0, 300, data, size, TRUE));
    EXPECT_EQ(size.cx, 8);
    EXPECT_EQ(data[4], PeerPictureLuma(0, 0, 300));
    // This also proves that the cached call sent nothing: otherwise the next frame request here
    // would be for 100, not 300.
    const std::optional<CPeerRequest> relative = m_peer.WaitRequest(HOST_REQ_FRAME);
    ASSERT_TRUE(relative.has_value());
    EXPECT_EQ(Word(relative->payload, 16), 300u);
    EXPECT_EQ(CountSeen(WM_DVDMENU_HOSTDATA), 1u); // not posted while synchronous
}

TEST_F(HostLinkTest, NewestFrameWishIsServedNext)
{
    // Held before the link opens, so that nothing is served until all the wishes are in the queue.
    HostLinkFlags().FramesHeld = TRUE;
    Connect();
    std::vector<BYTE> data;
    SIZE size {};
    // A new wish goes right behind the one in front, and a repeated one is moved, not added. The
    // queue grows as 1, then 1 2, then 1 3 2, and the second wish for 2 makes it 1 2 3.
    for (DWORD frame : { 1u, 2u, 3u, 2u }) // 2 again, from third place to second
        ASSERT_TRUE(HostGetFrame(TestId(), frame, 0, data, size, TRUE));
    EXPECT_EQ(GetHostFrameQueueLength(), 3u);
    HostLinkFlags().FramesHeld = FALSE;
    std::vector<DWORD> order;
    for (int i = 0; i < 3; ++i) {
        const std::optional<CPeerRequest> asked = m_peer.WaitRequest(HOST_REQ_FRAME);
        ASSERT_TRUE(asked.has_value());
        order.push_back(Word(asked->payload, 16));
        PumpWaitingMessages();
    }
    EXPECT_EQ(order, (std::vector<DWORD> { 1, 2, 3 }));
}

TEST_F(HostLinkTest, ExportsAreAskedForAndReported)
{
    Connect();
    CString folder;
    ASSERT_TRUE(CString::FromUtf8(m_environment.Folder().string(), folder));
    // The export path is built from the work folder, so that has to be set before the request.
    SetWorkFolder(folder, FALSE, FALSE, FALSE);

    // The escaped file name reads "a.mpg", which the path check below relies on.
    CHostContent content(u"Dummy: fps=25 AspectX=16 AspectY=9 inframe=10 outframe=90 frame=100 FileName=\"HEX:0061002e006d00700067\"");
    content.m_info.m_id = TestId();
    CWriteMovieParam parameters;
    parameters.m_video.bitrate = 5000000;
    parameters.m_video.maxBitrate = 8000000;
    parameters.m_audio.format = AUDIO_LPCM;
    parameters.m_audio.samplingRate = 48000;
    parameters.m_audio.channels = 1;
    parameters.m_audio.bitrate = 192000;
    parameters.m_audio.emphasis = 1;
    parameters.m_audio.copyright = 1;
    parameters.m_audio.channelLayout = 1;
    ASSERT_TRUE(HostExportContent(content, parameters));
    // The chosen settings are also written back into the content, not only sent to the editor.
    EXPECT_EQ(content.m_info.m_video.bitrate, 5000000);
    EXPECT_EQ(content.m_info.m_audio.format, AUDIO_LPCM);

    const std::optional<CPeerRequest> asked = m_peer.WaitRequest(HOST_REQ_EXPORT);
    ASSERT_TRUE(asked.has_value());
    const std::vector<BYTE>& p = asked->payload;
    ASSERT_EQ(p.size(), kHostExportPayload);
    // These 21 words follow the 16-byte id and fill offsets 16 to 99; the path starts at 100. The
    // last two are the in and out frames. Height 576 goes out although the record names no height.
    const std::vector<DWORD> expected { 720, 576, 1, 5000000, 8000000, 3, 0, 1, 2, 48000, 1, 192000, 4, 2, 0, 0, 1,
        2, 192, 10, 90 };
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(Word(p, 16 + 4 * i), expected[i]) << "word at " << 16 + 4 * i;
    CString path;
    // The path is UTF-16 with the low byte first and ends at a zero unit, or at the end of the
    // payload if there is none.
    for (size_t i = 100; i + 1 < p.size() && (p[i] | p[i + 1]) != 0; i += 2)
        path += static_cast<char16_t>(p[i] | p[i + 1] << 8);
    EXPECT_EQ(path, GetWorkFolder() + u"a.mpg");

    // A file name from the editor that is not a bare name is refused.
    content.m_info.m_strFileName = u"../../escape.mpg";
    EXPECT_FALSE(HostExportContent(content, parameters));

    m_peer.Send("exports-progress 2");
    ASSERT_TRUE(m_peer.Sync());
    ASSERT_TRUE(HostRunExports(m_window, TRUE, kExportMessage));
    // Two progress notices and one closing notice are due. The condition reads the newest record
    // as an export notice, so it holds only while no other kind of message is recorded last.
    ASSERT_TRUE(PumpUntil([] {
        return !g_seen.empty() && reinterpret_cast<const HostExportNotice*>(g_seen.back().wParam)->kind != HOST_EXPORT_PROGRESS;
    }));
    ASSERT_EQ(CountSeen(kExportMessage), 3u);
    EXPECT_EQ(reinterpret_cast<const HostExportNotice*>(g_seen[0].wParam)->kind, HOST_EXPORT_PROGRESS);
    EXPECT_EQ(reinterpret_cast<const HostExportNotice*>(g_seen[2].wParam)->kind, HOST_EXPORT_DONE);

    // Failure, reported to the window; then a stop without a window waits
    // for the editor's end event.
    m_peer.Send("exports-status 1");
    ASSERT_TRUE(m_peer.Sync());
    ASSERT_TRUE(HostRunExports(m_window, TRUE, kExportMessage));
    // g_seen still holds the three notices of the first run, so the failure is the fourth.
    ASSERT_TRUE(PumpUntil([] { return CountSeen(kExportMessage) == 4; }));
    EXPECT_EQ(reinterpret_cast<const HostExportNotice*>(g_seen[3].wParam)->kind, HOST_EXPORT_FAILED);
    EXPECT_TRUE(HostRunExports(nullptr, FALSE, 0));
}

TEST_F(HostLinkTest, CommandsAndTheClosingNotice)
{
    Connect();
    // The TRUE says little, since both calls here also return it when no editor is connected. The
    // request arriving at the peer is the real proof.
    EXPECT_TRUE(HostPostCommand(TRUE, 1));
    const std::optional<CPeerRequest> command = m_peer.WaitRequest(HOST_REQ_COMMAND);
    ASSERT_TRUE(command.has_value());
    EXPECT_EQ(Word(command->payload, 0), 1u);
    EXPECT_TRUE(HostNotifyClose());
    EXPECT_TRUE(m_peer.WaitRequest(HOST_REQ_CLOSING).has_value());
}

TEST_F(HostLinkTest, WithoutAnEditorRequestsFailAtOnce)
{
    m_link.emplace();
    std::vector<DWORD> numbers;
    std::vector<CString> records;
    // Filled beforehand to show that a failed call empties both texts.
    CString heading, path = u"old", user = u"old";
    int count = 0;
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(HostGetContentList(numbers, count, records, heading));
    EXPECT_EQ(GetLastError(), ERROR_PIPE_NOT_CONNECTED);
    EXPECT_FALSE(HostGetProjectInfo(path, user));
    EXPECT_TRUE(path.IsEmpty() && user.IsEmpty());
    CBlobStream blob;
    EXPECT_FALSE(HostLoadResumeState(blob));
    std::vector<BYTE> data;
    SIZE size {};
    HostLinkFlags().FramesSynchronous = TRUE;
    EXPECT_FALSE(HostGetFrame(TestId(), 5, 0, data, size, TRUE));
    // The limit covers all four calls together and lies below the 2000 ms reply wait, so none of
    // them can have waited for an answer.
    EXPECT_LT(MillisecondsSince(start), 1500);

    start = std::chrono::steady_clock::now();
    // Unlike the requests above, a command waits about a second without an editor and then still
    // reports success.
    EXPECT_TRUE(HostPostCommand(TRUE, 0));
    EXPECT_GE(MillisecondsSince(start), 900);
    EXPECT_LT(MillisecondsSince(start), 2500);
    EXPECT_TRUE(HostNotifyClose());
}

TEST_F(HostLinkTest, SurvivesTheEditorLeavingAndComingBack)
{
    Connect();
    m_peer.Send("heading first");
    std::vector<DWORD> numbers;
    std::vector<CString> records;
    CString heading;
    int count = 0;
    ASSERT_TRUE(HostGetContentList(numbers, count, records, heading));
    m_peer.Crash();
    // The link notices the loss on its own, a little after the crash, so the failing call must
    // wait for that state.
    ASSERT_TRUE(PumpUntil([] { return !IsHostLinkConnected(); }));
    EXPECT_FALSE(HostGetContentList(numbers, count, records, heading));

    // A second peer process, while the link object stays the same: it has to find the new editor
    // by itself. The changed heading shows that the answer comes from there.
    CEditorPeer again;
    ASSERT_TRUE(again.Start());
    ASSERT_TRUE(again.WaitReady());
    again.Send("heading second");
    ASSERT_TRUE(again.WaitLine("connected").has_value());
    ASSERT_TRUE(PumpUntil([] { return IsHostLinkConnected(); }));
    ASSERT_TRUE(HostGetContentList(numbers, count, records, heading));
    EXPECT_EQ(heading, CString(u"second"));
}

TEST_F(HostLinkTest, AHungEditorTimesOutAndALateAnswerMeetsNoOne)
{
    Connect();
    m_peer.Send("heading late");
    // The answer to request 7, the content list, comes after 3000 ms, beyond the reply wait of
    // 2000. The bounds below leave some room on both sides of that wait.
    m_peer.Send("delay 7 3000");
    ASSERT_TRUE(m_peer.Sync());
    std::vector<DWORD> numbers;
    std::vector<CString> records;
    CString heading;
    int count = 0;
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(HostGetContentList(numbers, count, records, heading));
    EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
    EXPECT_GE(MillisecondsSince(start), 1900);
    EXPECT_LT(MillisecondsSince(start), 4000);

    m_peer.Send("delay 7 0");
    m_peer.Send("heading fresh");
    ASSERT_TRUE(m_peer.Sync());
    ASSERT_TRUE(PumpUntil([] { return IsHostLinkConnected(); }));
    // The delayed answer to the first request must not be taken for this one, which would show as
    // the old heading.
    ASSERT_TRUE(HostGetContentList(numbers, count, records, heading));
    EXPECT_EQ(heading, CString(u"fresh"));

    // Now the whole peer stands still, not just one answer; a plain request and a synchronous
    // frame must both give up in time.
    m_peer.Send("hang");
    ASSERT_TRUE(m_peer.Sync());
    start = std::chrono::steady_clock::now();
    CString path, user;
    EXPECT_FALSE(HostGetProjectInfo(path, user));
    EXPECT_LT(MillisecondsSince(start), 4000);
    HostLinkFlags().FramesSynchronous = TRUE;
    std::vector<BYTE> data;
    SIZE size {};
    start = std::chrono::steady_clock::now();
    EXPECT_FALSE(HostGetFrame(TestId(), 9, 0, data, size, FALSE));
    EXPECT_LT(MillisecondsSince(start), 6000);
    m_peer.Send("unhang");
}

TEST_F(HostLinkTest, MalformedPacketsAndBlocksAreRefused)
{
    Connect();
    // Bad magic, too short, too long (skipped whole), chapters of 25 bytes,
    // a short event; then a good chapter packet still gets through.
    m_peer.Send("raw 5555555555555555");
    m_peer.Send("raw 3412040008000000");
    // The second field is the length with the low byte first, and it includes the 8-byte head:
    // d007 is 2000, so 1992 bytes of zeros follow. In the same way 2100 is 33, or 8 + 25, and 1c00
    // is 28, or 8 + 20.
    std::string longPacket = "3412d007" "08000000" + std::string(2 * (2000 - 8), '0');
    m_peer.Send("raw " + longPacket);
    m_peer.Send("raw 3412210008000000" + std::string(50, '0'));
    m_peer.Send("raw 34121c0004000000" + std::string(40, '0'));
    m_peer.Send(std::string("chapters ") + kTestIdHex + " 1 2");
    ASSERT_TRUE(PumpUntil([] { return CountSeen(WM_DVDMENU_HOSTRECORD) >= 1; }));
    // The good packet was sent last, so a bad one that had been accepted would already have been
    // counted.
    EXPECT_EQ(CountSeen(WM_DVDMENU_HOSTRECORD), 1u);

    // A content list whose count cannot fit the block.
    m_peer.Send("mute 7");
    ASSERT_TRUE(m_peer.Sync());
    std::vector<DWORD> numbers;
    std::vector<CString> records;
    CString heading;
    int count = 0;
    // The request blocks this thread, so a second one plays the editor. It waits until the muted
    // request has come in, then writes its own block and signals the answer.
    std::thread editor([&] {
        m_peer.WaitLine("muted 7");
        // The first word, an empty heading of one zero byte, then a count of ffffffff.
        m_peer.Send("block 3412000000ffffffff");
        m_peer.Send("event 7 0 0 0");
    });
    EXPECT_FALSE(HostGetContentList(numbers, count, records, heading));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
    // Joined before the variable is used again: assigning to a std::thread that is still joinable
    // ends the program.
    editor.join();
    EXPECT_TRUE(numbers.empty());

    // A heading that is not UTF-8.
    editor = std::thread([&] {
        m_peer.WaitLine("muted 7");
        // The heading is the single byte ff, which cannot occur in UTF-8, followed by its end and
        // a count of 0.
        m_peer.Send("block 34120000ff0000000000");
        m_peer.Send("event 7 0 0 0");
    });
    EXPECT_FALSE(HostGetContentList(numbers, count, records, heading));
    editor.join();

    // A frame whose length does not match its size is not taken; the frame
    // is asked again and then answered.
    m_peer.Send("mute 1");
    ASSERT_TRUE(m_peer.Sync());
    HostLinkFlags().FramesSynchronous = TRUE;
    editor = std::thread([&] {
        m_peer.WaitLine("muted 1");
        // Answers are switched on again before the bad block is signalled, and Sync makes sure of
        // it, so that the repeated request is served by the peer itself.
        m_peer.Send("unmute 1");
        m_peer.Sync();
        // A picture of 4 by 4 with a length of 4096, where two bytes a pixel would make 32.
        m_peer.Send("block 00000000040000000400000000100000");
        m_peer.Send("event 1 0 0 0");
    });
    std::vector<BYTE> data;
    SIZE size {};
    EXPECT_TRUE(HostGetFrame(TestId(), 12, 0, data, size, FALSE));
    editor.join();
    // The bad block claimed a width of 4, so 32 can only come from the second answer.
    EXPECT_EQ(size.cx, 32);

    // Project information without its magic: the first words are shown.
    m_peer.Send("mute 13");
    ASSERT_TRUE(m_peer.Sync());
    editor = std::thread([&] {
        m_peer.WaitLine("muted 13");
        // With the low byte first these are the words 12345678 and 00000001, which the message box
        // must begin with.
        m_peer.Send("block 7856341201000000");
        m_peer.Send("event 13 0 0 0");
    });
    // Drops earlier boxes so that exactly one is counted below.
    CHeadlessMessageBoxes::Take();
    CString path, user;
    EXPECT_FALSE(HostGetProjectInfo(path, user));
    editor.join();
    const std::vector<CMessageBoxRecord> boxes = CHeadlessMessageBoxes::Take();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text.Left(18), CString(u"12345678 00000001 "));
}

TEST_F(HostLinkTest, AConnectValueRestartsTheLink)
{
    Connect();
    // Reading the Connect key restarts the link as a side effect; the object itself is not used
    // again.
    CHostContent other(u"Dummy: Connect=\"\\\\.\\pipe\\somewhere\"");
    // The order matters: "disconnected" shows that the old connection was really dropped before
    // the new one is looked for.
    ASSERT_TRUE(m_peer.WaitLine("disconnected").has_value());
    ASSERT_TRUE(m_peer.WaitLine("connected").has_value()); // the editor's pipe again
    ASSERT_TRUE(PumpUntil([] { return IsHostLinkConnected(); }));
    std::vector<DWORD> numbers;
    std::vector<CString> records;
    CString heading;
    int count = 0;
    EXPECT_TRUE(HostGetContentList(numbers, count, records, heading));
}

// An editor that rewrites the resume record's length while we read it:
// each load either takes one whole record or refuses it, never a length it
// did not check.
TEST_F(HostLinkTest, AResumeLengthChangedWhileReadIsCheckedOnce)
{
    Connect();
    CBlobStream saved(TRUE);
    ASSERT_TRUE(saved.Allocate(8));
    saved.WriteUInt(1);
    saved.WriteUInt(2);
    ASSERT_TRUE(HostSaveResumeState(saved));
    ASSERT_TRUE(m_peer.WaitLine("saved-resume ").has_value());

    // Opens the shared block by name, as another process would, so that the length can be changed
    // behind the link's back.
    const HANDLE mapping = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, u"plattwin_commem");
    ASSERT_NE(mapping, nullptr);
    auto* block = static_cast<BYTE*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, kHostSharedBlockSize));
    ASSERT_NE(block, nullptr);
    std::atomic<bool> stop { false };
    std::thread flipper([&] {
        // The length is the second word of the block. It flips between 8, which is right, and
        // 0x7FFFFFF0, far beyond the block; code that read it twice could check the one and use
        // the other.
        for (DWORD i = 0; !stop; ++i)
            __atomic_store_n(reinterpret_cast<DWORD*>(block + 4), i % 2 == 0 ? 8u : 0x7FFFFFF0u, __ATOMIC_RELAXED);
    });
    int loaded = 0, refused = 0;
    for (int i = 0; i < 100; ++i) {
        CBlobStream blob;
        try {
            if (HostLoadResumeState(blob)) {
                EXPECT_EQ(blob.GetSize(), 8u);
                ++loaded;
            } else {
                // A refusal is a valid outcome, but it has to be for bad data and not for a lost
                // link or a timeout.
                EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
                ++refused;
            }
        } catch (CException* e) {
            e->Delete();
            ADD_FAILURE() << "a length that changed after its check was used";
        }
    }
    // The thread writes through the mapped view, so it must have ended before the view is
    // unmapped.
    stop = true;
    flipper.join();
    EXPECT_EQ(loaded + refused, 100);
    UnmapViewOfFile(block);
    CloseHandle(mapping);
}

// Starts, stops and restarts from several threads at once never lose a
// link thread: once stopped, none is left running.
TEST_F(HostLinkTest, OneLinkThreadWhoeverStartsAndStopsIt)
{
    // Counts threads by the name the system lists for them. One that vanishes during the walk
    // gives an empty name and is not counted.
    const auto linkThreads = [] {
        int count = 0;
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
            std::ifstream comm(task.path() / "comm");
            std::string name;
            std::getline(comm, name);
            count += name == "editor link";
        }
        return count;
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 50; ++i) {
                // The thread number shifts the turn, so different calls meet: in the first round
                // threads 0 and 3 start the link, 1 stops it and 2 restarts it.
                if ((i + t) % 3 == 0)
                    StartHostPipeThread();
                else if ((i + t) % 3 == 1)
                    StopHostPipeThread();
                else
                    RestartHostLinkFor(i % 2 == 0 ? CString(u"\\\\.\\pipe\\elsewhere") : CString(u"\\\\.\\pipe\\plattwin_mc"));
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    // The last call of the racing threads may have been a start, so only after this stop is zero
    // the right count.
    StopHostPipeThread();
    // A stopped thread may take a moment to leave the task list.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (linkThreads() > 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(linkThreads(), 0);
}

TEST(HostFrameCache, KeepsEightFramesAndRefillsInPlace)
{
    HostFrameCache cache;
    const BYTE bytes[8] = { 1, 2, 3, 4, 5, 6, 7, 8 };
    // Without picture data nothing is stored, and the cache stays empty for the count below.
    EXPECT_FALSE(cache.Store(TestId(), 0, nullptr, SIZE { 1, 1 }, 8));
    // Nine frames for eight places: storing frame 8 pushes out frame 0.
    for (LONG frame = 0; frame < 9; ++frame)
        ASSERT_TRUE(cache.Store(TestId(), frame, bytes, SIZE { 1, 2 }, 6));
    EXPECT_EQ(cache.GetCount(), 8u);
    std::vector<BYTE> data;
    SIZE size {};
    EXPECT_FALSE(cache.Find(TestId(), 0, data, size)); // the oldest went
    ASSERT_TRUE(cache.Find(TestId(), 8, data, size));
    EXPECT_EQ(data.size(), 6u);
    EXPECT_EQ(size.cy, 2);
    // The same id and frame again replaces the entry: the count stays at 8 while the data grows
    // from 6 to 8 bytes.
    ASSERT_TRUE(cache.Store(TestId(), 8, bytes, SIZE { 1, 1 }, 8));
    EXPECT_EQ(cache.GetCount(), 8u);
    ASSERT_TRUE(cache.Find(TestId(), 8, data, size));
    EXPECT_EQ(data.size(), 8u);
    HostContentId other = TestId();
    // Only the last word differs, so the lookup has to compare the whole id.
    other.words[3] = 5;
    EXPECT_FALSE(cache.Find(other, 8, data, size));
}

} // namespace
