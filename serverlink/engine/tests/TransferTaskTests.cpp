/*
 * Runs the local and FTP transfer tasks through opening, waiting, refreshing, aborting and
 * closing, with a conversion of the test's own in place of the real one. CTestTask hands the
 * task's stream and item to CTestConv, which makes a CRunningCoConv during Open; that one runs on
 * its own until it is aborted, released or fails to read. The tests steer it through Knobs, which
 * are copied on the way and so must be set before Open, and watch it through atomic counters. The
 * FTP tests talk to a real server process of their own, and their timing checks allow for a slow
 * machine.
 */
#include "serverlink/engine/TransferTask.h"

#include "platform/base/WinError.h"
#include "platform/kernel/Files.h"
#include "platform/net/tests/FtpTestServer.h"
#include "platform/net/tests/NetNamespace.h"
#include "platform/testing/ChildProcess.h"
#include "platform/testing/ScopedTimeZone.h"
#include "platform/testing/TempDir.h"
#include "platform/testing/WaitUntil.h"
#include "serverlink/app/common/tests/TestServerlinkApp.h"
#include "serverlink/engine/PathUtils.h"
#include "serverlink/engine/ResultCodes.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The length 6 is spelled out because the literal starts with zero bytes, at which a plain string
// constructor would stop. The size must be at least 6, or the subtraction wraps around. The same
// seed is meant to give a test its expected bytes.
std::string GxfBytes(size_t size, unsigned seed)
{
    return std::string("\x00\x00\x00\x00\x01\xBC", 6) + RandomBytes(size - 6, seed);
}

// A conversion that runs until it is aborted (or, ignoring the abort, until
// the test releases it). With `readSource` it reads the source over and
// over, checking each block against `expected`; a read that fails ends it.
struct Knobs {
    // The order of these fields matters: some tests fill them by position, as in { true, true,
    // 200, bytes }.
    bool readSource { false };
    bool ignoreAbort { false };
    // How long Close waits for the conversion to end, in milliseconds, before it gives up and
    // returns E_FAIL.
    DWORD closeWait { 5000 };
    // Must hold the whole source when readSource is set, since blocks are compared at their offset
    // in it.
    std::string expected;
};

// Stands in for a long conversion. The counters are atomic because the test reads them while Run
// is still going, and they outlive the task as long as the test holds a pointer to this object.
class CRunningCoConv : public CGxfCoConv {
public:
    CRunningCoConv(const boost::shared_ptr<CByteStream>& stream, const boost::shared_ptr<TASKITEM>& item, Knobs knobs)
        : CGxfCoConv(stream, item)
        , m_knobs(std::move(knobs))
    {
        SetCloseWait(m_knobs.closeWait);
    }
    void Run() override
    {
        // Ready is signalled before the loop, since this conversion ends only on request and Open
        // must come back while it runs.
        m_ready.SetEvent();
        HRESULT hr = S_OK;
        for (;;) {
            // The abort event is only polled, so that reading goes on between looks. With
            // ignoreAbort the event is not looked at, and release, or a failing read, is the way
            // out.
            if (m_knobs.ignoreAbort ? release.load() : m_abort.Lock(0) != FALSE) {
                hr = SL_E_ABORTED;
                break;
            }
            if (m_knobs.readSource && !ReadBlock()) {
                hr = E_FAIL;
                break;
            }
            // Keeps the loop from taking a whole processor, above all when nothing is read.
            std::this_thread::sleep_for(1ms);
        }
        // The result is stored before done is signalled, because a waiter may ask for it as soon
        // as it wakes.
        m_result = hr;
        m_done.SetEvent();
    }
    bool ReadBlock()
    {
        try {
            // The position is taken before the read moves it, as it is the offset of this block in
            // the expected bytes.
            const ULONGLONG at = m_stream->GetPosition();
            const BYTE* p = nullptr;
            const UINT got = m_stream->Read(4096, &p);
            if (std::memcmp(p, m_knobs.expected.data() + at, got) != 0)
                ++mismatches;
            bytesRead += got;
            // A short block marks the end of the source, so reading starts over. 20000 bytes come
            // as four blocks of 4096 and one of 3616, then from offset 0 again.
            if (got < 4096)
                m_stream->Seek(0);
            return true;
        } catch (CException* e) {
            // The exception is caught by pointer and has to be deleted by whoever handles it. It
            // must not leave the conversion's thread, so it becomes a flag and a false result.
            e->Delete();
            readFailed = true;
            return false;
        }
    }
    std::atomic<bool> release { false };
    std::atomic<ULONGLONG> bytesRead { 0 };
    std::atomic<int> mismatches { 0 };
    std::atomic<bool> readFailed { false };

private:
    Knobs m_knobs;
};

class CTestConv : public CGxfConv {
public:
    CTestConv(const boost::shared_ptr<CByteStream>& stream, const boost::shared_ptr<TASKITEM>& item, const Knobs& knobs)
        : CGxfConv(stream, item)
        , m_knobs(knobs)
    {
    }
    // Keeps a second reference to the conversion, by which a test can still reach it after the
    // task has let go.
    boost::shared_ptr<CGxfCoConv> CreateCoConv(CoConvKind) override
    {
        coConv.reset(new CRunningCoConv(m_stream, m_item, m_knobs));
        return coConv;
    }
    boost::shared_ptr<CRunningCoConv> coConv;

private:
    Knobs m_knobs;
};

// Works over the local and the FTP task alike and replaces only the making of the converter;
// opening the source and the sniff stay the task's own.
template <class Task> class CTestTask : public Task {
public:
    boost::shared_ptr<CGxfConv> CreateConv() override
    {
        // The members need this-> because the base class depends on the template parameter and is
        // not searched otherwise.
        conv.reset(new CTestConv(this->m_stream, this->m_item, knobs));
        return conv;
    }
    Knobs knobs;
    // Null until the task has opened its source, so a test can tell how far Open came.
    boost::shared_ptr<CTestConv> conv;
};

// Text that is too long is cut to leave room for the closing zero: a field of 4 takes "abcdef" as
// "abc".
template <size_t N> void SetField(WCHAR (&field)[N], const CString& text)
{
    const size_t count = std::min<size_t>(static_cast<size_t>(text.GetLength()), N - 1);
    std::copy_n(text.GetString(), count, field);
    field[count] = 0;
}

boost::shared_ptr<TASKITEM> LocalItem(const std::u16string& path)
{
    boost::shared_ptr<TASKITEM> item(new TASKITEM);
    item->kind = kTaskLocal;
    item->sourcePath = path.c_str();
    item->name = GetPathFileName(item->sourcePath);
    return item;
}

// An empty password means the server's own, so a test passes one only to have the login refused.
boost::shared_ptr<TASKITEM> FtpItem(const CFtpTestServer& server, const std::string& path,
    LPCWSTR host = u"127.0.0.1", const std::string& password = {})
{
    boost::shared_ptr<TASKITEM> item(new TASKITEM);
    item->kind = kTaskFtp;
    item->sourcePath = Utf8ToText(path.c_str());
    item->name = GetPathFileName(item->sourcePath);
    SetField(item->ftp.server, host);
    SetField(item->ftp.user, Utf8ToText(server.User().c_str()));
    SetField(item->ftp.password, Utf8ToText((password.empty() ? server.Password() : password).c_str()));
    return item;
}

// Writes straight into the served folder, past the FTP protocol, as a recorder on the server
// would. The stream closes on return, so the bytes are there for the next listing.
void AppendTo(const CFtpTestServer& server, const std::string& relative, const std::string& bytes)
{
    std::ofstream out(server.Root() / "root" / relative, std::ios::binary | std::ios::app);
    out << bytes;
}

FILETIME FileTimeOf(long long seconds)
{
    // A FILETIME counts steps of 100 ns from 1601. The constant is the distance to 1970, where the
    // seconds start, so second 0 gives the constant itself.
    const ULONGLONG ticks = static_cast<ULONGLONG>(seconds) * 10000000ULL + 116444736000000000ULL;
    return FILETIME { static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32) };
}

bool operator==(const FILETIME& a, const FILETIME& b)
{
    return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime;
}

// A recent time on a whole minute: listings show minutes only.
long long RecentMinute(int minutesAgo)
{
    const long long now = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::system_clock::now().time_since_epoch()).count();
    // The division drops the seconds: for 1000000 and 2 minutes it gives (16666 - 2) * 60 =
    // 999840, which a listing in minutes can show without loss.
    return (now / 60 - minutesAgo) * 60;
}

tagFTPFILEDATA Record(LPCWSTR name, ULONGLONG size, FILETIME time, LPCWSTR path, DWORD listed)
{
    tagFTPFILEDATA record;
    record.name = name;
    record.size = size;
    record.lastWrite = time;
    record.serverPath = path;
    record.listedLength = listed;
    return record;
}

// The three values a refresh may change, compared in one go so that a failure prints them
// together.
struct Snapshot {
    ULONGLONG size;
    DWORD progressTotal;
    FILETIME time;
    bool operator==(const Snapshot& other) const
    {
        return size == other.size && progressTotal == other.progressTotal && time == other.time;
    }
};

// The fields are loaded one after another, not as one atomic step. The tests take a snapshot only
// after Wait has returned.
Snapshot Of(const TASKITEM& item) { return { item.size, item.progressTotal, item.sourceTime.load() }; }

std::ostream& operator<<(std::ostream& out, const Snapshot& s)
{
    return out << "{size " << s.size << ", listed " << s.progressTotal << ", time "
               << (ULONGLONG(s.time.dwHighDateTime) << 32 | s.time.dwLowDateTime) << "}";
}

// The application double and a server of the test's own, in the network
// namespace where the host has no ICMP socket for the reachability ping.
#define START_SERVER(server, ...)             \
    SUITE_NEEDS_ICMP();                       \
    CTestServerlinkApp app;                   \
    CFtpTestServer server { __VA_ARGS__ };    \
    ASSERT_TRUE(server.Running())

// A task on a served clip whose conversion runs until it is aborted, after
// its first wait (which refreshes at once); null when it did not open. A
// refresh interval of 0 keeps the task's own.
boost::shared_ptr<TASKITEM> OpenRunning(
    CTestTask<CTaskFtp>& task, const CFtpTestServer& server, const std::string& path, DWORD refreshInterval = 0)
{
    if (refreshInterval != 0)
        task.SetRefreshInterval(refreshInterval);
    boost::shared_ptr<TASKITEM> item = FtpItem(server, path);
    task.Init(item);
    // S_FALSE from Wait means that the conversion still runs. This first call also does the first
    // refresh, and from it the interval to the next one counts.
    if (task.Open() != S_OK || task.Wait(0) != S_FALSE)
        return {};
    return item;
}

TEST(TaskLocal, ReadsBesideOtherOpenersAndPassesTheConverterOn)
{
    CTestServerlinkApp app;
    CTempDir dir;
    // Not a multiple of 4096, so the reading conversion meets a short block and starts over.
    const std::string bytes = GxfBytes(20000, 1);
    WriteWholeFile(dir.Path() / "clip.gxf", bytes);
    WriteWholeFile(dir.Path() / "short.gxf", bytes.substr(0, 15));

    CTestTask<CTaskLocal> task;
    task.knobs.readSource = true;
    task.knobs.expected = bytes;
    ASSERT_EQ(task.Init(LocalItem(dir.Wide("clip.gxf"))), S_OK);
    ASSERT_EQ(task.Open(), S_OK);
    // The recorder that writes the clip may go on writing it.
    const HANDLE writer = CreateFileW(dir.Wide("clip.gxf").c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
        nullptr, OPEN_EXISTING, 0, nullptr);
    // The writer can open only if the task shared the file for writing, not just for reading.
    EXPECT_NE(writer, INVALID_HANDLE_VALUE);
    CloseHandle(writer);
    EXPECT_EQ(task.Wait(50), S_FALSE);
    // A task that is already open refuses a second Open, and the running conversion is not
    // disturbed, as the checks below show.
    EXPECT_EQ(task.Open(), E_FAIL);
    task.Abort();
    EXPECT_EQ(task.Wait(2000), S_OK);
    EXPECT_EQ(task.GetResult(), SL_E_ABORTED);
    // More than 20000 bytes means that the conversion passed the end and started over, reading
    // correct bytes beside the other opener.
    EXPECT_GT(task.conv->coConv->bytesRead.load(), 20000u);
    EXPECT_EQ(task.conv->coConv->mismatches.load(), 0);
    EXPECT_EQ(task.Close(), S_OK);
    // Close drops the conversion and its result with it; a caller who wants the code must ask
    // before closing.
    EXPECT_EQ(task.GetResult(), E_FAIL);
    // Closed: an opener that shares nothing gets the file.
    const HANDLE alone = CreateFileW(dir.Wide("clip.gxf").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(alone, INVALID_HANDLE_VALUE);
    CloseHandle(alone);

    // The plain converter: its own codes are the task's (no Wrapkit here).
    const struct {
        // The first clip passes the sniff and fails in the converter behind it; the second, 15
        // bytes long, is refused by the sniff itself.
        const char* name;
        HRESULT open;
    } cases[] { { "clip.gxf", SL_E_MXF_LIBRARY }, { "short.gxf", SL_E_UNKNOWN_SOURCE } };
    for (const auto& c : cases) {
        CTaskLocal plain;
        plain.Init(LocalItem(dir.Wide(c.name)));
        EXPECT_EQ(plain.Open(), c.open) << c.name;
        plain.Close();
    }
}

TEST(TaskLocal, SourceThatDoesNotOpenGivesEFail)
{
    CTestServerlinkApp app;
    CTempDir dir;
    WriteWholeFile(dir.Path() / "locked.gxf", GxfBytes(100, 2));
    std::filesystem::create_directory(dir.Path() / "folder.gxf");
    // Opening a FIFO for reading normally blocks until a writer comes. The time limit below would
    // catch a task that hangs on it.
    ASSERT_EQ(mkfifo(dir.Narrow("fifo.gxf").c_str(), 0600), 0);

    // Another program holds one file and shares no reading.
    CPipe ready;
    CPipe release;
    const std::u16string locked = dir.Wide("locked.gxf");
    // The holder is a separate process, so the sharing rule is tested between programs and not
    // just between handles of one.
    const pid_t child = ForkChild([&] {
        const HANDLE file = CreateFileW(locked.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return 1;
        // Signalled only once the file is held; without this the test could open the file before
        // the lock was there.
        ready.Signal();
        // The limit lets the child end by itself if the test stops early and does not release it.
        release.Wait(10000);
        return 0;
    });
    ASSERT_TRUE(ready.Wait(5000));

    for (const char* name : { "missing.gxf", "folder.gxf", "fifo.gxf", "locked.gxf" }) {
        CTestTask<CTaskLocal> task;
        task.Init(LocalItem(dir.Wide(name)));
        const auto start = Clock::now();
        EXPECT_EQ(task.Open(), E_FAIL) << name;
        EXPECT_LT(Clock::now() - start, 1s) << name;
        // No converter was made: the failure came from the source.
        EXPECT_FALSE(task.conv) << name;
        EXPECT_EQ(task.GetResult(), E_FAIL) << name;
        EXPECT_EQ(task.Close(), S_OK) << name;
    }
    release.Signal();
    EXPECT_EQ(JoinChild(child), 0);
}

TEST(TaskLocal, CloseThatGivesUpLeavesTheFileToTheConversion)
{
    CTestServerlinkApp app;
    CTempDir dir;
    const std::string bytes = GxfBytes(10000, 3);
    WriteWholeFile(dir.Path() / "clip.gxf", bytes);
    CTestTask<CTaskLocal> task;
    // The conversion reads on and ignores the abort, so Close must run out its 200 ms.
    task.knobs = { true, true, 200, bytes };
    task.Init(LocalItem(dir.Wide("clip.gxf")));
    ASSERT_EQ(task.Open(), S_OK);
    boost::shared_ptr<CRunningCoConv> coConv = task.conv->coConv;
    // The converter is dropped here so that only the task and the conversion keep the stream
    // alive, not the test.
    task.conv.reset();
    EXPECT_EQ(task.Close(), E_FAIL);
    // The task let go of everything; the thread still reads the same bytes.
    const ULONGLONG before = coConv->bytesRead;
    // Growth after Close proves that the source is still open for the thread; a stream closed
    // under it would show up as readFailed.
    EXPECT_TRUE(WaitUntil([&] { return coConv->bytesRead.load() > before; }));
    EXPECT_FALSE(coConv->readFailed);
    EXPECT_EQ(coConv->mismatches.load(), 0);
    coConv->release = true;
    // The thread has to end before the test does, because it uses an object and a file that go
    // away with the test.
    EXPECT_EQ(coConv->Wait(2000), S_OK);
    EXPECT_EQ(coConv->Close(), S_OK);
}

TEST(TaskFtp, SourceFailuresHaveTheirCodes)
{
    START_SERVER(server);
    server.AddFile("clips/clip.gxf", GxfBytes(5000, 4));
    server.AddFile("clips/short.gxf", GxfBytes(15, 4));
    // The first two cases differ only in the leading slash, and both must open. A missing folder
    // and a missing file have codes of their own, so the user can be told which it was.
    const struct {
        const char* path;
        LPCWSTR host;
        std::string password;
        HRESULT open;
    } cases[] {
        { "/clips/clip.gxf", u"127.0.0.1", "", S_OK },
        { "clips/clip.gxf", u"127.0.0.1", "", S_OK },
        { "/missing/clip.gxf", u"127.0.0.1", "", HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND) },
        { "/clips/missing.gxf", u"127.0.0.1", "", HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) },
        // Nothing listens there, and a login the server refuses.
        { "/clips/clip.gxf", u"127.0.0.2", "", SL_E_CONNECT },
        { "/clips/clip.gxf", u"127.0.0.1", "wrong", SL_E_CONNECT },
        { "/clips/short.gxf", u"127.0.0.1", "", SL_E_UNKNOWN_SOURCE },
    };
    for (const auto& c : cases) {
        CTestTask<CTaskFtp> task;
        task.Init(FtpItem(server, c.path, c.host, c.password));
        EXPECT_EQ(task.Open(), c.open) << c.path;
        if (c.open == S_OK) {
            EXPECT_EQ(task.Wait(0), S_FALSE);
            task.Abort();
            EXPECT_EQ(task.Wait(2000), S_OK);
            EXPECT_EQ(task.GetResult(), SL_E_ABORTED);
        } else {
            // A source that does not open may leave no converter, and one refused by the sniff may
            // leave a converter without a conversion. Either way nothing was started.
            EXPECT_FALSE(task.conv && task.conv->coConv) << c.path;
        }
        task.Close();
        EXPECT_EQ(task.GetResult(), E_FAIL);
    }
}

// A server that takes the connection and never greets holds the task no
// longer than the time-out; one that cannot make the data connection, or
// drops it, fails with the data connection's code, not "file not found".
TEST(TaskFtp, SilentServersAndFailedDataConnectionsHaveTheirCodes)
{
    SUITE_NEEDS_ICMP();
    CTestServerlinkApp app;
    // Set before the task opens, in milliseconds; the bound of 1500 ms below leaves room for the
    // rest of Open.
    app.settings.Timeout = 500;
    {
        CFtpTestServer silent("silent");
        ASSERT_TRUE(silent.Running());
        CTaskFtp task;
        task.Init(FtpItem(silent, "/clips/clip.gxf"));
        const auto start = Clock::now();
        EXPECT_EQ(task.Open(), SL_E_CONNECT);
        EXPECT_LT(Clock::now() - start, 1500ms);
        task.Close();
    }
    for (const char* mode : { "portrefused", "dropdata" }) {
        SCOPED_TRACE(mode);
        CFtpTestServer server(mode);
        ASSERT_TRUE(server.Running());
        server.AddFile("clips/clip.gxf", GxfBytes(5000, 4));
        // The plain task is enough here, as Open fails before a conversion is wanted.
        CTaskFtp task;
        task.Init(FtpItem(server, "/clips/clip.gxf"));
        EXPECT_EQ(task.Open(), SL_E_DATA_CONNECTION);
        task.Close();
    }
}

TEST(TaskFtp, ServerThatStallsWithinTheSniffGives8004F023)
{
    START_SERVER(server);
    app.settings.Timeout = 500;
    // The name tells the server to stall after 8 bytes, which is too few for the sniff. The answer
    // must be the time-out and not an unknown source, since the rest of the clip was merely late.
    server.AddFile("clips/stall-8.gxf", GxfBytes(4096, 5));
    CTaskFtp task;
    task.Init(FtpItem(server, "/clips/stall-8.gxf"));
    const auto start = Clock::now();
    EXPECT_EQ(task.Open(), SL_E_SNIFF_TIMEOUT);
    EXPECT_LT(Clock::now() - start, 5s);
    task.Close();
}

TEST(TaskFtp, GrowingClipFollowsTheServerOrTheBrowsersItem)
{
    START_SERVER(server);
    const long long first = RecentMinute(30);
    const long long later = RecentMinute(2);
    server.AddFile("clips/clip.gxf", GxfBytes(4000, 6));
    server.SetTime("clips/clip.gxf", first);

    CTestTask<CTaskFtp> task;
    // Taken before the first refresh, so time measured from here is never shorter than the time
    // since that refresh.
    const auto opening = Clock::now();
    boost::shared_ptr<TASKITEM> item = OpenRunning(task, server, "/clips/clip.gxf", 300);
    ASSERT_TRUE(item);
    EXPECT_EQ(Of(*item), (Snapshot { 4000, 4000, FileTimeOf(first) }));

    AppendTo(server, "clips/clip.gxf", std::string(5000, 'x'));
    // The time is set after the append, because writing to the file changes its time.
    server.SetTime("clips/clip.gxf", later);
    EXPECT_EQ(task.Wait(0), S_FALSE);
    // Only a look that surely came within the interval may show the old
    // values: a busy machine may take the interval already.
    if (Clock::now() - opening < 290ms) {
        EXPECT_EQ(Of(*item), (Snapshot { 4000, 4000, FileTimeOf(first) })) << "refreshed within the interval";
    }
    std::this_thread::sleep_for(350ms); // the task's interval, passed
    EXPECT_EQ(task.Wait(0), S_FALSE);
    EXPECT_EQ(Of(*item), (Snapshot { 9000, 9000, FileTimeOf(later) }));

    // A document of the server browser that lists the clip is asked first;
    // documents without it, or of another kind, are passed over.
    tagFTPPARAM param {};
    // The task's ID is the path ID of the browser's file item.
    item->id = 41;
    auto elsewhere = boost::make_shared<CTestConnDoc>(kConnDocFtp, u"", &param);
    auto otherRecords = boost::make_shared<CTestFtpRecords>();
    otherRecords->Set(42, Record(u"other.gxf", 1, FileTimeOf(first), u"/clips/other.gxf", 1));
    elsewhere->m_connMan = otherRecords;
    auto listing = boost::make_shared<CTestConnDoc>(kConnDocFtp, u"", &param);
    auto records = boost::make_shared<CTestFtpRecords>();
    // These values differ from the server's 9000 bytes, so they can only have come from the
    // browser. The size needs more than 32 bits, and the listed length is its low half:
    // 0x123456789A gives 0x3456789A.
    records->Set(41, Record(u"clip.gxf", 0x123456789AULL, FileTimeOf(later + 60), u"/clips/clip.gxf", 0x3456789A));
    listing->m_connMan = records;
    auto local = boost::make_shared<CTestConnDoc>(kConnDocLocal);
    local->m_connMan = listing->m_connMan;
    app.documents.docs = { boost::make_shared<CTestConnDoc>(kConnDocFtp, u"", &param), local, elsewhere, listing };
    // The wait above refreshed the item and started a new interval, which has to pass before the
    // documents are asked.
    std::this_thread::sleep_for(350ms);
    EXPECT_EQ(task.Wait(0), S_FALSE);
    EXPECT_EQ(Of(*item), (Snapshot { 0x123456789AULL, 0x3456789A, FileTimeOf(later + 60) }));

    task.Abort();
    EXPECT_EQ(task.Wait(2000), S_OK);
    EXPECT_EQ(task.Close(), S_OK);
}

TEST(TaskFtp, RefreshFromTheServerGivesTheServedTimeInAnyZone)
{
    // The server lists in its local time, the zone set here; the listing
    // comes out as UTC, and the refresh takes it as it is.
    const CScopedTimeZone zone("America/New_York");
    {
        // Started after the zone is set, so that the server lists in that zone too.
        START_SERVER(server);
        const long long when = RecentMinute(45);
        server.AddFile("clips/clip.gxf", GxfBytes(4000, 9));
        server.SetTime("clips/clip.gxf", when);
        CTestTask<CTaskFtp> task;
        boost::shared_ptr<TASKITEM> item = OpenRunning(task, server, "/clips/clip.gxf", 300);
        ASSERT_TRUE(item);
        // New York is four or five hours behind UTC; a shift applied twice or left out would show
        // as a difference of whole hours.
        EXPECT_EQ(Of(*item), (Snapshot { 4000, 4000, FileTimeOf(when) }));
        task.Abort();
        EXPECT_EQ(task.Wait(2000), S_OK);
        task.Close();
    }
}

TEST(TaskFtp, RefreshWaitsTheRealFiveSeconds)
{
    START_SERVER(server);
    server.AddFile("clip.gxf", GxfBytes(4000, 7));
    CTestTask<CTaskFtp> task;
    // The first refresh falls between these two moments.
    const auto opening = Clock::now();
    // No interval is passed, so the task's own is what gets measured.
    boost::shared_ptr<TASKITEM> item = OpenRunning(task, server, "/clip.gxf");
    ASSERT_TRUE(item);
    const auto refreshed = Clock::now();
    EXPECT_EQ(item->size.load(), 4000u);
    AppendTo(server, "clip.gxf", std::string(1000, 'x'));
    // Half a second short of the interval, counted from a moment after the refresh.
    std::this_thread::sleep_until(refreshed + 4500ms);
    EXPECT_EQ(task.Wait(0), S_FALSE);
    // A busy machine may wake the test past the five seconds: only a look
    // surely within them may show the old size.
    if (Clock::now() - opening < 4990ms) {
        EXPECT_EQ(item->size.load(), 4000u);
    }
    // Counted from after the first refresh, so the five seconds have surely passed.
    std::this_thread::sleep_until(refreshed + 5200ms);
    EXPECT_EQ(task.Wait(0), S_FALSE);
    EXPECT_EQ(item->size.load(), 5000u);
    task.Close();
}

TEST(TaskFtp, DroppedKeepAliveSessionIsReconnected)
{
    // This server closes a control connection idle for a second.
    START_SERVER(server, "idle1");
    server.AddFile("clips/clip.gxf", GxfBytes(4000, 8));
    CTestTask<CTaskFtp> task;
    // The interval is longer than the second the server allows, so the session is dropped between
    // two refreshes.
    boost::shared_ptr<TASKITEM> item = OpenRunning(task, server, "/clips/clip.gxf", 1500);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->size.load(), 4000u);
    // A second session left idle just as long. Its failing NOOP proves that the server does cut
    // such sessions; otherwise the refresh below could pass without any reconnection.
    CFtpLibSession probe;
    ASSERT_EQ(probe.Connect(u"127.0.0.1", Utf8ToText(server.User().c_str()), Utf8ToText(server.Password().c_str()),
                  FALSE, 2500),
        S_OK);

    AppendTo(server, "clips/clip.gxf", std::string(3000, 'x'));
    std::this_thread::sleep_for(1700ms);
    EXPECT_FALSE(probe.SendNoop(TRUE)) << "the server kept an idle session";
    EXPECT_EQ(task.Wait(0), S_FALSE);
    // 4000 + 3000 bytes: the refresh reached the server over a new session within the same Wait.
    EXPECT_EQ(item->size.load(), 7000u);

    // A reconnection that fails leaves the task running as it was.
    server.Stop();
    const Snapshot before = Of(*item);
    // The interval must pass again, or Wait would not try the stopped server at all.
    std::this_thread::sleep_for(1600ms);
    const auto start = Clock::now();
    EXPECT_EQ(task.Wait(0), S_FALSE);
    EXPECT_LT(Clock::now() - start, 8s);
    // A failed refresh keeps the last known values instead of clearing them. The conversion goes
    // on too, as this one does not read from the server.
    EXPECT_EQ(Of(*item), before);
    EXPECT_EQ(task.Wait(0), S_FALSE);
    task.Abort();
    EXPECT_EQ(task.Wait(2000), S_OK);
    EXPECT_EQ(task.GetResult(), SL_E_ABORTED);
    task.Close();
}

TEST(TaskFtp, CloseThatGivesUpCutsTheReadTheConversionWaitsIn)
{
    START_SERVER(server);
    // Far longer than the waits below, so a read that ends early was cut by Close and not by its
    // own time-out.
    app.settings.Timeout = 20000;
    const std::string bytes = GxfBytes(100000, 9);
    server.AddFile("stall-20000.gxf", bytes);
    CTestTask<CTaskFtp> task;
    task.knobs = { true, true, 300, bytes };
    task.Init(FtpItem(server, "/stall-20000.gxf"));
    ASSERT_EQ(task.Open(), S_OK);
    boost::shared_ptr<CRunningCoConv> coConv = task.conv->coConv;
    task.conv.reset();
    // The conversion reads the 20000 bytes the server sends, then waits.
    const auto deadline = Clock::now() + 5s;
    // 16384 bytes are four full blocks. The fifth would need 20480, more than the server sends, so
    // the conversion is then stuck in a read or about to be.
    while (coConv->bytesRead < 16384 && Clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    // The thread cannot end in time while it sits in the read, so Close gives up after 300 ms.
    EXPECT_EQ(task.Close(), E_FAIL);
    const auto closed = Clock::now();
    // Neither the abort nor release can end this conversion: the first is ignored and the second
    // is not set. It ends because its read fails, which Close has to bring about.
    EXPECT_EQ(coConv->Wait(3000), S_OK);
    EXPECT_LT(Clock::now() - closed, 3s);
    EXPECT_TRUE(coConv->readFailed);
    EXPECT_EQ(coConv->mismatches.load(), 0);
    EXPECT_EQ(coConv->Close(), S_OK);
}

} // namespace
