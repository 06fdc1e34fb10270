// The worker loop: queues of local and server tasks (the real FTP server,
// the real sniff, scripted co-converters), the editor peer receiving the
// bin registrations, and the editor's download requests.

#include "serverlink/engine/tests/TaskWorkerFixture.h"

#include "platform/net/tests/FtpTestServer.h"
#include "platform/net/tests/NetNamespace.h"
#include "platform/testing/ChildProcess.h"
#include "platform/ui/Paint.h"

#include <boost/make_shared.hpp>

#include <chrono>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

PostedMessage View(HWND view, DWORD id) { return { view, UM_LISTUPDATEITEM, id, 1 }; }

std::string Narrow(const CString& text)
{
    std::string out;
    text.ToUtf8(out);
    return out;
}

// An output of an earlier run: older than any source the test writes, which
// may share the file system's clock tick with it.
void WriteOlder(const std::filesystem::path& path, const std::string& bytes)
{
    WriteWholeFile(path, bytes);
    std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) - 1h);
}

FILETIME WriteTimeOf(const std::string& path)
{
    FILETIME time {};
    GetFileWriteTime(Utf8ToText(path.c_str()), &time);
    return time;
}

class ServerWorkerTest : public WorkerTest {
protected:
    boost::shared_ptr<TASKITEM> Served(DWORD id, const std::string& path, const std::string& bytes)
    {
        m_server->AddFile(path.substr(1), bytes);
        return Ftp(id, path, m_server->User(), m_server->Password());
    }
    std::unique_ptr<CFtpTestServer> m_server;
};

#define START_SERVER()                                     \
    SUITE_NEEDS_ICMP();                                    \
    m_server = std::make_unique<CFtpTestServer>();         \
    ASSERT_TRUE(m_server->Running())

// One pass per task, each ending as its output and its transfer decide, and
// every message in the order the loop posts it.
TEST_F(ServerWorkerTest, QueueOfLocalAndServerTasks)
{
    START_SERVER();
    // 1: complete already (the ".avi" is taken before the ".mxf").
    const auto complete = Local(1, "done.gxf");
    std::filesystem::create_directories(m_dir.Path() / "out");
    WriteWholeFile(m_dir.Path() / "out/done.avi", "old avi");
    WriteWholeFile(m_dir.Path() / "out/done.mxf", "old mxf");
    complete->sourceTime = WriteTimeOf(Out("done.avi"));
    // 2: from the server.
    const std::string served = GxfSource(70000, 's');
    const auto server = Served(2, "/clips/srv.gxf", served);
    // 3: an older output is written again.
    const auto again = Local(3, "again.gxf", GxfSource(3000, 'a'));
    WriteOlder(m_dir.Path() / "out/again.mxf", "older");
    // 4: a source that does not open; 5: an output folder that cannot be made.
    const auto missing = Local(4, "missing.gxf", "");
    const auto blocked = Served(5, "/clips/blocked.gxf", GxfSource(100));
    blocked->outputPath = m_dir.Wide("blocker/clips/blocked.mxf").c_str();
    WriteWholeFile(m_dir.Path() / "blocker", "a file where the folder goes");
    for (const auto& task : { complete, server, again, missing, blocked })
        m_tasks.AddTask(task);
    Log();
    m_log.clear();

    RunQueue();
    const struct {
        boost::shared_ptr<TASKITEM> task;
        LONG state;
        HRESULT result;
    } expected[] {
        { complete, kTaskComplete, SL_S_OUTPUT_COMPLETE }, { server, kTaskComplete, S_OK },
        { again, kTaskComplete, S_OK }, { missing, kTaskIncomplete, E_FAIL },
        { blocked, kTaskIncomplete, SL_E_OUTPUT_FOLDER_OR_WRITER },
    };
    std::vector<PostedMessage> messages;
    for (const auto& e : expected) {
        EXPECT_EQ(e.task->state, e.state) << e.task->id;
        EXPECT_EQ(e.task->result, e.result) << e.task->id;
        const DWORD id = e.task->id;
        messages.insert(messages.end(), { View(m_view, id), View(m_view, id), View(m_view, id),
            { m_main, UM_TASKLISTCHANGED, id, 1 } });
        if (e.state == kTaskComplete) {
            messages.push_back({ m_main, UM_TASKLISTCHANGED, id, 1 });
            messages.push_back({ m_view, UM_REMOVETASKS, id, 0 });
        }
    }
    messages.push_back({ m_main, UM_TASKQUEUEDONE, 0, 0 });
    messages.push_back({ m_list, UM_TASKSTATECHANGED, 0, 0 });
    EXPECT_EQ(Posted(), messages);

    EXPECT_EQ(m_transfers[u"done.gxf"]->runs, 0) << "a complete output was converted";
    EXPECT_EQ(ReadWholeFile(m_dir.Path() / "out/done.avi"), "old avi");
    EXPECT_EQ(ReadWholeFile(m_dir.Path() / "dl/clips/srv.mxf"), served) << "read through the server";
    EXPECT_EQ(ReadWholeFile(m_dir.Path() / "out/again.mxf"), GxfSource(3000, 'a'));
    EXPECT_EQ(Records(), (std::vector<CEditorRecord> { { 8, Out("done.avi"), "done.gxf" },
        { 8, m_dir.Narrow("dl/clips/srv.mxf"), "srv.gxf" }, { 8, Out("again.mxf"), "again.gxf" } }));
}

// Another program writes the existing output and shares nothing: six tries,
// then 0x8004F01F; one that lets go during the tries has its output written.
TEST_F(WorkerTest, LockedOutputIsTriedSixTimes)
{
    for (const int releaseAfterMs : { -1, 250 }) {
        SCOPED_TRACE(releaseAfterMs);
        // The file let go of a quarter second into the tries: their second
        // (a second after the first) finds it free however busy the machine.
        m_tasks.m_waits.outputRetryMs = releaseAfterMs < 0 ? 100 : 1000;
        const std::string name = releaseAfterMs < 0 ? "held.gxf" : "freed.gxf";
        const auto task = Local(releaseAfterMs < 0 ? 1 : 2, name, GxfSource(2000));
        std::filesystem::create_directories(m_dir.Path() / "out");
        const std::string output = Narrow(ReplacePathExtension(Utf8ToText(Out(name).c_str()), u".mxf"));
        WriteOlder(output, "being written");
        CPipe ready;
        CPipe release;
        const std::u16string wide = Utf8ToText(output.c_str()).Str();
        const pid_t child = ForkChild([&] {
            const HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
            if (file == INVALID_HANDLE_VALUE)
                return 1;
            ready.Signal();
            release.Wait(10000);
            CloseHandle(file);
            return 0;
        });
        ASSERT_TRUE(ready.Wait(5000));
        m_tasks.AddTask(task);
        std::thread releaser([&] {
            if (releaseAfterMs >= 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(releaseAfterMs));
                release.Signal();
            }
        });
        const auto start = Clock::now();
        RunQueue();
        const auto spent = Clock::now() - start;
        releaser.join();
        release.Signal();
        EXPECT_EQ(JoinChild(child), 0);
        if (releaseAfterMs < 0) {
            EXPECT_EQ(task->state, kTaskIncomplete);
            EXPECT_EQ(task->result, SL_E_OUTPUT_BUSY);
            EXPECT_GE(spent, 500ms) << "five waits between six tries";
            EXPECT_EQ(ReadWholeFile(output), "being written");
        } else {
            EXPECT_EQ(task->state, kTaskComplete);
            EXPECT_EQ(task->result, S_OK);
            EXPECT_EQ(ReadWholeFile(output), GxfSource(2000));
        }
        EXPECT_LT(spent, 3s);
    }
    EXPECT_EQ(Records(), (std::vector<CEditorRecord> { { 8, Out("freed.mxf"), "freed.gxf" } }));
}

TEST_F(WorkerTest, SkipEndsTheRunningTaskAndAbortEndsTheQueue)
{
    // Skip: the next task runs.
    Script(u"skipped.gxf")->hold = true;
    const auto skipped = Local(1, "skipped.gxf");
    const auto next = Local(2, "next.gxf");
    m_tasks.AddTask(skipped);
    m_tasks.AddTask(next);
    ASSERT_EQ(m_tasks.StartWorker(), S_OK);
    ASSERT_TRUE(PumpUntil([&] { return CountPosted(m_view, UM_LISTUPDATEITEM, 1) >= 2; }));
    m_tasks.m_bSkip = true;
    ASSERT_TRUE(PumpUntil([&] { return !m_tasks.m_pWorker->IsRunning(); }, 60000));
    m_tasks.WaitWorker();
    EXPECT_EQ(skipped->state, kTaskAborted);
    EXPECT_EQ(skipped->result, SL_E_ABORTED);
    EXPECT_EQ(next->state, kTaskComplete);

    // Abort: the running task and every waiting one end in state 6, and the
    // view, shown, is repainted.
    ShowWindow(m_view, SW_SHOW);
    Log();
    m_log.clear();
    Script(u"aborted.gxf")->hold = true;
    const auto aborted = Local(3, "aborted.gxf");
    const auto waiting1 = Local(4, "w1.gxf");
    const auto waiting2 = Local(5, "w2.gxf");
    for (const auto& task : { aborted, waiting1, waiting2 })
        m_tasks.AddTask(task);
    ASSERT_EQ(m_tasks.StartWorker(), S_OK);
    ASSERT_TRUE(PumpUntil([&] { return CountPosted(m_view, UM_LISTUPDATEITEM, 3) >= 2; }));
    Log();
    m_log.clear();
    EXPECT_EQ(m_tasks.StopWorker(), S_OK);
    for (const auto& task : { aborted, waiting1, waiting2 })
        EXPECT_EQ(task->state, kTaskAborted) << task->id;
    EXPECT_EQ(aborted->result, SL_E_ABORTED);
    EXPECT_EQ(m_transfers[u"w1.gxf"], nullptr) << "a waiting task ran";
    const std::vector<CLoggedMessage> log = Log();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const CLoggedMessage& m) {
        return m.hwnd == m_view && m.message == WM_PAINT;
    }));
    std::vector<PostedMessage> posted;
    for (const CLoggedMessage& m : log) {
        if (m.message >= 0x400 && !(m.message == UM_LISTUPDATEITEM && m.wParam == 3 && posted.empty()))
            posted.emplace_back(m.hwnd, m.message, m.wParam, m.lParam);
    }
    EXPECT_EQ(posted, (std::vector<PostedMessage> { { m_main, UM_TASKLISTCHANGED, 4, 1 },
        { m_main, UM_TASKLISTCHANGED, 5, 1 }, { m_main, UM_TASKLISTCHANGED, 3, 1 },
        { m_main, UM_TASKQUEUEDONE, 0, 0 }, { m_list, UM_TASKSTATECHANGED, 0, 0 },
        { m_list, UM_TASKSTATECHANGED, 0, 0 } }));
}

// The bin registrations the settings ask for, at the transfer's start or at
// its end; a task whose transfer fails is registered at the start only.
TEST_F(WorkerTest, BinRegistrationFollowsTheSettings)
{
    const struct {
        BYTE addToBin;
        BYTE clip;
        std::u16string prefix;
        DWORD atStart;
        std::vector<std::string> atTheStart;
        std::vector<std::string> atTheEnd;
    } cases[] {
        { 1, 1, u"", 1, { "ok.gxf", "bad.gxf" }, {} },
        { 1, 0, u"Cam_", 1, { "Cam_ok.gxf", "Cam_bad.gxf" }, {} },
        { 1, 1, u"", 0, {}, { "ok.gxf" } },
        { 1, 0, u"P", 0, {}, { "Pok.gxf" } },
        { 0, 1, u"", 1, {}, {} },
    };
    DWORD id = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(id);
        m_app.settings.AddToBin = c.addToBin;
        m_app.settings.Clip = c.clip;
        SetField(m_app.settings.Prefix, c.prefix);
        m_app.settings.RegistClipAsTaskStarts = c.atStart;
        // Names of this case: "ok<id>.gxf" and "bad<id>.gxf".
        const std::string okName = "ok" + std::to_string(id) + ".gxf";
        const std::string badName = "bad" + std::to_string(id) + ".gxf";
        const auto ok = Local(id++, okName);
        const auto bad = Local(id++, badName);
        Script(ok->name.Str())->hold = true;
        Script(bad->name.Str())->hold = true;
        m_transfers[bad->name]->result = SL_E_CONVERSION;
        m_tasks.AddTask(ok);
        m_tasks.AddTask(bad);
        ASSERT_EQ(m_tasks.StartWorker(), S_OK);
        std::vector<std::string> atTheStart;
        std::vector<std::string> atTheEnd;
        for (const auto& task : { ok, bad }) {
            // Waiting on the transfer: the start is behind it.
            ASSERT_TRUE(PumpUntil([&] { return CountPosted(m_view, UM_LISTUPDATEITEM, task->id) >= 2; }));
            for (const CEditorRecord& r : Records())
                atTheStart.push_back(r.name);
            m_transfers[task->name]->release.SetEvent();
            ASSERT_TRUE(PumpUntil([&] { return CountPosted(m_main, UM_TASKLISTCHANGED, task->id) >= 1; }));
            for (const CEditorRecord& r : Records()) {
                atTheEnd.push_back(r.name);
                EXPECT_EQ(r.path, Narrow(task->outputPath));
            }
        }
        ASSERT_TRUE(PumpUntil([&] { return !m_tasks.m_pWorker->IsRunning(); }));
        m_tasks.WaitWorker();
        // The names without the case's number.
        for (auto* names : { &atTheStart, &atTheEnd })
            for (std::string& name : *names)
                name.erase(name.find_first_of("0123456789"), name.find('.') - name.find_first_of("0123456789"));
        EXPECT_EQ(atTheStart, c.atTheStart);
        EXPECT_EQ(atTheEnd, c.atTheEnd);
        EXPECT_EQ(ok->state, kTaskComplete);
        EXPECT_EQ(bad->state, kTaskIncomplete);
        EXPECT_EQ(bad->result, SL_E_CONVERSION);
        m_tasks.RemoveTasks(m_tasks.GetTasks());
    }
}

// A side file left without its AVI would tell the converter at once that
// the output can be read.
TEST_F(WorkerTest, AviModeDeletesAStaleSideFile)
{
    m_app.settings.MXF = 0;
    std::filesystem::create_directories(m_dir.Path() / "out");
    const auto alone = Local(1, "alone.gxf");
    const auto existing = Local(2, "existing.gxf");
    const auto complete = Local(3, "complete.gxf");
    for (const auto& task : { alone, existing, complete })
        task->outputPath = ReplacePathExtension(task->outputPath, u".avi");
    WriteWholeFile(m_dir.Path() / "out/alone.avi.index", "stale");
    WriteOlder(m_dir.Path() / "out/existing.avi", "older");
    WriteWholeFile(m_dir.Path() / "out/existing.avi.index", "stale");
    // A complete output keeps its side file: nothing is written.
    WriteWholeFile(m_dir.Path() / "out/complete.avi", "complete");
    WriteWholeFile(m_dir.Path() / "out/complete.avi.index", "index");
    complete->sourceTime = WriteTimeOf(Out("complete.avi"));
    for (const auto& task : { alone, existing, complete })
        m_tasks.AddTask(task);
    RunQueue();
    for (const char16_t* name : { u"alone.gxf", u"existing.gxf" }) {
        ASSERT_EQ(m_transfers[name]->runs, 1);
        EXPECT_FALSE(m_transfers[name]->sideFileAtStart);
    }
    EXPECT_FALSE(std::filesystem::exists(m_dir.Path() / "out/alone.avi.index"));
    EXPECT_FALSE(std::filesystem::exists(m_dir.Path() / "out/existing.avi.index"));
    EXPECT_TRUE(std::filesystem::exists(m_dir.Path() / "out/complete.avi.index"));
    EXPECT_EQ(complete->result, SL_S_OUTPUT_COMPLETE);
}

// A transfer object whose wait throws.
class CThrowingTransfer : public CTaskBase {
public:
    HRESULT Init(const boost::shared_ptr<TASKITEM>&) override { return S_OK; }
    HRESULT Open() override { return S_OK; }
    HRESULT Wait(DWORD) override { throw SL_E_PACKET_HANDLER; }
    void Abort() override {}
    HRESULT Close() override
    {
        ++closed;
        return S_OK;
    }
    HRESULT GetResult() override { return S_OK; }
    int closed { 0 };
};

// A task of no known kind fails and the next one runs; an exception out of
// a transfer object ends the loop with it, and its task is not left active.
TEST_F(WorkerTest, TasksThatCannotRunDoNotStayActive)
{
    const auto unknown = Local(1, "unknown.gxf");
    unknown->kind = 7;
    const auto fine = Local(2, "fine.gxf");
    const auto throwing = Local(3, "throwing.gxf");
    const auto after = Local(4, "after.gxf");
    auto transfer = boost::make_shared<CThrowingTransfer>();
    TransferFactory scripted = m_transfers.Factory();
    m_tasks.SetTransferFactory([&](const TASKITEM& item) -> boost::shared_ptr<CTaskBase> {
        if (item.id == 3)
            return transfer;
        return scripted(item);
    });
    for (const auto& task : { unknown, fine, throwing, after })
        m_tasks.AddTask(task);
    // The loop on this thread, for its return value.
    EXPECT_EQ(m_tasks.Run(), SL_E_PACKET_HANDLER);
    EXPECT_EQ(unknown->state, kTaskIncomplete);
    EXPECT_EQ(unknown->result, E_FAIL);
    EXPECT_EQ(fine->state, kTaskComplete);
    EXPECT_EQ(throwing->state, kTaskIncomplete);
    EXPECT_EQ(throwing->result, SL_E_PACKET_HANDLER);
    EXPECT_EQ(transfer->closed, 1);
    EXPECT_EQ(after->state, kTaskWaiting);
    const auto posted = Posted();
    ASSERT_GE(posted.size(), 2u);
    EXPECT_EQ(posted.back(), (PostedMessage { m_list, UM_TASKSTATECHANGED, 0, 0 }));
    EXPECT_EQ(posted[posted.size() - 2], (PostedMessage { m_main, UM_TASKQUEUEDONE, 0, 0 }));
    // Until nothing waits.
    EXPECT_EQ(m_tasks.Run(), S_FALSE);
    EXPECT_EQ(after->state, kTaskComplete);
}

// Requests of the editor: blocks made by the peer in its own process, read
// back there.
class RequestWorkerTest : public ServerWorkerTest {
protected:
    void Login()
    {
        tagFTPPARAM param {};
        SetField(param.server, u"127.0.0.1");
        SetField(param.user, Utf8ToText(m_server->User().c_str()).Str());
        SetField(param.password, Utf8ToText(m_server->Password().c_str()).Str());
        m_app.documents.docs.push_back(boost::shared_ptr<CQ7ConnDoc>(new CTestConnDoc(kConnDocFtp, u"ftp:127.0.0.1", &param)));
        SetField(m_app.settings.DestDirForDL, m_dir.Wide("dl"));
    }
    boost::shared_ptr<TASKITEM> Request(const std::string& name, const std::string& file, bool serve = true)
    {
        if (serve)
            m_server->AddFile("clips/" + file, GxfSource(4000));
        m_peer.Send("request-block " + name + " /127.0.0.1/clips/" + file + " 133497216000000000 4000 4000");
        EXPECT_TRUE(m_peer.WaitLine("request-block " + name)) << m_peer.Transcript(300);
        std::u16string wide(name.begin(), name.end());
        boost::shared_ptr<CSharedMem> block(new CSharedMem(wide.c_str(), DownloadRequest::kDataBytes, 0));
        EXPECT_EQ(m_tasks.AddRequestedTask(block), S_OK);
        return m_tasks.GetTasks().back();
    }
    // "STATUS RESULT MOVIE" as the editor reads them.
    std::string State(const std::string& name)
    {
        m_peer.Send("request-read " + name);
        const std::string line = m_peer.WaitLine("request-state ").value_or("none");
        std::istringstream words(line.substr(std::min<size_t>(line.size(), 14)));
        std::string status, result, movie, other;
        words >> status >> result >> movie >> other;
        EXPECT_EQ(other, "unchanged") << line;
        return status + " " + result + " " + movie;
    }
    static std::string Movie(BYTE fill) { return PeerHex(std::vector<BYTE>(16, fill)); }
};

TEST_F(RequestWorkerTest, RequestsReportTheirStartAndTheirEnd)
{
    START_SERVER();
    Login();
    const auto held = Script(u"held.gxf");
    held->hold = true;
    std::fill(std::begin(held->movieId), std::end(held->movieId), BYTE { 0x11 });
    const auto skipped = Script(u"skipped.gxf");
    skipped->hold = true;
    skipped->abortResult = S_OK; // as an MXF copy answers an abort
    const auto first = Request("ReqHeld", "held.gxf");
    const auto failed = Request("ReqMissing", "missing.gxf", false);
    const auto skip = Request("ReqSkipped", "skipped.gxf");
    ASSERT_EQ(m_tasks.StartWorker(), S_OK);

    // Opened: the movie ID and status 1, the notice of the requested file,
    // and no bin registration.
    ASSERT_TRUE(PumpUntil([&] { return CountPosted(m_view, UM_LISTUPDATEITEM, first->id) >= 2; }, 60000));
    EXPECT_EQ(State("ReqHeld"), "1 0x00000000 " + Movie(0x11));
    EXPECT_EQ(Records(), (std::vector<CEditorRecord> { { 26, Narrow(first->outputPath), "" } }));
    held->release.SetEvent();
    ASSERT_TRUE(PumpUntil([&] { return CountPosted(m_view, UM_LISTUPDATEITEM, skip->id) >= 2; }, 60000));
    EXPECT_EQ(State("ReqHeld"), "2 0x00000000 " + Movie(0x11));
    // Failed before its start: status 2 with the failure, no notice.
    EXPECT_EQ(State("ReqMissing"), "2 0x80070002 " + Movie(0));
    EXPECT_EQ(State("ReqSkipped"), "1 0x00000000 " + Movie(0));
    m_tasks.m_bSkip = true;
    ASSERT_TRUE(PumpUntil([&] { return !m_tasks.m_pWorker->IsRunning(); }, 60000));
    m_tasks.WaitWorker();
    // The task's own end, not the transfer's success.
    EXPECT_EQ(State("ReqSkipped"), "2 0x8004f000 " + Movie(0));
    EXPECT_EQ(skip->state, kTaskAborted);
    EXPECT_EQ(Records(), (std::vector<CEditorRecord> { { 26, Narrow(skip->outputPath), "" } }));
    EXPECT_EQ(failed->result, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
}

TEST_F(RequestWorkerTest, AbortAnswersEveryWaitingRequestAndAResumedOneKeepsItsEnd)
{
    START_SERVER();
    Login();
    const auto running = Script(u"running.gxf");
    running->hold = true;
    const auto first = Request("ReqRunning", "running.gxf");
    Request("ReqWaiting1", "w1.gxf");
    Request("ReqWaiting2", "w2.gxf");
    ASSERT_EQ(m_tasks.StartWorker(), S_OK);
    ASSERT_TRUE(PumpUntil([&] { return CountPosted(m_view, UM_LISTUPDATEITEM, first->id) >= 2; }, 60000));
    EXPECT_EQ(m_tasks.StopWorker(), S_OK);
    for (const char* name : { "ReqRunning", "ReqWaiting1", "ReqWaiting2" })
        EXPECT_EQ(State(name), "2 0x8004f000 " + Movie(0)) << name;

    // Resumed (the task list puts it back to 3): status 2 stays while it
    // runs again; its new end writes the result and the movie ID.
    const auto again = Script(u"running.gxf");
    again->hold = true;
    std::fill(std::begin(again->movieId), std::end(again->movieId), BYTE { 0x22 });
    first->state = kTaskWaiting;
    Log();
    m_log.clear();
    ASSERT_EQ(m_tasks.StartWorker(), S_OK);
    ASSERT_TRUE(PumpUntil([&] { return CountPosted(m_view, UM_LISTUPDATEITEM, first->id) >= 2; }, 60000));
    ASSERT_EQ(again->runs, 1);
    EXPECT_EQ(State("ReqRunning"), "2 0x8004f000 " + Movie(0));
    again->result = SL_E_CONVERSION;
    again->release.SetEvent();
    ASSERT_TRUE(PumpUntil([&] { return !m_tasks.m_pWorker->IsRunning(); }, 60000));
    m_tasks.WaitWorker();
    EXPECT_EQ(State("ReqRunning"), "2 0x8004f01a " + Movie(0x22));
    EXPECT_EQ(first->state, kTaskIncomplete);
}

} // namespace
