// The MXF copy through the worker loop: a clip of the real FTP server,
// the real sniff and the real Wrapkit.

#include "serverlink/engine/tests/TaskWorkerFixture.h"

#include "makerlibs/wrapkit/Wrapkit.h"
#include "platform/kernel/Modules.h"
#include "platform/net/tests/FtpTestServer.h"
#include "platform/net/tests/NetNamespace.h"
#include "platform/testing/TestMedia.h"
#include "serverlink/engine/TransferTask.h"

#include <ctime>

namespace {

class MxfWorkerTest : public WorkerTest {
protected:
    void SetUp() override
    {
        WorkerTest::SetUp();
        m_wrapkit = RegisterWrapkitModule();
        // The real transfers, converters and all.
        m_tasks.SetTransferFactory([](const TASKITEM&) -> boost::shared_ptr<CTaskBase> {
            return boost::shared_ptr<CTaskBase>(new CTaskFtp);
        });
    }
    void TearDown() override
    {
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
    m_app.settings.Timeout = 1000;
    TestClipOptions options;
    options.frames = 4;
    options.audioTracks = 2;
    const std::string mxf = ReadWholeFile(MakeMxfTestMedia(m_dir.Path(), "made", options));
    ASSERT_GT(mxf.size(), 20000u);
    server.AddFile("clips/a.mxf", mxf);
    // The server stops sending after 20000 bytes.
    server.AddFile("clips/stall-20000.mxf", mxf);
    // The files' time, a whole minute of yesterday, as the listing states
    // it; the items know it already, so a refresh changes nothing.
    const long long yesterday = (static_cast<long long>(time(nullptr)) - 86400) / 60 * 60;
    server.SetTime("clips/a.mxf", yesterday);
    server.SetTime("clips/stall-20000.mxf", yesterday);
    const ULONGLONG ticks = (static_cast<ULONGLONG>(yesterday) + 11644473600ull) * 10000000ull;
    const FILETIME listed { static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32) };
    const auto whole = Ftp(1, "/clips/a.mxf", server.User(), server.Password());
    const auto cut = Ftp(2, "/clips/stall-20000.mxf", server.User(), server.Password());
    whole->sourceTime = listed;
    cut->sourceTime = listed;
    m_tasks.AddTask(whole);
    m_tasks.AddTask(cut);
    RunQueue(60000);

    EXPECT_EQ(whole->state, kTaskComplete);
    EXPECT_FALSE(FAILED(whole->result.load()));
    const auto copied = m_dir.Path() / "dl/clips/a.mxf";
    EXPECT_TRUE(ReadWholeFile(copied) == mxf);
    const FILETIME stamp = WriteTimeOf(copied);
    const FILETIME source = whole->sourceTime;
    EXPECT_EQ(source.dwLowDateTime, listed.dwLowDateTime);
    EXPECT_EQ(stamp.dwLowDateTime, source.dwLowDateTime);
    EXPECT_EQ(stamp.dwHighDateTime, source.dwHighDateTime);

    EXPECT_EQ(cut->state, kTaskIncomplete);
    EXPECT_EQ(cut->result.load(), SL_E_CONVERSION);
    const FILETIME cutStamp = WriteTimeOf(m_dir.Path() / "dl/clips/stall-20000.mxf");
    const FILETIME cutSource = cut->sourceTime;
    EXPECT_FALSE(cutStamp.dwLowDateTime == cutSource.dwLowDateTime && cutStamp.dwHighDateTime == cutSource.dwHighDateTime);
}

} // namespace
