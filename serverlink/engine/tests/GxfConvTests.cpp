/*
 * Exercises a converter that sniffs the first bytes of a stream, picks a co-converter and opens
 * it, and the event contract between the two. The test converter overrides the factory to note the
 * chosen kind and hand out a co-converter whose Run follows a script. Open comes back when that
 * Run signals ready or done; Wait, Abort and Close then act on the running thread through the
 * abort and done events, and the result code is read afterwards. Settings must be on the test
 * converter before Open, because the factory copies them into the co-converter once.
 */
#include "serverlink/engine/GxfConv.h"

#include "platform/base/WinError.h"
#include "platform/testing/TempDir.h"
#include "platform/testing/WaitUntil.h"
#include "serverlink/engine/ResultCodes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The explicit length is needed because the bytes start with zeros: taken as a plain C string, the
// literal would give an empty string. With the filler the sample is 26 bytes long.
const std::string kGxf = std::string("\x00\x00\x00\x00\x01\xBC", 6) + std::string(20, '\x11');
const std::string kMxf = std::string("\x06\x0E\x2B\x34\x02\x05\x01\x01\x0D\x01\x02\x01", 12) + std::string(20, '\x22');

// A co-converter whose Run follows the contract with steps a test sets.
class CTestCoConv : public CGxfCoConv {
public:
    using CGxfCoConv::CGxfCoConv;
    // Ends in one of two ways: a failed set-up signals done without ever signalling ready, while a
    // good one signals ready, counts progress, and signals done when the loop is left.
    void Run() override
    {
        std::this_thread::sleep_for(setupTime);
        if (FAILED(setupResult)) {
            // The result is stored before the event is set, since a thread woken by done may read
            // it at once.
            m_result = setupResult.load();
            m_done.SetEvent();
            return;
        }
        m_ready.SetEvent();
        HRESULT hr = S_OK;
        // With ignoreAbort off, the condition stays true and an abort is the way out. With it on,
        // the abort event is never looked at and the loop runs until release is set.
        while (!ignoreAbort || !release) {
            if (!ignoreAbort && m_abort.Lock(10)) {
                hr = SL_E_ABORTED;
                break;
            }
            m_item->progressDone += 1;
            std::this_thread::sleep_for(1ms);
        }
        m_result = hr;
        // Set ahead of done, so a test that has seen the run finish can rely on the flag.
        runEnded = true;
        m_done.SetEvent();
    }
    std::chrono::milliseconds setupTime { 0 };
    std::atomic<HRESULT> setupResult { S_OK };
    std::atomic<bool> ignoreAbort { false };
    std::atomic<bool> release { false };
    std::atomic<bool> runEnded { false };
};

class CTestConv : public CGxfConv {
public:
    using CGxfConv::CGxfConv;
    // Notes the sniffed kind first, so a test can check the choice whichever co-converter is
    // returned.
    boost::shared_ptr<CGxfCoConv> CreateCoConv(CoConvKind kind) override
    {
        chosen = kind;
        if (useBase)
            return CGxfConv::CreateCoConv(CoConvKind::None);
        coConv = boost::shared_ptr<CTestCoConv>(new CTestCoConv(m_stream, m_item));
        // setupTime is a plain value that Run reads on its own thread, so it has to be in place
        // before the co-converter is started.
        coConv->setupTime = setupTime;
        coConv->setupResult = setupResult;
        coConv->ignoreAbort = ignoreAbort;
        return coConv;
    }
    DWORD MxfSetting() const override { return mxf; }
    DWORD mxf { 1 };
    bool useBase { false };
    std::chrono::milliseconds setupTime { 0 };
    HRESULT setupResult { S_OK };
    bool ignoreAbort { false };
    CoConvKind chosen { CoConvKind::None };
    // A second reference for the tests, which look at the co-converter after Close.
    boost::shared_ptr<CTestCoConv> coConv;
};

struct Source {
    explicit Source(const std::string& bytes)
    {
        {
            // The inner block closes the output file, so the bytes are flushed before the same
            // path is opened for reading.
            std::ofstream out(dir.Narrow("clip"), std::ios::binary);
            out << bytes;
        }
        file = std::make_shared<CFile>(dir.Wide("clip").c_str(), CFile::modeRead | CFile::shareDenyNone);
        stream.reset(new CByteStream(file));
        item.reset(new TASKITEM());
    }
    // Declared first and therefore destroyed last, after the members that hold the open file.
    CTempDir dir;
    std::shared_ptr<CFile> file;
    boost::shared_ptr<CByteStream> stream;
    boost::shared_ptr<TASKITEM> item;
};

TEST(GxfConv, SniffPicksTheCoConverterAndRewinds)
{
    struct Case {
        std::string bytes;
        DWORD mxf;
        HRESULT open;
        CoConvKind kind;
    };
    // The setting turns a GXF source to MXF (1) or AVI (0) and makes no difference to an MXF one.
    // The refused sources are a good leader cut to 15 bytes, 16 bytes with 02 where the leader has
    // 01, and an empty file.
    const std::vector<Case> cases {
        { kGxf, 1, S_OK, CoConvKind::GxfToMxf },
        { kGxf, 0, S_OK, CoConvKind::GxfToAvi },
        { kMxf, 0, S_OK, CoConvKind::MxfToMxf },
        { kMxf, 1, S_OK, CoConvKind::MxfToMxf },
        { kGxf.substr(0, 15), 1, SL_E_UNKNOWN_SOURCE, CoConvKind::None },
        { std::string("\x00\x00\x00\x00\x02", 5) + std::string(11, '\0'), 1, SL_E_UNKNOWN_SOURCE, CoConvKind::None },
        { std::string(), 1, SL_E_UNKNOWN_SOURCE, CoConvKind::None },
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        Source source(cases[i].bytes);
        CTestConv conv(source.stream, source.item);
        conv.mxf = cases[i].mxf;
        EXPECT_EQ(conv.Open(), cases[i].open) << "case " << i;
        EXPECT_EQ(conv.chosen, cases[i].kind) << "case " << i;
        if (cases[i].open == S_OK) {
            // The scripted Run never reads the stream, so the position seen here is the one the
            // sniffing left.
            EXPECT_EQ(source.stream->GetPosition(), 0u);
            EXPECT_EQ(conv.Open(), E_FAIL);
            EXPECT_EQ(conv.Abort(), S_OK);
            EXPECT_EQ(conv.Close(), S_OK);
        }
        // Reached after a finished Close as well as after a refused Open: in both states there is
        // nothing to close and no result to give.
        EXPECT_EQ(conv.Close(), E_FAIL);
        EXPECT_EQ(conv.GetResult(), E_FAIL);
    }
}

TEST(GxfConv, BaseCoConverterEndsWithNotImplemented)
{
    Source source(kGxf);
    CTestConv conv(source.stream, source.item);
    conv.useBase = true;
    EXPECT_EQ(conv.Open(), E_NOTIMPL);
    // Unlike an unknown source, a co-converter that fails stays attached: it counts as finished,
    // keeps its result, and Close still succeeds once.
    EXPECT_EQ(conv.Wait(0), S_OK);
    EXPECT_EQ(conv.GetResult(), E_NOTIMPL);
    EXPECT_EQ(conv.Close(), S_OK);
}

TEST(GxfCoConv, StartReturnsAtReadyOrWithTheSetUpFailure)
{
    Source source(kGxf);
    CTestConv conv(source.stream, source.item);
    conv.setupTime = 100ms;
    const auto start = Clock::now();
    ASSERT_EQ(conv.Open(), S_OK);
    EXPECT_GE(Clock::now() - start, 100ms);
    // S_FALSE is the time-out: the run has signalled ready but not done.
    EXPECT_EQ(conv.Wait(30), S_FALSE);
    EXPECT_TRUE(WaitUntil([&] { return source.item->progressDone.load() > 0; })) << "the run goes on after ready";
    EXPECT_EQ(conv.Abort(), S_OK);
    EXPECT_EQ(conv.Wait(2000), S_OK);
    EXPECT_EQ(conv.GetResult(), SL_E_ABORTED);
    EXPECT_EQ(conv.Close(), S_OK);

    Source failing(kMxf);
    CTestConv failed(failing.stream, failing.item);
    // The code must come out of Open unchanged, not replaced by a general failure.
    failed.setupResult = MakeHResult(0x8004F01F);
    EXPECT_EQ(failed.Open(), MakeHResult(0x8004F01F));
    EXPECT_EQ(failed.Close(), S_OK);
}

// A set-up that waits on something else (a source that does not come):
// an abort from another thread ends the start's wait at once.
class CStuckSetUp : public CGxfCoConv {
public:
    using CGxfCoConv::CGxfCoConv;
    void Run() override
    {
        // Neither ready nor done is set until release, and the abort event is ignored, so a start
        // that returns earlier was woken by the abort itself.
        while (!release)
            std::this_thread::sleep_for(1ms);
        m_result = SL_E_ABORTED;
        m_done.SetEvent();
    }
    std::atomic<bool> release { false };
};

TEST(GxfCoConv, AnAbortWakesAStartWaitingForItsSetUp)
{
    Source source(kGxf);
    const boost::shared_ptr<CStuckSetUp> coConv(new CStuckSetUp(source.stream, source.item));
    std::atomic<bool> started { false };
    std::atomic<HRESULT> result { S_OK };
    std::thread starter([&] {
        started = true;
        result = coConv->Start();
    });
    while (!started)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(coConv->Abort(), S_OK);
    const auto aborted = Clock::now();
    starter.join();
    EXPECT_LT(Clock::now() - aborted, 1000ms);
    EXPECT_EQ(result.load(), SL_E_ABORTED);
    // Must come before Close, because Run ends on this flag alone.
    coConv->release = true;
    EXPECT_EQ(coConv->Close(), S_OK);
}

TEST(GxfCoConv, CloseAbortsAndReturnsOnceRunHasEnded)
{
    Source source(kGxf);
    CTestConv conv(source.stream, source.item);
    ASSERT_EQ(conv.Open(), S_OK);
    auto coConv = conv.coConv;
    // No Abort was called before, so the SL_E_ABORTED checked below comes from Close itself.
    EXPECT_EQ(conv.Close(), S_OK);
    EXPECT_FALSE(conv.IsThreadLeftRunning());
    EXPECT_TRUE(coConv->runEnded);
    EXPECT_EQ(coConv->GetResult(), SL_E_ABORTED);
}

TEST(GxfCoConv, RunThatNeverEndsLeavesCloseAfterItsBound)
{
    Source source(kGxf);
    CTestConv conv(source.stream, source.item);
    conv.ignoreAbort = true;
    ASSERT_EQ(conv.Open(), S_OK);
    boost::shared_ptr<CTestCoConv> coConv = conv.coConv;
    // A bare pointer, to watch the item after the test drops its own reference; from then on the
    // co-converter has to keep it alive.
    TASKITEM* item = source.item.get();
    // Shortens the bound so the test need not sit through the default one; the checks below want
    // Close to take at least 200 ms and less than 2 s.
    coConv->SetCloseWait(200);
    const auto start = Clock::now();
    EXPECT_EQ(conv.Close(), E_FAIL);
    EXPECT_TRUE(conv.IsThreadLeftRunning());
    EXPECT_GE(Clock::now() - start, 200ms);
    EXPECT_LT(Clock::now() - start, 2s);
    // Everything the thread uses is still there: it goes on writing.
    conv.coConv.reset();
    source.item.reset();
    source.stream.reset();
    const ULONGLONG progress = item->progressDone;
    EXPECT_TRUE(WaitUntil([&] { return item->progressDone.load() > progress; }));
    EXPECT_FALSE(coConv->runEnded);
    coConv->release = true;
    EXPECT_EQ(coConv->Wait(2000), S_OK);
    EXPECT_TRUE(coConv->runEnded);
    // Once the run has ended, a second Close on the same object succeeds, although the first one
    // gave up.
    coConv->SetCloseWait(2000);
    EXPECT_EQ(coConv->Close(), S_OK);
}

} // namespace
