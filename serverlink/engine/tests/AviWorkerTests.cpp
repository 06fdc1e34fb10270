// GXF to AVI end to end through the worker with the setting MXF 0: a local
// clip of ffmpeg's GXF muxer and a clip still in the making on the FTP
// server, both with the real transfers, the real sniff and the real
// conversion; the next run takes the outputs as complete.

#include "serverlink/engine/tests/TaskWorkerFixture.h"

#include "serverlink/engine/tests/AviConversionSupport.h"

#include "platform/net/tests/FtpTestServer.h"
#include "platform/net/tests/NetNamespace.h"

namespace {

// The fixture swaps in the real work on top of WorkerTest. A test builds a task, points it at an
// AVI with AsAvi, sets sourceTime by hand for a server clip, adds it to m_tasks and runs the
// queue. ListedTime and WriteTimeOf supply the two times that are compared afterwards.
class AviWorkerTest : public WorkerTest {
protected:
    // With MXF at 0 the sniff picks GxfToAvi for a GXF clip; with 1 it would pick GxfToMxf and no
    // AVI would come out. The null factory means that the worker gets no transfers from the test.
    void SetUp() override
    {
        WorkerTest::SetUp();
        RegisterVekCoreModule();
        m_app.settings.MXF = 0;
        m_tasks.SetTransferFactory(nullptr);
    }
    // Call this before AddTask, so that the worker sees the .avi path from the start.
    void AsAvi(TASKITEM& item) { item.outputPath = ReplacePathExtension(item.outputPath, u".avi"); }
    // The clip's time as the server's listing gives it, from which the
    // server browser makes its tasks.
    static FILETIME ListedTime(const CFtpTestServer& server, LPCWSTR folder, LPCWSTR name)
    {
        CFtpLibSession session;
        FILETIME universal {};
        EXPECT_EQ(session.Connect(u"127.0.0.1", Utf8ToText(server.User().c_str()),
                      Utf8ToText(server.Password().c_str()), FALSE, 2500),
            S_OK);
        EXPECT_TRUE(SUCCEEDED(session.SetCurrentDirectory(folder)));
        CFtpLibFileFind* find = session.FindFirstFile(name);
        EXPECT_NE(find, nullptr);
        // EXPECT_NE records the failure but goes on, and ASSERT cannot be used in a function that
        // returns a value, so this return keeps the null pointer from being used. The caller then
        // gets a zero time.
        if (find == nullptr)
            return universal;
        // As with MFC's file finds, the entry's data can be read only after FindNextFile has
        // stepped onto it.
        find->FindNextFile();
        FILETIME listed {};
        // The listing's time is taken as local time and turned into UTC, the form that file write
        // times have. Without this step the comparison with the output would be off by the time
        // zone.
        EXPECT_TRUE(find->GetLastWriteTime(&listed) && LocalFileTimeToFileTime(&listed, &universal));
        session.CloseFind(find);
        return universal;
    }
    FILETIME WriteTimeOf(const CString& path)
    {
        FILETIME time {};
        GetFileWriteTime(path, &time);
        return time;
    }
};

TEST_F(AviWorkerTest, LocalAndServerClipsBecomeAviAndCountAsCompleteNextTime)
{
    SUITE_NEEDS_ICMP();
    CFtpTestServer server;
    ASSERT_TRUE(server.Running());
    TestClipOptions options;
    options.video = TestClipVideo::Dv25;
    options.pal = true;
    options.frames = 8;
    options.audioTracks = 2;
    const std::string local = ReadWholeFile(MakeGxfTestMedia(m_dir.Path(), "made.gxf", options));
    CDvClipOptions growing;
    growing.frames = 45;
    growing.growing = true;
    const CDvClip served = MakeDvClip(m_dir, growing);
    server.AddFile("clips/srv.gxf", served.bytes);

    const auto first = Local(1, "local.gxf", local);
    const auto second = Ftp(2, "/clips/srv.gxf", server.User(), server.Password());
    // Set before AddTask, because the output is later expected to carry exactly this time.
    second->sourceTime = ListedTime(server, u"/clips", u"srv.gxf");
    for (const auto& task : { first, second }) {
        AsAvi(*task);
        m_tasks.AddTask(task);
    }
    RunQueue(60000);
    const struct {
        boost::shared_ptr<TASKITEM> task;
        int frames;
    } done[] { { first, 8 }, { second, 45 } };
    for (const auto& d : done) {
        SCOPED_TRACE(d.task->id);
        EXPECT_EQ(d.task->state, kTaskComplete);
        EXPECT_EQ(d.task->result, S_OK);
        std::string output;
        d.task->outputPath.ToUtf8(output);
        auto probed = ProbeAvi(m_dir, output);
        // Each video frame is one packet, so the packet count is the frame count: 8 for the local
        // clip and 45 for the served one.
        EXPECT_EQ(probed["streams.stream.0.nb_read_packets"], std::to_string(d.frames));
        EXPECT_EQ(probed["streams.stream.1.channels"], "2");
        const FILETIME source = d.task->sourceTime;
        const FILETIME written = WriteTimeOf(d.task->outputPath);
        // Both halves of the FILETIME must match, so the output has the source's time to the last
        // tick and not the time of the conversion.
        EXPECT_TRUE(source.dwLowDateTime == written.dwLowDateTime && source.dwHighDateTime == written.dwHighDateTime);
        EXPECT_GT(std::filesystem::file_size(output + ".index"), 0u);
    }
    // Decoding to raw bytes shows that the clip made as growing arrived whole: 45 full frames,
    // with no short one at the end.
    EXPECT_EQ(StreamBytes(m_dir, m_dir.Narrow("dl/clips/srv.avi"), "0:v", "rawvideo").size(),
        45u * kPalDvSize);

    // The next run: the same clips, their outputs complete.
    const auto firstAgain = Local(3, "local.gxf", "");
    const auto secondAgain = Ftp(4, "/clips/srv.gxf", server.User(), server.Password());
    secondAgain->sourceTime = ListedTime(server, u"/clips", u"srv.gxf");
    const CString kept = first->outputPath;
    const FILETIME before = WriteTimeOf(kept);
    for (const auto& task : { firstAgain, secondAgain }) {
        AsAvi(*task);
        m_tasks.AddTask(task);
    }
    RunQueue(60000);
    for (const auto& task : { firstAgain, secondAgain }) {
        EXPECT_EQ(task->state, kTaskComplete) << task->id;
        // This result tells the second run from the first, which ended in the same state but with
        // S_OK.
        EXPECT_EQ(task->result, SL_S_OUTPUT_COMPLETE) << task->id;
    }
    const FILETIME after = WriteTimeOf(kept);
    EXPECT_TRUE(before.dwLowDateTime == after.dwLowDateTime && before.dwHighDateTime == after.dwHighDateTime);
}

} // namespace
