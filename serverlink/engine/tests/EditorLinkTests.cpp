// The editor link against the editor peer: a real second process with the
// editor's main window.

#include "serverlink/engine/EditorLink.h"

#include "peers/kavel/EditorPeer.h"
#include "platform/base/WinError.h"
#include "platform/testing/ChildProcess.h"
#include "platform/testing/IsolatedRuntime.h"
#include "platform/ui/Windows.h"
#include "serverlink/engine/SharedMem.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Puts the low byte of each unit first, as UTF-16 text lies in memory on a little-endian machine:
// 'c', 0x0063, becomes the bytes 63 00. Each unit thus takes four hex digits.
std::string HexOfText(std::u16string_view text)
{
    std::vector<BYTE> bytes;
    for (char16_t unit : text) {
        bytes.push_back(static_cast<BYTE>(unit));
        bytes.push_back(static_cast<BYTE>(unit >> 8));
    }
    return PeerHex(bytes);
}

// Each test gets its own peer process, and a failed start or wait in SetUp skips the test body
// while TearDown still stops the peer. Tests script the peer with Send, use Sync to know that the
// script has been taken in, and only then call the editor link. The window is opened on request,
// so a test can also run without one.
class EditorLinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_peer.Start());
        ASSERT_TRUE(m_peer.WaitReady()) << Dump();
    }
    void TearDown() override { m_peer.Stop(); }

    // The peer opens its main window; its handle as the peer reports it.
    std::string OpenWindow()
    {
        m_peer.Send("window");
        const std::optional<std::string> line = m_peer.WaitLine("window ");
        // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
        // Without a line the result is an empty string.
        EXPECT_TRUE(line) << Dump();
        // Drops the seven characters of "window " and leaves the handle in decimal digits.
        return line ? line->substr(7) : std::string();
    }
    std::string Dump() const { return m_peer.Transcript(300); }

    CIsolatedRuntime m_runtime;
    CTempDir m_folders;
    CEditorPeer m_peer;
};

TEST_F(EditorLinkTest, NoEditorWindowGivesZeroEverywhere)
{
    // The peer runs but was not told to open its window, so the zeros below come from the missing
    // window, not from a missing process.
    ASSERT_TRUE(m_peer.Sync());
    std::array<BYTE, kEditorDataCapacity> buffer {};
    EXPECT_FALSE(GetEditorData(buffer.data()));
    std::u16string folder = u"kept";
    EXPECT_FALSE(GetEditorProjectFolder(folder));
    EXPECT_EQ(folder, u"kept");
    EXPECT_EQ(RegisterClipInEditor(u"/a.mxf", u"a"), 0);
    EXPECT_EQ(SendEditorData("\0\0\0\0", 4, nullptr), 0);
    EXPECT_EQ(NotifyEditorRequestedFile(u"/a.mxf"), 0);
}

TEST_F(EditorLinkTest, ProjectFolderIsReadFromTheEditor)
{
    OpenWindow();
    const std::u16string project = m_folders.Wide("project");
    std::filesystem::create_directory(m_folders.Path() / "project");
    m_peer.Send("getdata text " + m_folders.Narrow("project"));
    // Without this wait the query could reach the peer before it has taken in the new answer.
    ASSERT_TRUE(m_peer.Sync());
    std::u16string folder;
    EXPECT_TRUE(GetEditorProjectFolder(folder)) << Dump();
    EXPECT_EQ(folder, project);
    // 522 bytes hold 261 UTF-16 units, terminator included. The next test uses 523 as a length
    // just above the capacity.
    EXPECT_TRUE(m_peer.WaitLine("getdata 0 522")) << Dump();

    std::array<BYTE, kEditorDataCapacity> buffer {};
    ASSERT_TRUE(GetEditorData(buffer.data()));
    EXPECT_EQ(std::memcmp(buffer.data(), project.c_str(), (project.size() + 1) * 2), 0);
}

// GetEditorData and GetEditorProjectFolder refuse at different points. The first turns down a bad
// length or a zero reply; the second also turns down data that was read but does not name an
// existing absolute folder. dataRead tells which of the two refuses first.
TEST_F(EditorLinkTest, AnswersThatAreNotAFolderGiveFalse)
{
    OpenWindow();
    std::filesystem::create_directory(m_folders.Path() / "project");
    const std::string existing = m_folders.Narrow("project");
    struct CCase {
        const char* what;
        std::string script;
        bool dataRead;
    };
    // 4294967295 is 0xFFFFFFFF, or -1 as a signed 32-bit number, which would pass a signed
    // comparison with the capacity. The //?/ case leaves only "." behind the prefix, so a check of
    // the leading slashes alone would take it for absolute.
    const CCase cases[] = {
        { "a length above the capacity", "getdata length 523 " + existing, false },
        { "a length that wraps when signed", "getdata length 4294967295 " + existing, false },
        { "an answer without terminator", "getdata unterminated", true },
        { "reply 0", "getdata zero", false },
        { "an empty text", "getdata text", true },
        { "a relative folder", "getdata text project", true },
        { "a long-path prefix before a relative folder", "getdata text //?/.", true },
        { "a missing folder", "getdata text " + m_folders.Narrow("missing"), true },
        { "a file, not a folder", "getdata text /proc/self/status", true },
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.what);
        m_peer.Send(c.script);
        ASSERT_TRUE(m_peer.Sync());
        // Eight guard bytes follow the capacity. The 0xEE fill makes a write visible in the first
        // of them, and also at the start of the buffer when the answer is refused.
        std::array<BYTE, kEditorDataCapacity + 8> buffer;
        buffer.fill(0xEE);
        EXPECT_EQ(GetEditorData(buffer.data()), c.dataRead ? TRUE : FALSE);
        // Nothing is written past the capacity, and nothing at all when the
        // answer was refused.
        EXPECT_EQ(buffer[kEditorDataCapacity], 0xEE);
        if (!c.dataRead) {
            EXPECT_EQ(buffer[0], 0xEE);
        }
        std::u16string folder = u"kept";
        EXPECT_FALSE(GetEditorProjectFolder(folder));
        EXPECT_EQ(folder, u"kept");
    }
}

TEST_F(EditorLinkTest, HungEditorGivesFalseWithinTheBound)
{
    OpenWindow();
    m_peer.Send("getdata hang");
    // Sync still succeeds here because the peer hangs only when the query arrives, not when it
    // gets the script.
    ASSERT_TRUE(m_peer.Sync());
    std::u16string folder = u"kept";
    const auto start = Clock::now();
    EXPECT_FALSE(GetEditorProjectFolder(folder));
    // The 1500 ms on top of the timeout leave room for a slow machine; a call without a timeout
    // would not return while the peer hangs.
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(kEditorTimeoutMs + 1500));
    EXPECT_EQ(folder, u"kept");
    // Ends the hang, and the Sync after it shows that the peer answers commands again.
    m_peer.Send("getdata-release");
    EXPECT_TRUE(m_peer.Sync());
}

TEST_F(EditorLinkTest, RecordsArriveByteForByteWithTheEditorsWindow)
{
    const std::string window = OpenWindow();
    const HWND found = FindWindowW(kEditorWindowClass, nullptr);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(std::to_string(reinterpret_cast<std::uintptr_t>(found)), window);
    // A reply other than 0 and 1 shows that the senders pass on the editor's own answer; 0 is what
    // they give without a window.
    m_peer.Send("copydata-reply 7");
    ASSERT_TRUE(m_peer.Sync());

    // The lengths are given explicitly because the text contains zero units, where a plain literal
    // would end. The list has 2 + 5 + 14 + 4 = 25 units, so 50 bytes.
    const std::u16string clips = std::u16string(u"\x0001\0", 2) + u"clip" + u'\0' + u"/out/clip.mxf" + u'\0'
        + std::u16string(u"\0\0\0\0", 4);
    struct CCase {
        const char* what;
        std::function<LRESULT()> send;
        ULONG_PTR kind;
        std::string hex;
        std::size_t bytes;
    };
    // The last number is the size counted by hand, as a check on the hex text. For the first
    // record it is 8 units of path, 4 of name and a terminator after each: 14 units, 28 bytes. A
    // missing name or an empty path still keeps its terminator, so the empty request has 4 bytes.
    const CCase cases[] = {
        { "clip with a name", [] { return RegisterClipInEditor(u"C:\\a.mxf", u"clip"); }, 8,
            HexOfText(std::u16string(u"C:\\a.mxf") + u'\0' + u"clip" + u'\0'), 28 },
        { "clip without a name", [] { return RegisterClipInEditor(u"C:\\a.mxf", nullptr); }, 8,
            HexOfText(std::u16string(u"C:\\a.mxf") + u'\0' + u'\0'), 2 * 8 + 4 },
        { "requested file", [] { return NotifyEditorRequestedFile(u"/out/b.mxf"); }, 26,
            HexOfText(std::u16string(u"/out/b.mxf") + u'\0' + u'\0'), 2 * 10 + 4 },
        { "requested file, empty path", [] { return NotifyEditorRequestedFile(u""); }, 26, "00000000", 4 },
        { "clip list to the editor found by class",
            [&] { return SendEditorData(clips.data(), static_cast<DWORD>(clips.size() * 2), nullptr); }, 16,
            HexOfText(clips), clips.size() * 2 },
        { "clip list to a given window",
            [&] { return SendEditorData(clips.data(), static_cast<DWORD>(clips.size() * 2), found); }, 16,
            HexOfText(clips), clips.size() * 2 },
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.send(), 7);
        EXPECT_EQ(c.hex.size(), c.bytes * 2);
        const std::string expected = "copydata " + std::to_string(c.kind) + " " + window + " " + c.hex;
        const std::optional<std::string> line = m_peer.WaitLine("copydata ");
        ASSERT_TRUE(line) << Dump();
        EXPECT_EQ(*line, expected);
    }
}

TEST_F(EditorLinkTest, DownloadRequestMadeByTheEditorIsWrittenHere)
{
    m_peer.Send("request-block DownloadRequest /news/evening/clip.gxf 133497216000000000 123456789 500");
    ASSERT_TRUE(m_peer.WaitLine("request-block DownloadRequest")) << Dump();

    // Size and name match the peer's block, so this attaches to the existing memory instead of
    // making a new one.
    CSharedMem request(u"DownloadRequest", 1120, 0);
    ASSERT_NE(request.GetData(), nullptr);
    EXPECT_TRUE(request.AlreadyExisted());
    BYTE* data = static_cast<BYTE*>(request.GetData());
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(data + 12)), u"/news/evening/clip.gxf");
    std::uint64_t sourceTime = 0;
    std::uint64_t size = 0;
    DWORD total = 0;
    // Offset 1060 is not a multiple of 8, so the 64-bit value is copied out rather than read
    // through a pointer.
    std::memcpy(&sourceTime, data + 1060, 8);
    std::memcpy(&size, data + 1072, 8);
    std::memcpy(&total, data + 1080, 4);
    EXPECT_EQ(sourceTime, 133497216000000000u);
    EXPECT_EQ(size, 123456789u);
    EXPECT_EQ(total, 500u);

    // What the task manager writes: the output path, the movie ID with
    // status 1, then status 2 with the result.
    const std::u16string output = u"/out/clip.mxf";
    // The output path starts 520 bytes after the source path at 12, which leaves each path up to
    // 260 units with its terminator.
    std::memcpy(data + 532, output.c_str(), (output.size() + 1) * 2);
    for (int i = 0; i < 16; ++i)
        data[1084 + i] = static_cast<BYTE>(0x10 + i);
    const LONG started = 1;
    std::memcpy(data + 8, &started, 4);
    const LONG result = 0x0004F001;
    // Result and movie ID are each written ahead of the status that announces them. The peer looks
    // only at request-read, so this test observes the final status 2 and not the step through 1.
    std::memcpy(data + 1056, &result, 4);
    const LONG finished = 2;
    std::memcpy(data + 8, &finished, 4);

    m_peer.Send("request-read");
    const std::optional<std::string> state = m_peer.WaitLine("request-state ");
    ASSERT_TRUE(state) << Dump();
    EXPECT_EQ(*state, "request-state 2 0x0004f001 101112131415161718191a1b1c1d1e1f unchanged /out/clip.mxf");
}

TEST_F(EditorLinkTest, EditorKilledHoldingTheLockLeavesItToTheNext)
{
    m_peer.Send("lock-block Held 64");
    ASSERT_TRUE(m_peer.WaitLine("locked Held")) << Dump();
    // Made before the fork so that parent and child share it.
    CPipe taken;
    // The child reports through its exit code: 1 when it could not attach or lock, 2 when the
    // unlock failed, 0 otherwise.
    const pid_t waiter = ForkChild([&taken] {
        CSharedMem block(u"Held", 64, 0);
        if (!block.AlreadyExisted() || block.Lock() != S_OK)
            return 1;
        taken.Signal();
        return block.Unlock() ? 0 : 2;
    });
    EXPECT_FALSE(taken.Wait(300)) << "the lock was taken while the editor held it";
    m_peer.Crash();
    // The waiter must get a plain S_OK from Lock although the owner died without unlocking; any
    // other result would skip the signal and end the child with 1.
    EXPECT_TRUE(taken.Wait(5000));
    EXPECT_EQ(JoinChild(waiter), 0);
}

} // namespace
