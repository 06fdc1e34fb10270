// The editor peer seen from the disc tool's side: a real kavel_peer process,
// spoken to with the raw pipe and shared-block calls.

#include "peers/kavel/EditorPeer.h"

#include "platform/base/WinError.h"
#include "platform/kernel/FileMapping.h"
#include "platform/kernel/Files.h"
#include "platform/kernel/Handles.h"
#include "platform/kernel/Mutexes.h"
#include "platform/kernel/Pipes.h"
#include "platform/kernel/Waits.h"
#include "platform/testing/IsolatedRuntime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<BYTE>;

constexpr LPCWSTR kPipeName = u"\\\\.\\pipe\\plattwin_mc";
// 12 MiB, used for the mapping and for the view alike.
constexpr DWORD kBlockSize = 0xC00000;
constexpr int kWaitMs = 5000;

// Sixteen different bytes, so that a shifted or shortened id shows up in a comparison.
const Bytes kId { 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f, 0x10 };

// Appends the value low byte first: 0x1234 becomes 34 12 00 00.
void PutU32(Bytes& out, DWORD value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<BYTE>(value >> (8 * i)));
}

// Reads back what PutU32 writes. at() throws when fewer than four bytes are left, so a short block
// or payload fails the test instead of being read past its end.
DWORD U32At(const Bytes& bytes, std::size_t at)
{
    return static_cast<DWORD>(bytes.at(at)) | static_cast<DWORD>(bytes.at(at + 1)) << 8
        | static_cast<DWORD>(bytes.at(at + 2)) << 16 | static_cast<DWORD>(bytes.at(at + 3)) << 24;
}

// Puts the eight header bytes before the payload: 34 12, the length in two bytes low byte first,
// and the type in four. The length counts the header too, so a payload of 3 bytes is sent as 11.
// Two bytes hold it, which limits a payload to 65527 bytes.
Bytes Packet(DWORD type, const Bytes& payload)
{
    const std::size_t total = payload.size() + 8;
    Bytes packet { 0x34, 0x12, static_cast<BYTE>(total), static_cast<BYTE>(total >> 8) };
    PutU32(packet, type);
    packet.insert(packet.end(), payload.begin(), payload.end());
    return packet;
}

// The id takes 16 bytes and the frame number the next 4; zeros fill the payload up to 532, which
// makes a packet of 540 bytes.
Bytes FrameRequest(DWORD frame)
{
    Bytes payload = kId;
    PutU32(payload, frame);
    payload.resize(532, 0);
    return payload;
}

// unique_ptr skips the deleter for null but not for INVALID_HANDLE_VALUE, so a CreateFileW result
// has to be checked before a CHandle takes it.
struct CHandleCloser {
    void operator()(void* handle) const { CloseHandle(handle); }
};
using CHandle = std::unique_ptr<void, CHandleCloser>;

// One packet as read from the pipe, with the header already taken off the payload.
struct CPacket {
    DWORD type { 0 };
    Bytes payload;
};

// The disc tool's end of the pipe, every wait bounded.
class CClient {
public:
    // Tries again every 20 ms until the time is up, so that a pipe which can't be opened yet costs
    // a delay and not a failure. On success an earlier pipe held by this client is closed by the
    // reset.
    bool Connect(int milliseconds = kWaitMs)
    {
        const auto until = Clock::now() + std::chrono::milliseconds(milliseconds);
        while (Clock::now() < until) {
            HANDLE pipe = CreateFileW(kPipeName, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
            if (pipe != INVALID_HANDLE_VALUE) {
                m_pipe.reset(pipe);
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    void Close() { m_pipe.reset(); }

    // A write that took fewer bytes than given counts as failed, since the peer would be left with
    // part of a packet.
    bool Write(const Bytes& bytes)
    {
        DWORD written = 0;
        return WriteFile(m_pipe.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)
            && written == bytes.size();
    }
    bool Request(DWORD type, const Bytes& payload = {}) { return Write(Packet(type, payload)); }

    std::optional<CPacket> ReadPacket(int milliseconds = kWaitMs)
    {
        // One deadline covers header and payload together, so a packet that stops halfway can't
        // double the wait.
        const auto until = Clock::now() + std::chrono::milliseconds(milliseconds);
        Bytes header(8);
        if (!ReadExact(header, until) || header[0] != 0x34 || header[1] != 0x12)
            return std::nullopt;
        CPacket packet;
        packet.type = U32At(header, 4);
        // The shift binds before the "or". An event has 0x28 0x00 here, which is 40, and less the
        // header leaves its 32 payload bytes.
        packet.payload.resize((header[2] | header[3] << 8) - 8u);
        if (!ReadExact(packet.payload, until))
            return std::nullopt;
        return packet;
    }
    // The next event's code, or nullopt; `packet` receives the whole event.
    std::optional<LONG> ReadEvent(CPacket* packet = nullptr, int milliseconds = kWaitMs)
    {
        std::optional<CPacket> got = ReadPacket(milliseconds);
        // An event is a packet of type 4 with 32 payload bytes: sixteen for an id, the code at 16
        // and three numbers at 20, 24 and 28. A packet of another kind is used up by this call and
        // gives nullopt.
        if (!got || got->type != 4 || got->payload.size() != 32)
            return std::nullopt;
        if (packet)
            *packet = *got;
        return static_cast<LONG>(U32At(got->payload, 16));
    }
    // True when nothing at all arrives within the time.
    bool Silent(int milliseconds)
    {
        const auto until = Clock::now() + std::chrono::milliseconds(milliseconds);
        while (Clock::now() < until) {
            DWORD available = 0;
            // Peeking takes nothing out of the pipe, so whatever broke the silence can still be
            // read afterwards. A broken pipe is no silence either and gives false.
            if (!PeekNamedPipe(m_pipe.get(), nullptr, 0, nullptr, &available, nullptr) || available > 0)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }
    // True when the peer closed the connection within the time.
    bool WaitClosed(int milliseconds = kWaitMs)
    {
        const auto until = Clock::now() + std::chrono::milliseconds(milliseconds);
        while (Clock::now() < until) {
            DWORD available = 0;
            // A failing peek ends the wait at once, but counts as closed just for
            // ERROR_BROKEN_PIPE; another error gives false.
            if (!PeekNamedPipe(m_pipe.get(), nullptr, 0, nullptr, &available, nullptr))
                return GetLastError() == ERROR_BROKEN_PIPE;
            // Events not read by the test are thrown away here, so that unread data doesn't stand
            // between this loop and the end of the pipe.
            if (available > 0) {
                Bytes drop(available);
                DWORD read = 0;
                ReadFile(m_pipe.get(), drop.data(), available, &read, nullptr);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

private:
    // Fills the whole of `out` or fails. It asks how much is there before it reads and takes no
    // more than that, so ReadFile has no reason to block past the deadline. An empty `out`
    // succeeds at once, which is what a packet without payload needs.
    bool ReadExact(Bytes& out, Clock::time_point until)
    {
        std::size_t done = 0;
        while (done < out.size()) {
            DWORD available = 0;
            if (!PeekNamedPipe(m_pipe.get(), nullptr, 0, nullptr, &available, nullptr))
                return false;
            // The deadline is looked at when the pipe is empty; bytes already waiting are still
            // taken after it has passed.
            if (available == 0) {
                if (Clock::now() >= until)
                    return false;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                continue;
            }
            DWORD read = 0;
            const DWORD want = std::min<DWORD>(available, static_cast<DWORD>(out.size() - done));
            if (!ReadFile(m_pipe.get(), out.data() + done, want, &read, nullptr))
                return false;
            done += read;
        }
        return true;
    }

    CHandle m_pipe;
};

// The shared block as the disc tool maps it.
class CBlock {
public:
    // Both calls open the object of that name if it exists and create it otherwise, so it doesn't
    // matter whether the peer or the test comes first. FALSE leaves the new mutex unowned.
    // Failures show in IsOpen, which has to be checked before Read or Write.
    CBlock()
    {
        m_mapping.reset(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kBlockSize, u"plattwin_commem"));
        m_view = static_cast<BYTE*>(MapViewOfFile(m_mapping.get(), FILE_MAP_ALL_ACCESS, 0, 0, kBlockSize));
        m_mutex.reset(CreateMutexW(nullptr, FALSE, u"plattwin_commem_mutex"));
    }
    // The destructor body runs before the members are destroyed, so the view is unmapped before
    // its mapping handle is closed.
    ~CBlock()
    {
        if (m_view)
            UnmapViewOfFile(m_view);
    }
    CBlock(const CBlock&) = delete;
    CBlock& operator=(const CBlock&) = delete;

    bool IsOpen() const { return m_view && m_mutex; }
    // Copies the bytes out while the mutex is held, so that the comparisons in the tests work on a
    // copy the peer can't change.
    Bytes Read(std::size_t bytes)
    {
        Locked([&] { m_copy.assign(m_view, m_view + bytes); });
        return m_copy;
    }
    void Write(const Bytes& bytes)
    {
        Locked([&] { std::copy(bytes.begin(), bytes.end(), m_view); });
    }

private:
    template <class F>
    void Locked(F use)
    {
        const DWORD result = WaitForSingleObject(m_mutex.get(), kWaitMs);
        // ASSERT_TRUE returns from the function it stands in, which therefore has to return void.
        // An abandoned mutex is owned by the waiter like a normal one, so a peer that died holding
        // it doesn't stop the test here.
        ASSERT_TRUE(result == WAIT_OBJECT_0 || result == WAIT_ABANDONED_0);
        use();
        ReleaseMutex(m_mutex.get());
    }

    CHandle m_mapping;
    CHandle m_mutex;
    BYTE* m_view { nullptr };
    Bytes m_copy;
};

// Gives each unit low byte first, so that U+00FC becomes FC 00. No terminator is added; callers
// append two zero bytes themselves.
std::string Utf16Bytes(std::u16string_view text)
{
    std::string bytes;
    for (char16_t unit : text) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

// Each test has its own runtime folder (the pipe's socket) and object
// namespace (the block and its mutex), and a peer already listening.
class EditorPeerTest : public ::testing::Test {
protected:
    // Stops the peer in the destructor body, while the runtime folder and the client still exist.
    ~EditorPeerTest() override { m_peer.Stop(); }
    void SetUp() override
    {
        ASSERT_TRUE(m_peer.Start());
        ASSERT_TRUE(m_peer.WaitReady()) << Dump();
    }

    // Waits for the peer's own line as well as for the open pipe, so that a command pushed right
    // after this finds a client.
    void ConnectClient()
    {
        ASSERT_TRUE(m_client.Connect());
        ASSERT_TRUE(m_peer.WaitLine("connected")) << Dump();
    }
    std::string Dump() const { return m_peer.Transcript(200); }

    // Declared first and so destroyed last: the peer and the client's pipe live inside what it
    // sets up.
    CIsolatedRuntime m_runtime;
    CEditorPeer m_peer;
    CClient m_client;
};

TEST_F(EditorPeerTest, ContentListFrameAndProjectInfoComeThroughTheBlock)
{
    m_peer.Send("heading Timelines");
    m_peer.Send("content 7 Dummy: ContentName=\"A\" Width=720");
    m_peer.Send("content 9 Dummy: ContentName=\"B\"");
    m_peer.Send("frames picture 8 4 2");
    m_peer.Send("project-path /home/u/film.kvp");
    m_peer.Send("project-user Jürgen");
    // Script lines and requests reach the peer by different ways. Sync between the two fixes their
    // order, so the requests below are answered from this content.
    ASSERT_TRUE(m_peer.Sync());
    ConnectClient();
    CBlock block;
    ASSERT_TRUE(block.IsOpen());

    ASSERT_TRUE(m_client.Request(7));
    ASSERT_EQ(m_client.ReadEvent(), 7) << Dump();
    const std::string heading = "Timelines";
    const std::string first = "Dummy: ContentName=\"A\" Width=720";
    const std::string second = "Dummy: ContentName=\"B\"";
    // The expected list block: the magic, the heading with its zero byte, the number of entries,
    // their ids 7 and 9, and then the two texts in the same order, each ended by a zero byte.
    Bytes expected;
    PutU32(expected, 0x1234);
    expected.insert(expected.end(), heading.begin(), heading.end() + 1);
    PutU32(expected, 2);
    PutU32(expected, 7);
    PutU32(expected, 9);
    expected.insert(expected.end(), first.begin(), first.end() + 1);
    expected.insert(expected.end(), second.begin(), second.end() + 1);
    EXPECT_EQ(block.Read(expected.size()), expected);

    ASSERT_TRUE(m_client.Request(1, FrameRequest(5)));
    CPacket event;
    ASSERT_EQ(m_client.ReadEvent(&event), 1) << Dump();
    EXPECT_EQ(Bytes(event.payload.begin(), event.payload.begin() + 16), kId);
    // Four numbers of 4 bytes come first, the last being the size of the picture data: 8 * 4 * 2 =
    // 64. The pixels follow at 16 with two bytes each.
    const Bytes frame = block.Read(16 + 8 * 4 * 2);
    EXPECT_EQ(U32At(frame, 0), 2u);
    EXPECT_EQ(U32At(frame, 4), 8u);
    EXPECT_EQ(U32At(frame, 8), 4u);
    ASSERT_EQ(U32At(frame, 12), 64u);
    for (DWORD y = 0; y < 4; ++y) {
        for (DWORD x = 0; x < 8; ++x) {
            // Pixel (3, 1) has its luma at 16 + (1 * 8 + 3) * 2 = 38 and the constant 0x80 at 39.
            // The frame number goes into the luma, so a picture of another frame wouldn't match.
            EXPECT_EQ(frame[16 + (y * 8 + x) * 2], PeerPictureLuma(x, y, 5)) << x << "," << y;
            EXPECT_EQ(frame[16 + (y * 8 + x) * 2 + 1], 0x80);
        }
    }
    const std::optional<CPeerRequest> logged = m_peer.WaitRequest(1);
    ASSERT_TRUE(logged);
    EXPECT_EQ(logged->payload, FrameRequest(5));

    m_peer.Send("frames none");
    ASSERT_TRUE(m_peer.Sync());
    ASSERT_TRUE(m_client.Request(1, FrameRequest(6)));
    ASSERT_EQ(m_client.ReadEvent(), 1);
    // Without a picture the request is still answered, and a data size of 0 says that there is
    // none.
    EXPECT_EQ(U32At(block.Read(16), 12), 0u);

    ASSERT_TRUE(m_client.Request(13));
    ASSERT_EQ(m_client.ReadEvent(), 13);
    // The explicit length 4 keeps the two zero bytes of the magic; without it the string would end
    // before them. Both texts are UTF-16 and end with a zero unit.
    const std::string info = std::string("\x34\x12\0\0", 4) + Utf16Bytes(u"/home/u/film.kvp") + std::string(2, '\0')
        + Utf16Bytes(u"Jürgen") + std::string(2, '\0');
    const Bytes got = block.Read(info.size());
    EXPECT_EQ(std::string(got.begin(), got.end()), info);
}

TEST_F(EditorPeerTest, StoredResumeStateIsLoggedAndGivenBack)
{
    ConnectClient();
    CBlock block;
    ASSERT_TRUE(block.IsOpen());

    // The magic, the length 3, and three bytes of state. The block has to be filled before request
    // 12, which makes the peer read it.
    block.Write({ 0x34, 0x12, 0, 0, 3, 0, 0, 0, 0xaa, 0xbb, 0xcc });
    ASSERT_TRUE(m_client.Request(12));
    ASSERT_EQ(m_client.ReadEvent(), 12);
    EXPECT_EQ(m_peer.WaitLine("saved-resume "), "saved-resume aabbcc");

    // What was stored is what the next load gives.
    block.Write(Bytes(16, 0));
    // The block was just filled with zeros, so the bytes expected below have to come from the peer
    // and not from the earlier write.
    ASSERT_TRUE(m_client.Request(11));
    ASSERT_EQ(m_client.ReadEvent(), 11);
    EXPECT_EQ(block.Read(11), (Bytes { 0x34, 0x12, 0, 0, 3, 0, 0, 0, 0xaa, 0xbb, 0xcc }));

    // A block without the magic is reported, not taken, and still answered.
    block.Write({ 0x78, 0x56, 0x34, 0x12, 1, 0, 0, 0 });
    ASSERT_TRUE(m_client.Request(12));
    ASSERT_EQ(m_client.ReadEvent(), 12);
    // The report shows sixteen bytes of the block: the eight just written, then aa bb cc left over
    // from the load above, then zeros from the fill before it.
    EXPECT_EQ(m_peer.WaitLine("saved-resume-bad "), "saved-resume-bad 7856341201000000aabbcc0000000000");
}

TEST_F(EditorPeerTest, PushedChaptersAndEventsReachTheClient)
{
    ConnectClient();
    // Two chapters of 24 bytes each, an id and two numbers. The word "removed" in place of the
    // second number arrives as 0xFFFFFFFF.
    m_peer.Send("chapters " + PeerHex(kId) + " 100 250 " + PeerHex(kId) + " 300 removed");
    const std::optional<CPacket> chapters = m_client.ReadPacket();
    ASSERT_TRUE(chapters) << Dump();
    EXPECT_EQ(chapters->type, 8u);
    Bytes expected = kId;
    PutU32(expected, 100);
    PutU32(expected, 250);
    expected.insert(expected.end(), kId.begin(), kId.end());
    PutU32(expected, 300);
    PutU32(expected, 0xFFFFFFFF);
    EXPECT_EQ(chapters->payload, expected);

    m_peer.Send("event 4 -1 2 3");
    CPacket event;
    ASSERT_EQ(m_client.ReadEvent(&event), 4);
    // The -1 of the command travels as an unsigned number with the same bits.
    EXPECT_EQ(U32At(event.payload, 20), 0xFFFFFFFFu);
    EXPECT_EQ(U32At(event.payload, 24), 2u);
    EXPECT_EQ(U32At(event.payload, 28), 3u);
}

TEST_F(EditorPeerTest, ExportsRunWithProgressAndEndWithTheStatus)
{
    m_peer.Send("exports-progress 2");
    m_peer.Send("exports-status 1");
    ASSERT_TRUE(m_peer.Sync());
    ConnectClient();
    Bytes exportPayload = kId;
    exportPayload.resize(612, 0);
    ASSERT_TRUE(m_client.Request(2, exportPayload));
    ASSERT_TRUE(m_client.Request(2, exportPayload));
    // The two requests before this one name the exports; request 3 with 1 runs them, and with 0,
    // as further down, stops them.
    ASSERT_TRUE(m_client.Request(3, { 1, 0, 0, 0 }));
    // Two progress steps per export give 50 and 100 percent, with the second export starting after
    // the first is through.
    const int expected[][2] = { { 0, 50 }, { 0, 100 }, { 1, 50 }, { 1, 100 } };
    for (const auto& [index, percent] : expected) {
        CPacket event;
        ASSERT_EQ(m_client.ReadEvent(&event), 4) << Dump();
        EXPECT_EQ(U32At(event.payload, 24), static_cast<DWORD>(index));
        EXPECT_EQ(U32At(event.payload, 28), static_cast<DWORD>(percent));
    }
    CPacket done;
    ASSERT_EQ(m_client.ReadEvent(&done), 3);
    // The closing event has the code of the request that started the run and carries the scripted
    // status, 1, at 20.
    EXPECT_EQ(U32At(done.payload, 20), 1u);
    EXPECT_TRUE(m_peer.WaitLine("exports-done 2 1"));

    // Stopping answers too, so that a disc tool waiting for it goes on.
    ASSERT_TRUE(m_client.Request(3, { 0, 0, 0, 0 }));
    ASSERT_EQ(m_client.ReadEvent(), 3);
    EXPECT_TRUE(m_peer.WaitLine("exports-stopped 0"));
}

TEST_F(EditorPeerTest, HangDelayAndMuteHoldBackAnswers)
{
    ConnectClient();
    m_peer.Send("hang");
    ASSERT_TRUE(m_peer.Sync());
    ASSERT_TRUE(m_client.Request(7));
    EXPECT_TRUE(m_client.Silent(300));
    // A time of 0 looks at lines already there. While hung the peer doesn't even log the request,
    // but it still takes script lines, or Sync above would fail.
    EXPECT_FALSE(m_peer.WaitLine("request 7", 0));
    m_peer.Send("unhang");
    // The held request isn't lost: after "unhang" it is logged and answered.
    EXPECT_TRUE(m_peer.WaitRequest(7));
    EXPECT_EQ(m_client.ReadEvent(), 7);

    m_peer.Send("delay 10 300");
    m_peer.Send("timeline 4711");
    ASSERT_TRUE(m_peer.Sync());
    // Taken before the request is sent, so the measured time can't be shorter than the peer's
    // delay. No upper limit is checked, because a busy machine may take longer.
    const auto asked = Clock::now();
    ASSERT_TRUE(m_client.Request(10, kId));
    CPacket event;
    ASSERT_EQ(m_client.ReadEvent(&event), 10);
    EXPECT_GE(Clock::now() - asked, std::chrono::milliseconds(300));
    EXPECT_EQ(U32At(event.payload, 24), 4711u);

    m_peer.Send("mute 13");
    ASSERT_TRUE(m_peer.Sync());
    ASSERT_TRUE(m_client.Request(13));
    // Waiting for this line first means that the request has been handled when the silence is
    // measured, so a slow peer can't pass for a muted one.
    EXPECT_TRUE(m_peer.WaitLine("muted 13"));
    EXPECT_TRUE(m_client.Silent(200));
}

TEST_F(EditorPeerTest, NextClientIsTakenAfterDisconnect)
{
    ConnectClient();
    m_peer.Send("disconnect");
    EXPECT_TRUE(m_peer.WaitLine("disconnected"));
    EXPECT_TRUE(m_client.WaitClosed());

    CClient second;
    // The first client object still holds its broken pipe; the second one connects beside it to
    // show that the peer is listening again.
    ASSERT_TRUE(second.Connect());
    ASSERT_TRUE(m_peer.WaitLine("connected")) << Dump();
    ASSERT_TRUE(second.Request(7));
    EXPECT_EQ(second.ReadEvent(), 7);

    // A client that goes by itself is seen going, and the next one is taken.
    second.Close();
    EXPECT_TRUE(m_peer.WaitLine("disconnected"));
    // Connects m_client anew, which drops its old pipe. This is the third connection to the same
    // peer.
    ConnectClient();
}

TEST_F(EditorPeerTest, MalformedPacketsAreSkippedAndReadingGoesOn)
{
    ConnectClient();
    // All the pieces go out in one write, so the peer has to find where each ends by itself: four
    // bytes without the magic, a length too small, a payload of the wrong size, and then a good
    // request.
    Bytes junk { 0xde, 0xad, 0xbe, 0xef };
    // Claims 4 bytes in total, less than its own header of 8.
    const Bytes shortPacket { 0x34, 0x12, 0x04, 0x00, 0x07, 0, 0, 0 };
    junk.insert(junk.end(), shortPacket.begin(), shortPacket.end());
    // Well formed as a packet, but request 10 is sent with a 16-byte id elsewhere and has 3 bytes
    // here.
    const Bytes wrongSize = Packet(10, { 1, 2, 3 });
    junk.insert(junk.end(), wrongSize.begin(), wrongSize.end());
    const Bytes good = Packet(7, {});
    junk.insert(junk.end(), good.begin(), good.end());
    ASSERT_TRUE(m_client.Write(junk));

    // The first event to arrive belongs to the good packet, so none of the pieces before it was
    // answered.
    EXPECT_EQ(m_client.ReadEvent(), 7) << Dump();
    EXPECT_EQ(m_peer.WaitLine("bad-packet magic"), "bad-packet magic deadbeef");
    EXPECT_EQ(m_peer.WaitLine("bad-packet length"), "bad-packet length 4 3412040007000000");
    EXPECT_EQ(m_peer.WaitLine("bad-packet size"), "bad-packet size 10 3");
    // Nothing of the bad bytes was taken for a request.
    EXPECT_EQ(m_peer.WaitLine("request 7 "), "request 7 0 -");
    // The line above used up the one report there was; a second would mean that the type 7 inside
    // the short packet had been taken as a request.
    EXPECT_FALSE(m_peer.WaitLine("request 7 ", 0));
}

TEST_F(EditorPeerTest, CrashEndsTheConnectionAndANewPeerTakesOver)
{
    ConnectClient();
    m_peer.Crash();
    // A death by signal is given as 128 plus the signal's number, here SIGABRT, while a normal
    // stop gives 0 as at the end of this test.
    EXPECT_EQ(m_peer.Stop(), 128 + SIGABRT);
    EXPECT_TRUE(m_client.WaitClosed());

    // Runs in the same runtime as the crashed peer, so it has to get the same pipe name working
    // again.
    CEditorPeer next;
    ASSERT_TRUE(next.Start());
    ASSERT_TRUE(next.WaitReady());
    CClient client;
    ASSERT_TRUE(client.Connect());
    ASSERT_TRUE(client.Request(11));
    EXPECT_EQ(client.ReadEvent(), 11);
    EXPECT_EQ(next.Stop(), 0);
}

} // namespace
