// The MXF copy through the worker loop: a clip of the real FTP server,
// the real sniff and the real Wrapkit.

#include "serverlink/engine/tests/TaskWorkerFixture.h"

#include "makerlibs/wrapkit/Wrapkit.h"
#include "platform/kernel/Modules.h"
#include "platform/net/tests/FtpTestServer.h"
#include "platform/net/tests/NetNamespace.h"
#include "platform/testing/TestMedia.h"
#include "serverlink/engine/TransferTask.h"
#include "skinlib/VekCoreLoaders.h"

#include <ctime>

namespace {

// A WorkerTest whose tasks are all CTaskFtp, with the two library modules that the conversions use
// registered beforehand.
class MxfWorkerTest : public WorkerTest {
protected:
    void SetUp() override
    {
        WorkerTest::SetUp();
        RegisterVekCoreModule(); // the GXF reader's buffers
        m_wrapkit = RegisterWrapkitModule();
        // The real transfers, converters and all.
        m_tasks.SetTransferFactory([](const TASKITEM&) -> boost::shared_ptr<CTaskBase> {
            return boost::shared_ptr<CTaskBase>(new CTaskFtp);
        });
    }
    void TearDown() override
    {
        // The reverse of SetUp: the base is torn down first, and Wrapkit is unregistered after it.
        WorkerTest::TearDown();
        UnregisterModule(m_wrapkit);
    }
    HMODULE m_wrapkit { nullptr };
};

FILETIME WriteTimeOf(const std::filesystem::path& path)
{
    FILETIME time {};
    GetFileWriteTime(Utf8ToText(path.string().c_str()), &time);
    return time;
}

TEST_F(MxfWorkerTest, ServedMxfIsCopiedWholeAndStampedOrFailsWhenTheServerStops)
{
    SUITE_NEEDS_ICMP();
    CFtpTestServer server;
    ASSERT_TRUE(server.Running());
    // The stalled file sends nothing more, so this timeout is what ends its transfer. It is far
    // below the limit given to RunQueue.
    m_app.settings.Timeout = 1000;
    TestClipOptions options;
    options.frames = 4;
    options.audioTracks = 2;
    const std::string mxf = ReadWholeFile(MakeMxfTestMedia(m_dir.Path(), "made", options));
    // A clip of 20000 bytes or less would be sent whole before the stall, and the second task
    // would not fail.
    ASSERT_GT(mxf.size(), 20000u);
    server.AddFile("clips/a.mxf", mxf);
    // The server stops sending after 20000 bytes.
    server.AddFile("clips/stall-20000.mxf", mxf);
    // The files' time, a whole minute of yesterday, as the listing states
    // it; the items know it already, so a refresh changes nothing.
    const long long yesterday = (static_cast<long long>(time(nullptr)) - 86400) / 60 * 60;
    server.SetTime("clips/a.mxf", yesterday);
    server.SetTime("clips/stall-20000.mxf", yesterday);
    // Unix seconds to FILETIME: 11644473600 seconds lie between 1601 and 1970, and a second has
    // 10000000 ticks of 100 ns. Unix time 60 gives 116444736600000000. The division by 60 above
    // drops the seconds, as from 1700000123 to 1700000100.
    const ULONGLONG ticks = (static_cast<ULONGLONG>(yesterday) + 11644473600ull) * 10000000ull;
    // The first cast keeps the low 32 bits, and the shift brings down the high ones.
    const FILETIME listed { static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32) };
    const auto whole = Ftp(1, "/clips/a.mxf", server.User(), server.Password());
    const auto cut = Ftp(2, "/clips/stall-20000.mxf", server.User(), server.Password());
    whole->sourceTime = listed;
    cut->sourceTime = listed;
    m_tasks.AddTask(whole);
    m_tasks.AddTask(cut);
    RunQueue(60000);

    EXPECT_EQ(whole->state, kTaskComplete);
    // A copy ends with the library's own success answer, so any success will do here, not just
    // S_OK.
    EXPECT_FALSE(FAILED(whole->result.load()));
    const auto copied = m_dir.Path() / "dl/clips/a.mxf";
    // Compared inside EXPECT_TRUE, so that a mismatch does not print two binary files.
    EXPECT_TRUE(ReadWholeFile(copied) == mxf);
    const FILETIME stamp = WriteTimeOf(copied);
    const FILETIME source = whole->sourceTime;
    // Shows that the listing left the item's time alone, so the stamp below is compared with the
    // time set by this test.
    EXPECT_EQ(source.dwLowDateTime, listed.dwLowDateTime);
    EXPECT_EQ(stamp.dwLowDateTime, source.dwLowDateTime);
    EXPECT_EQ(stamp.dwHighDateTime, source.dwHighDateTime);

    EXPECT_EQ(cut->state, kTaskIncomplete);
    // A stall reaches the converter as a failed read. A transfer that the server ends early gives
    // SL_E_SOURCE_INCOMPLETE instead, as the next test shows.
    EXPECT_EQ(cut->result.load(), SL_E_CONVERSION);
    const FILETIME cutStamp = WriteTimeOf(m_dir.Path() / "dl/clips/stall-20000.mxf");
    const FILETIME cutSource = cut->sourceTime;
    EXPECT_FALSE(cutStamp.dwLowDateTime == cutSource.dwLowDateTime && cutStamp.dwHighDateTime == cutSource.dwHighDateTime);
}

// A server that ends a transfer short with 226 (a clip still being written
// there, or cut by the server): the GXF conversion and the MXF copy fail
// unstamped with their own result; once the clip is whole, the tasks run
// again and convert it whole.
TEST_F(MxfWorkerTest, ShortTransfersFailUnstampedAndConvertWholeOnceWhole)
{
    SUITE_NEEDS_ICMP();
    CFtpTestServer server;
    ASSERT_TRUE(server.Running());
    m_app.settings.Timeout = 2000;
    TestClipOptions options;
    options.frames = 30;
    options.audioTracks = 2;
    const std::string gxf = ReadWholeFile(MakeGxfTestMedia(m_dir.Path(), "made.gxf", options));
    const std::string mxf = ReadWholeFile(MakeMxfTestMedia(m_dir.Path(), "made.mxf", options));
    server.AddFile("clips/a.gxf", gxf);
    server.AddFile("clips/b.mxf", mxf);
    // The companion file holds a byte count as text, here half the clip, at which the server ends
    // the transfer.
    server.AddFile("clips/a.gxf.cut", std::to_string(gxf.size() / 2));
    server.AddFile("clips/b.mxf.cut", std::to_string(mxf.size() / 2));
    // Times the items know already, so that a refresh changes nothing.
    const long long yesterday = (static_cast<long long>(time(nullptr)) - 86400) / 60 * 60;
    server.SetTime("clips/a.gxf", yesterday);
    server.SetTime("clips/b.mxf", yesterday);
    const ULONGLONG ticks = (static_cast<ULONGLONG>(yesterday) + 11644473600ull) * 10000000ull;
    const FILETIME listed { static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32) };
    // Compares with the item's time at the moment of the call, so it is of use only once the queue
    // has run.
    const auto stamped = [](const boost::shared_ptr<TASKITEM>& item, const std::filesystem::path& output) {
        const FILETIME stamp = WriteTimeOf(output);
        const FILETIME source = item->sourceTime;
        return stamp.dwLowDateTime == source.dwLowDateTime && stamp.dwHighDateTime == source.dwHighDateTime;
    };
    // The GXF clip becomes an .mxf under its own name. The MXF clip is called b, so the two
    // outputs do not collide.
    const auto converted = m_dir.Path() / "dl/clips/a.mxf";
    const auto copied = m_dir.Path() / "dl/clips/b.mxf";
    // The cut round has to come first: it leaves unstamped outputs at the very paths that the
    // whole round must then fill.
    for (const bool whole : { false, true }) {
        SCOPED_TRACE(whole ? "whole" : "cut short");
        if (whole) {
            // The clips on the server were whole all along; removing the companions lifts the cut.
            std::filesystem::remove(server.Root() / "root/clips/a.gxf.cut");
            std::filesystem::remove(server.Root() / "root/clips/b.mxf.cut");
        }
        // New items with the same ids and paths, so no state or result carries over from the cut
        // round.
        const auto a = Ftp(1, "/clips/a.gxf", server.User(), server.Password());
        const auto b = Ftp(2, "/clips/b.mxf", server.User(), server.Password());
        a->sourceTime = listed;
        b->sourceTime = listed;
        m_tasks.AddTask(a);
        m_tasks.AddTask(b);
        RunQueue(60000);
        if (!whole) {
            EXPECT_EQ(a->state, kTaskIncomplete);
            EXPECT_EQ(a->result.load(), SL_E_SOURCE_INCOMPLETE);
            EXPECT_EQ(b->state, kTaskIncomplete);
            EXPECT_EQ(b->result.load(), SL_E_SOURCE_INCOMPLETE);
            EXPECT_FALSE(stamped(a, converted));
            EXPECT_FALSE(stamped(b, copied));
        } else {
            EXPECT_EQ(a->state, kTaskComplete);
            EXPECT_EQ(a->result.load(), S_OK);
            EXPECT_EQ(b->state, kTaskComplete);
            EXPECT_TRUE(stamped(a, converted));
            EXPECT_TRUE(ReadWholeFile(copied) == mxf);
            EXPECT_TRUE(stamped(b, copied));
            // The conversion writes a new file, so there are no source bytes to compare. Counting
            // the packets of the first stream, one for each of the 30 frames, shows that nothing
            // was lost at the end.
            EXPECT_EQ(ProbeFlat(m_dir.Path(), converted, "stream=nb_read_packets")["streams.stream.0.nb_read_packets"],
                "30");
        }
    }
}

} // namespace
