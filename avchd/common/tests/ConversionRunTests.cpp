// The converter's job without other processes: the split's plan, worker
// lines, result texts, output names, the conversion run against a
// Frameforge double in the module table, and its dialogs' pixels.
#include "avchd/common/ConversionRun.h"
#include "avchd/common/ConverterJob.h"
#include "avchd/common/InstanceSlots.h"
#include "avchd/common/WorkerSplit.h"

#include "platform/base/TextConv.h"
#include "platform/gdi/AnsiGdi.h"
#include "platform/kernel/InstallLayout.h"
#include "platform/kernel/Modules.h"
#include "platform/kernel/Mutexes.h"
#include "platform/kernel/Processes.h"
#include "platform/kernel/Registry.h"
#include "platform/kernel/Threads.h"
#include "platform/kernel/Waits.h"
#include "platform/testing/IsolatedRuntime.h"
#include "platform/ui/AnsiDialogs.h"
#include "platform/ui/AnsiWindows.h"
#include "platform/ui/Windows.h"
#include "platform/ui/tests/WindowPixels.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <span>
#include <string>
#include <thread>
#include <vector>

std::span<const CEmbeddedScript> ConverterResourceScripts();

namespace {

constexpr LONGLONG GB = 1LL << 30;

std::string Narrow(const CString& text)
{
    std::string out;
    text.ToUtf8(out);
    return out;
}

// The reference to an array keeps sizeof equal to the buffer's size, which a pointer parameter
// would not. The text is emptied first so that a window that gives no answer reads as empty.
void TextOf(HWND hwnd, char (&text)[260])
{
    text[0] = 0;
    SendMessageA(hwnd, WM_GETTEXT, sizeof(text), reinterpret_cast<LPARAM>(text));
}

// ---- the split's plan ----

struct CPlanCase {
    const char* name;
    std::vector<LONGLONG> sizes;
    int workers, freeCores, coreLimit;
    std::vector<std::vector<LONGLONG>> files; // per worker, the sizes it holds in sorted order
    // One number per worker, 0 for a worker without files.
    std::vector<int> cores;
};

// "past 4 GB" aims at 9.5 GB: the second worker takes 5 and 3, lacks 1.5, and 2 overshoots by 0.5,
// so it is taken; a sum cut to 32 bits would show here. In "more cores than the limit takes" 14
// cores remain after one per worker, but both workers stop at 3.
TEST(WorkerSplitTest, PlansTheSplitByTheTable)
{
    const std::vector<CPlanCase> cases {
        { "two pairs", { 40, 30, 20, 10 }, 2, 4, 6, { { 40, 10 }, { 30, 20 } }, { 2, 2 } },
        { "top-up", { 60, 50, 45 }, 2, 2, 6, { { 60 }, { 50, 45 } }, { 1, 1 } },
        { "oversize", { 100, 10, 10 }, 3, 3, 6, { { 100 }, { 10, 10 }, {} }, { 2, 1, 0 } },
        { "past 4 GB", { 5 * GB, 3 * GB, 2 * GB, 9 * GB }, 2, 6, 6, { { 9 * GB }, { 5 * GB, 3 * GB, 2 * GB } }, { 3, 3 } },
        { "core limit 1", { 40, 30, 20, 10 }, 2, 8, 1, { { 40, 10 }, { 30, 20 } }, { 1, 1 } },
        { "more cores than the limit takes", { 8, 4 }, 2, 16, 3, { { 8 }, { 4 } }, { 3, 3 } },
        { "cores follow the loads", { 300, 100 }, 2, 5, 6, { { 300 }, { 100 } }, { 4, 1 } },
        // Files of size 0 are held and converted; the hand-out steps by
        // the smallest load above 0.
        { "empty files", { 10, 0, 0 }, 3, 4, 6, { { 10 }, { 0, 0 }, {} }, { 3, 1, 0 } },
        { "only empty files", { 0, 0 }, 2, 4, 6, { { 0, 0 }, {} }, { 4, 0 } },
    };
    for (const CPlanCase& c : cases) {
        SCOPED_TRACE(c.name);
        const CWorkerPlan plan = PlanWorkers(c.sizes, c.workers, c.freeCores, c.coreLimit);
        ASSERT_EQ(plan.cores.size(), c.cores.size());
        EXPECT_EQ(plan.cores, c.cores);
        // Held files are read in the entries' sorted order, so the comparison fixes their order
        // within a worker as well as the split.
        for (int w = 0; w < c.workers; ++w) {
            std::vector<LONGLONG> held;
            for (const SplitEntry& e : plan.entries) {
                if (e.worker == w + 1)
                    held.push_back(e.size);
            }
            EXPECT_EQ(held, c.files[w]) << "worker " << w + 1;
        }
    }
}

// Comparing places 0 and 2 swaps the 7 with the first 5, which lands behind the second: the
// indices 1, 2, 3 become 3, 2, 1. A stable sort would give 3, 1, 2 and could move equal files to
// other workers.
TEST(WorkerSplitTest, TheExchangeSortIsNotStable)
{
    const CWorkerPlan plan = PlanWorkers({ 5, 5, 7 }, 2, 2, 6);
    ASSERT_EQ(plan.entries.size(), 3u);
    EXPECT_EQ(plan.entries[0].argumentIndex, 3);
    EXPECT_EQ(plan.entries[1].argumentIndex, 2);
    EXPECT_EQ(plan.entries[2].argumentIndex, 1);
}

// The names are chosen against the quoting: a blank, quotes around what would read as an extra
// -s16 option, backslashes before ordinary letters, and a final backslash that could swallow the
// closing quote.
TEST(WorkerSplitTest, WorkerLinesSplitBackIntoTheExactNames)
{
    const std::vector<std::string> files { "/media/a clip.mts", "/media/x\" -s16 \"y.mts", "/media/back\\slash\\.mts",
        "/media/end\\", "plain.mts" };
    const std::string line = WorkerCommandLine("/opt/suite/bin/Trandelw", 3, files);
    std::u16string wide;
    ASSERT_TRUE(Utf8ToUtf16(line, wide));
    const std::vector<CString> args = SplitArgumentLine(wide.c_str());
    // The program and the core option precede the files, hence the 2.
    ASSERT_EQ(args.size(), files.size() + 2) << line;
    EXPECT_EQ(Narrow(args[0]), "/opt/suite/bin/Trandelw");
    EXPECT_EQ(Narrow(args[1]), "-s3");
    for (size_t i = 0; i < files.size(); ++i)
        EXPECT_EQ(Narrow(args[i + 2]), files[i]);
}

// ---- texts and names ----

TEST(ConverterTextTest, ResultMessagesCoverEveryCode)
{
    // Codes 1 and 0 have an empty text. The last entries probe the borders of the known codes: 2
    // above them, -33 and -98 at the ends of the gap between -32 and -99, and -103 below, which
    // fall back to a general text.
    const std::vector<std::pair<int, std::string>> table { { 1, "" }, { 0, "" }, { -1, "Canceled" },
        { -2, "Insufficient memory" }, { -3, "Unable to open input file" }, { -4, "Unable to create output file" },
        { -5, "file seek error" }, { -6, "Disk full or write error" }, { -7, "Unexpected end of input file" },
        { -8, "bad stream or unexpected packet" }, { -9, "Unexpected input format" }, { -10, "Invalid parameter" },
        { -11, "DirectShow Graph error" }, { -12, "ImageIO initialize error" }, { -13, "Image load error" },
        { -14, "Image save error" }, { -15, "DLL load error" }, { -16, "Decode error" }, { -17, "Encode error" },
        { -18, "H264 decode error" }, { -19, "AC3 decode error" }, { -20, "MPEG video decode error" },
        { -21, "MPEG audio decode error" }, { -22, "H264 encode error" }, { -23, "AC3 encode error" },
        { -24, "MPEG encode error" }, { -25, "MPEG audio encode error" }, { -26, "Filter load error" },
        { -27, "Codec can not be used" }, { -28, "Graph connection error" }, { -29, "DeMux error" }, { -30, "Mux error" },
        { -31, "Pes error" }, { -32, "GOP is too long" }, { -99, "Internal error" }, { -100, "Communication error" },
        { -101, "Child process execution has failed" }, { -102, "Invalid command line" }, { -33, "Error" },
        { 2, "Error" }, { -98, "Error" }, { -103, "Error" } };
    for (const auto& [code, text] : table)
        EXPECT_EQ(ResultMessage(code), text) << code;
}

// A dot starts an extension only behind the last separator, slash or backslash: "/my.dir/clip"
// keeps its folder's dot and gains ".avi". A name that begins with its sole dot is cut whole, so
// ".hidden" becomes ".avi".
TEST(ConverterTextTest, OutputNamesCutOnlyTheLastComponentsExtension)
{
    const std::vector<std::pair<const char*, const char*>> names { { "/media/00001.MTS", "/media/00001.avi" },
        { "/my.dir/clip", "/my.dir/clip.avi" }, { "C:\\my.dir\\clip", "C:\\my.dir\\clip.avi" },
        { "/my.dir/clip.part.mts", "/my.dir/clip.part.avi" }, { "clip", "clip.avi" }, { ".hidden", ".avi" } };
    char out[kConverterPathBytes];
    for (const auto& [source, expected] : names) {
        MakeOutputName(source, out);
        EXPECT_STREQ(out, expected) << source;
    }
    // Folder, input, expected output, expected title. An empty folder keeps the output beside its
    // input, and a folder that already ends in a slash gets no second one.
    const std::vector<std::tuple<const char*, const char*, const char*, const char*>> paths {
        { "", "/my.dir/clip", "/my.dir/clip.avi", "clip" },
        { "/out", "/my.dir/00001.MTS", "/out/00001.avi", "00001.MTS" },
        { "/out/", "/in/clip", "/out/clip.avi", "clip" },
    };
    for (const auto& [folder, input, expected, title] : paths) {
        std::strcpy(g_szTargetFolder, folder);
        MakeOutputPath(input, out);
        EXPECT_STREQ(out, expected) << input;
        // MakeOutputPath also leaves the input's name, with its extension, in g_szInputTitle.
        EXPECT_STREQ(g_szInputTitle, title);
    }
    // The folder is a global and would carry over into later tests.
    g_szTargetFolder[0] = 0;
}

TEST(ConverterTextTest, ThreadsAndPercentages)
{
    // The thread count is the smaller of the two values, so 8 and 2 give 2, but a 1 is passed as
    // 0. The hint is 2 for the row with 4 threads and 0 for the others.
    struct { int k, l, threads, hint; } threads[] { { 1, 6, 0, 0 }, { 3, 6, 3, 0 }, { 4, 6, 4, 2 }, { 8, 2, 2, 0 }, { 6, 1, 0, 0 } };
    for (const auto& t : threads) {
        const CConversionThreads got = ConversionThreadsFor(t.k, t.l);
        EXPECT_EQ(got.threads, t.threads) << t.k << " " << t.l;
        EXPECT_EQ(got.hint, t.hint) << t.k << " " << t.l;
    }
    EXPECT_EQ(FilePercent(0, 0), 0);
    EXPECT_EQ(FilePercent(1, 3), 33);
    // Multiplying these values by 100 passes 32 bits, so the arithmetic must be wider. The half
    // below is a little under 50 %, and an answer of 50 shows rounding to the nearest.
    EXPECT_EQ(FilePercent(0xFFFFFFFFu, 0xFFFFFFFFu), 100);
    EXPECT_EQ(FilePercent(0x7FFFFFFFu, 0xFFFFFFFFu), 50);
    // 3 GB done, halfway through the second input of 1 GB.
    EXPECT_EQ(JobPercent(3 * GB, GB, 50, 4 * GB), 88);
    // The line above works out as (3 + 0.5) / 4 = 87.5 %, rounded to 88. A job of 0 bytes has no
    // share to compute and stays at 0 rather than dividing by 0.
    EXPECT_EQ(JobPercent(0, 0, 50, 0), 0);
    EXPECT_EQ(JobPercent(5 * GB, 5 * GB, 100, 10 * GB), 100);
}

// ---- the run against a Frameforge double ----

struct CEntryCall {
    // What one call of the double received; the preparation fills in just the input and the load
    // count.
    std::string input;
    std::string output;
    int sampleBits { 0 };
    std::string mix;
    int mode { 0 };
    int threads { 0 };
    int hint { 0 };
    int loads { 0 }; // the module's load count during the call
};

std::vector<CEntryCall> g_prepareCalls;
std::vector<CEntryCall> g_convertCalls;
// The registered double. A test that registers it anew must store the new handle here, as the load
// counts are read through it.
HMODULE g_double = nullptr;
// What the double answers for an input (default 1), and what it does during
// a conversion: reports of (position, length), with a step after each.
std::function<ResultCode(const std::string& input)> g_answer;
std::vector<std::pair<uint32_t, uint32_t>> g_reports;
std::function<void(size_t report)> g_afterReport;
// The progress callback's last answer; 0 tells the library to stop.
int g_callbackAnswer = 1;

ResultCode DoublePrepare(const char* input, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t)
{
    // Recorded before g_answer is asked, so an answer that looks at the list's size already counts
    // the current call.
    g_prepareCalls.push_back({ input, "", 0, "", 0, 0, 0, GetModuleLoadCount(g_double) });
    return g_answer ? g_answer(input) : FRAMEFORGE_OK;
}

ResultCode DoubleConvert(const char* input, const char* output, int32_t sampleBits, const char* mix, int32_t mode, int32_t,
    int32_t threads, int32_t hint, FrameforgeProgress progress, intptr_t, intptr_t)
{
    // As in the preparation, the call is on the list before reports and answers run, which lets a
    // test tell the second input from the first during a report.
    g_convertCalls.push_back({ input, output, sampleBits, mix, mode, threads, hint, GetModuleLoadCount(g_double) });
    for (size_t i = 0; i < g_reports.size(); ++i) {
        // Copies, because the callback takes addresses and g_reports must stay the same for the
        // next input.
        uint32_t position = g_reports[i].first;
        uint32_t length = g_reports[i].second;
        g_callbackAnswer = progress(FRAMEFORGE_PROGRESS, &position, &length, nullptr);
        // A 0 ends the call at once, without the step after the report or g_answer.
        if (g_callbackAnswer == 0)
            return FRAMEFORGE_CANCELED;
        if (g_afterReport)
            g_afterReport(i);
    }
    return g_answer ? g_answer(input) : FRAMEFORGE_OK;
}

// Starts a test with the lock held, the double registered and the globals the run reads at known
// values, since these outlive a test. g_answer, g_reports and g_afterReport are the test's handles
// on the double; MakeInputs supplies the job list.
class ConversionRunTest : public testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        // The resources come first: the icon below, the dialogs and the message texts are taken
        // from them, the texts in the language set next.
        ASSERT_TRUE(RegisterProgramResources(ConverterResourceScripts(), error)) << error;
        SetThreadUILanguage(LANG_ENGLISH_US);
        ResetInstanceSlots();
        g_hConverterInstance = nullptr;
        g_hConverterIcon = LoadIconA(nullptr, "MYICON2");
        g_szTargetFolder[0] = g_szConvDLL[0] = 0;
        g_bDownMix = TRUE;
        g_prepareCalls.clear();
        g_convertCalls.clear();
        g_answer = nullptr;
        g_reports.clear();
        g_afterReport = nullptr;
        // The double takes the library's name and the program's folder, so the run's own loading
        // finds it.
        g_double = RegisterModule({ u"Frameforge.dll", GetProgramFolder(),
            { { "Frameforge", 0, EntryAddress(&DoublePrepare) },
                { "FrameforgeEx", 0, EntryAddress(&DoubleConvert) } } });
        ASSERT_NE(g_double, nullptr);
        // Boxes recorded earlier are dropped, so the counts in a test are its own.
        CHeadlessMessageBoxes::Take();
        ASSERT_TRUE(CreateInstanceLock());
        ASSERT_TRUE(TakeInstanceLock(INFINITE));
    }
    void TearDown() override
    {
        // A test may stop halfway with the library loaded or the dialog open, so both are put away
        // before the module is unregistered.
        UnloadConversionLibrary();
        if (g_hProgressDialog != nullptr)
            DestroyWindow(g_hProgressDialog);
        g_hProgressDialog = nullptr;
        g_nCancelRequested = 0;
        UnregisterModule(g_double);
        CloseOutputMutexes();
        ReleaseInstanceLock();
        CloseInstanceLock();
        g_pfnRetile = nullptr;
        g_pfnCoresChanged = nullptr;
    }
    // Inputs of the given sizes (sparse), as the job list holds them.
    void MakeInputs(const std::vector<LONGLONG>& sizes)
    {
        // The program fills place 0, which is why the tests find input i, counted from 0, at
        // m_paths[i + 1].
        m_paths.assign(1, "/opt/suite/bin/Trandelw");
        for (size_t i = 0; i < sizes.size(); ++i) {
            const std::string path = m_folder.Narrow("clip" + std::to_string(i + 1) + ".mts");
            { std::ofstream(path, std::ios::binary); }
            // The size is set without writing data, so tests can use inputs of several GB. The
            // block above has closed the stream by then.
            std::filesystem::resize_file(path, static_cast<uintmax_t>(sizes[i]));
            m_paths.push_back(path);
        }
        // Pointers into m_paths are taken once it has its final length, since growing the vector
        // could move the strings.
        m_vector.clear();
        for (std::string& p : m_paths)
            m_vector.push_back(p.data());
    }
    int Count() const { return static_cast<int>(m_paths.size()) - 1; }
    // The lock can be had by another thread right now.
    bool LockIsFree()
    {
        bool free = false;
        // A mutex can be taken again by the thread that owns it, so the question has to come from
        // another thread. The wait of 0 returns at once, and an abandoned mutex counts as had,
        // because that wait gives ownership too.
        std::thread other([&] {
            const HANDLE lock = CreateMutexA(nullptr, FALSE, kInstanceLockName);
            const DWORD r = WaitForSingleObject(lock, 0);
            free = r == WAIT_OBJECT_0 || r == WAIT_ABANDONED;
            if (free)
                ReleaseMutex(lock);
            CloseHandle(lock);
        });
        other.join();
        return free;
    }
    void GiveOutputMutexes()
    {
        // Hands the globals a mutex per input. The array then belongs to them and is put away by
        // the run or by CloseOutputMutexes in TearDown.
        g_nOutputMutexCount = Count();
        g_phOutputMutexes = new HANDLE[g_nOutputMutexCount];
        for (int i = 0; i < g_nOutputMutexCount; ++i)
            g_phOutputMutexes[i] = CreateMutexA(nullptr, FALSE, ("out" + std::to_string(i)).c_str());
    }

    CIsolatedRuntime m_runtime;
    CTempDir m_folder;
    std::vector<std::string> m_paths;
    std::vector<char*> m_vector;
};

// The passes differ in how long they hold the library: one load spans the whole preparation, while
// the conversion loads and unloads around each file. The load count seen during a call is 1 in
// both, so removed exports tell the two apart.
TEST_F(ConversionRunTest, TheEntriesGetTheirArgumentsAndTheLibraryIsLoadedPerPassAndPerFile)
{
    MakeInputs({ 100, 200, 300 });
    // The pass loads once: entries replaced after its first call are not
    // seen by the later ones.
    g_answer = [](const std::string&) {
        if (g_prepareCalls.size() == 1)
            RemoveModuleExport(g_double, "FrameforgeEx");
        return FRAMEFORGE_OK;
    };
    // Three calls succeed though an export went missing after the first.
    ASSERT_EQ(PrepareInputs(Count(), m_vector.data()), 1);
    ASSERT_EQ(g_prepareCalls.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(g_prepareCalls[i].input, m_paths[i + 1]);
        EXPECT_EQ(g_prepareCalls[i].loads, 1);
    }
    EXPECT_EQ(GetModuleLoadCount(g_double), 0);
    EXPECT_EQ(g_hProgressDialog, nullptr) << "the preparation dialog closes";
    EXPECT_TRUE(CHeadlessMessageBoxes::Take().empty());

    // The conversion loads once per file: with the entry gone after the
    // first file, the second fails to load.
    g_double = RegisterModule({ u"Frameforge.dll", GetProgramFolder(),
        { { "Frameforge", 0, EntryAddress(&DoublePrepare) },
            { "FrameforgeEx", 0, EntryAddress(&DoubleConvert) } } });
    // Own cores and core limit, then what the entry must receive. A down-mix asks for "2/0" with
    // mode 2, otherwise "3/2" with mode 1; the threads follow the smaller of the two numbers, as
    // in ThreadsAndPercentages.
    struct CThreadsCase { int k, l; BOOL downMix; int threads, hint; const char* mix; int mode; };
    const CThreadsCase cases[] { { 1, 6, TRUE, 0, 0, "2/0", 2 }, { 4, 6, FALSE, 4, 2, "3/2", 1 }, { 3, 6, TRUE, 3, 0, "2/0", 2 },
        { 8, 2, FALSE, 2, 0, "3/2", 1 } };
    for (const CThreadsCase& c : cases) {
        g_convertCalls.clear();
        g_nOwnCores = c.k;
        g_nCoreLimit = c.l;
        g_bDownMix = c.downMix;
        g_answer = nullptr;
        ASSERT_EQ(ConvertInputs(Count(), m_vector.data()), 1);
        ASSERT_EQ(g_convertCalls.size(), 3u);
        for (int i = 0; i < 3; ++i) {
            const CEntryCall& call = g_convertCalls[i];
            EXPECT_EQ(call.input, m_paths[i + 1]);
            EXPECT_EQ(call.output, m_folder.Narrow("clip" + std::to_string(i + 1) + ".avi"));
            EXPECT_EQ(call.sampleBits, 16);
            EXPECT_EQ(call.mix, c.mix);
            EXPECT_EQ(call.mode, c.mode);
            EXPECT_EQ(call.threads, c.threads) << c.k << " " << c.l;
            EXPECT_EQ(call.hint, c.hint) << c.k << " " << c.l;
            EXPECT_EQ(call.loads, 1);
        }
        EXPECT_EQ(GetModuleLoadCount(g_double), 0);
    }
    g_convertCalls.clear();
    // The first conversion takes away the preparation entry, which the conversion itself does not
    // call. The next load fails all the same, so loading asks for both entries.
    g_answer = [](const std::string&) {
        RemoveModuleExport(g_double, "Frameforge");
        return FRAMEFORGE_OK;
    };
    EXPECT_EQ(ConvertInputs(Count(), m_vector.data()), 0);
    EXPECT_EQ(g_convertCalls.size(), 1u);
    const auto boxes = CHeadlessMessageBoxes::Take();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(Narrow(boxes[0].text), "Conversion has failed. (DLL load error)");
    EXPECT_EQ(boxes[0].flags, MB_TOPMOST | MB_TASKMODAL);
}

// The second of three inputs fails to decode, so the third is not tried. When the call returns,
// the lock is free, the output mutexes are gone, the library is unloaded and the dialog is closed.
TEST_F(ConversionRunTest, APreparationFailureShowsTheCodesTextWithTheLockReleased)
{
    MakeInputs({ 10, 20, 30 });
    GiveOutputMutexes();
    g_answer = [this](const std::string& input) { return input == m_paths[2] ? FRAMEFORGE_E_H264_DECODE : FRAMEFORGE_OK; };
    CHeadlessMessageBoxes::QueueAnswer(IDOK);
    bool freeDuringBox = false;
    // The box is the last step: the lock is free by then.
    EXPECT_EQ(PrepareInputs(Count(), m_vector.data()), 0);
    freeDuringBox = LockIsFree();
    EXPECT_TRUE(freeDuringBox);
    EXPECT_EQ(g_prepareCalls.size(), 2u);
    EXPECT_EQ(g_phOutputMutexes, nullptr);
    EXPECT_EQ(GetModuleLoadCount(g_double), 0);
    EXPECT_EQ(g_hProgressDialog, nullptr);
    const auto boxes = CHeadlessMessageBoxes::Take();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(Narrow(boxes[0].text), m_paths[2] + " could not read. (H264 decode error)");
    EXPECT_EQ(Narrow(boxes[0].caption), "Error") << "no caption of its own";
    EXPECT_EQ(boxes[0].owner, nullptr);
    // Topmost alone, where the box of a failed conversion is task-modal too.
    EXPECT_EQ(boxes[0].flags, MB_TOPMOST);

    // No library at all: -15.
    UnregisterModule(g_double);
    // The failure above gave the lock up, so it is taken back to start this run in the state SetUp
    // leaves.
    ASSERT_TRUE(TakeInstanceLock(INFINITE));
    EXPECT_EQ(PrepareInputs(Count(), m_vector.data()), 0);
    const auto missing = CHeadlessMessageBoxes::Take();
    ASSERT_EQ(missing.size(), 1u);
    // No entry was called, yet the text names the first input, as the run had not gone beyond it.
    EXPECT_EQ(Narrow(missing[0].text), m_paths[1] + " could not read. (DLL load error)");
}

// A file that exists under the right name is refused because of its folder; a full path into the
// program's folder leads to the registered module.
TEST_F(ConversionRunTest, ALibraryPathOutsideTheProgramsFolderIsNotLoaded)
{
    MakeInputs({ 10 });
    std::strcpy(g_szConvDLL, m_folder.Narrow("Frameforge.dll").c_str());
    { std::ofstream(m_folder.Narrow("Frameforge.dll")) << "not a library"; }
    EXPECT_EQ(LoadConversionLibrary(), FRAMEFORGE_E_DLL_LOAD);
    // A refused load leaves no handle behind.
    EXPECT_EQ(g_hConversionLibrary, nullptr);
    // The program's folder by full path is the module itself.
    std::string own;
    ASSERT_TRUE(Utf16ToUtf8(GetProgramFolder() + u"/Frameforge.dll", own));
    std::strcpy(g_szConvDLL, own.c_str());
    EXPECT_EQ(LoadConversionLibrary(), FRAMEFORGE_OK);
    EXPECT_EQ(GetModuleLoadCount(g_double), 1);
    UnloadConversionLibrary();
    EXPECT_EQ(GetModuleLoadCount(g_double), 0);
}

TEST_F(ConversionRunTest, AFailedConversionStopsTheLoopWithItsText)
{
    MakeInputs({ 10, 20, 30 });
    // m_paths[2] is the second input, so two calls are recorded and the run ends there.
    g_answer = [this](const std::string& input) { return input == m_paths[2] ? FRAMEFORGE_E_WRITE : FRAMEFORGE_OK; };
    EXPECT_EQ(ConvertInputs(Count(), m_vector.data()), 0);
    ASSERT_EQ(g_convertCalls.size(), 2u) << "the third input is not converted";
    const auto boxes = CHeadlessMessageBoxes::Take();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(Narrow(boxes[0].text), "Conversion has failed. (Disk full or write error)");
    EXPECT_EQ(boxes[0].owner, nullptr);
    // An input that cannot be sized stops the run before anything is converted.
    g_convertCalls.clear();
    // The missing file comes last, yet not one of the earlier inputs is converted: sizes are taken
    // for the whole job first.
    m_paths.push_back(m_folder.Narrow("missing.mts"));
    // The added path may have moved the strings, so the pointers are taken anew.
    m_vector.clear();
    for (std::string& p : m_paths)
        m_vector.push_back(p.data());
    EXPECT_EQ(ConvertInputs(Count(), m_vector.data()), 0);
    EXPECT_TRUE(g_convertCalls.empty());
    const auto unread = CHeadlessMessageBoxes::Take();
    ASSERT_EQ(unread.size(), 1u);
    // A file that cannot be sized gives no result code, hence no reason in brackets.
    EXPECT_EQ(Narrow(unread[0].text), m_paths.back() + " could not read.");
}

// The click is posted after report 0 and waits in the queue until the callback of report 1 handles
// it and answers 0. Reports 2 and 3 are not made, the second input is not started, and a cancel
// shows no box.
TEST_F(ConversionRunTest, ACancelActsAtTheNextReportSilently)
{
    MakeInputs({ 10, 20 });
    ASSERT_NE(ShowProgressDialog(nullptr), nullptr);
    g_reports = { { 0, 100 }, { 10, 100 }, { 20, 100 }, { 30, 100 } };
    g_afterReport = [](size_t report) {
        if (report == 0)
            PostMessageA(g_hProgressDialog, WM_COMMAND, IDCANCEL, 0);
    };
    std::vector<int> answers;
    EXPECT_EQ(ConvertInputs(Count(), m_vector.data()), 0);
    EXPECT_EQ(g_convertCalls.size(), 1u);
    EXPECT_EQ(g_callbackAnswer, 0);
    EXPECT_EQ(g_nCancelRequested, 0) << "the report that acted on it cleared it";
    EXPECT_EQ(g_hProgressDialog, nullptr);
    EXPECT_TRUE(CHeadlessMessageBoxes::Take().empty());
}

// The double's preparation reports no progress, so the click posted during the first call is
// noticed between inputs: one call is made, and the library is unloaded again.
TEST_F(ConversionRunTest, ACancelDuringThePreparationStopsIt)
{
    MakeInputs({ 10, 20, 30 });
    g_answer = [](const std::string&) {
        if (g_hProgressDialog != nullptr)
            PostMessageA(g_hProgressDialog, WM_COMMAND, IDCANCEL, 0);
        return FRAMEFORGE_OK;
    };
    EXPECT_EQ(PrepareInputs(Count(), m_vector.data()), 0);
    EXPECT_EQ(g_prepareCalls.size(), 1u);
    EXPECT_EQ(GetModuleLoadCount(g_double), 0);
    EXPECT_TRUE(CHeadlessMessageBoxes::Take().empty());
}

// ---- pixels ----

// The fill of a bar: pixels of its first row inside the border that have
// `color`, and whether the rest is grey and some black text lies inside.
struct CBarPixels {
    int filled { 0 };
    int grey { 0 };
    int black { 0 };
    int width { 0 };
};

// Reads the bar from the dialog's picture, so positions are the bar's client origin minus the
// dialog window's corner, both in screen coordinates.
CBarPixels ReadBar(HWND dialog, int id, COLORREF color)
{
    const HWND bar = GetDlgItem(dialog, id);
    RECT client {};
    GetClientRect(bar, &client);
    POINT origin { 0, 0 };
    ClientToScreen(bar, &origin);
    RECT frame {};
    GetWindowRect(dialog, &frame);
    CWindowPixels pixels(dialog);
    CBarPixels out;
    out.width = client.right;
    const int x0 = origin.x - frame.left;
    const int y0 = origin.y - frame.top;
    for (int x = 0; x < client.right; ++x) {
        // The colours are counted along the client area's last row, where the tests expect fill
        // and rest alone, so that filled plus grey makes up the width.
        const COLORREF c = pixels.At(x0 + x, y0 + client.bottom - 1);
        out.filled += c == color ? 1 : 0;
        out.grey += c == kBarRestColor ? 1 : 0;
    }
    // The text may lie anywhere in the bar, so black is counted over the whole area.
    for (int y = 0; y < client.bottom; ++y)
        for (int x = 0; x < client.right; ++x)
            out.black += pixels.At(x0 + x, y0 + y) == RGB(0, 0, 0) ? 1 : 0;
    return out;
}

TEST_F(ConversionRunTest, BarsFillTheirShareInTheirColours)
{
    MakeInputs({ 3 * GB, GB });
    g_nWindowCount = 1;
    g_nOwnSlot = 0;
    const HWND dialog = ShowProgressDialog(nullptr);
    ASSERT_NE(dialog, nullptr);
    // Messages left from opening the dialog are handled first, so a late repaint does not cover
    // the bar drawn next.
    PumpMessages();
    for (const int percent : { 0, 37, 50, 100 }) {
        DrawPercentBar(GetDlgItem(dialog, IDC_CONVERT_FILE), percent, kBarFileColor);
        const CBarPixels bar = ReadBar(dialog, IDC_CONVERT_FILE, kBarFileColor);
        // One pixel of leeway covers rounding: 37 % of a bar 150 wide is 55.5, which the division
        // here cuts to 55.
        EXPECT_NEAR(bar.filled, percent * bar.width / 100, 1) << percent;
        EXPECT_EQ(bar.filled + bar.grey, bar.width) << percent;
        EXPECT_GT(bar.black, 0) << "the percent text";
    }
    // Halfway through the second input of 3 GB + 1 GB: the job's bar at 88 %.
    std::vector<CBarPixels> seen;
    // The position is exactly half the length, and the length nearly fills 32 bits, so the bars
    // are checked at the edge of that range too.
    g_reports = { { 0x7FFFFFFFu, 0xFFFFFFFEu } };
    // The step runs for both inputs, but the pixels are kept for the second, when the first
    // input's 3 GB count as done.
    g_afterReport = [&](size_t) {
        if (g_convertCalls.size() == 2)
            seen = { ReadBar(dialog, IDC_CONVERT_FILE, kBarFileColor), ReadBar(dialog, IDC_CONVERT_JOB, kBarJobColor) };
    };
    EXPECT_EQ(ConvertInputs(Count(), m_vector.data()), 1);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_NEAR(seen[0].filled, 50 * seen[0].width / 100, 1);
    EXPECT_NEAR(seen[1].filled, 88 * seen[1].width / 100, 1);
    EXPECT_EQ(seen[1].filled + seen[1].grey, seen[1].width);
}

TEST_F(ConversionRunTest, WithOneInputOnlyTheFileBarMoves)
{
    MakeInputs({ 1000 });
    const HWND dialog = ShowProgressDialog(nullptr);
    ASSERT_NE(dialog, nullptr);
    PumpMessages();
    // The state before the run is the measure for the job bar, which must show no fill and the
    // same grey during it.
    const CBarPixels before = ReadBar(dialog, IDC_CONVERT_JOB, kBarJobColor);
    CBarPixels file, job;
    g_reports = { { 60, 100 } };
    g_afterReport = [&](size_t) {
        file = ReadBar(dialog, IDC_CONVERT_FILE, kBarFileColor);
        job = ReadBar(dialog, IDC_CONVERT_JOB, kBarJobColor);
    };
    EXPECT_EQ(ConvertInputs(Count(), m_vector.data()), 1);
    EXPECT_NEAR(file.filled, 60 * file.width / 100, 1);
    EXPECT_EQ(job.filled, 0);
    EXPECT_EQ(job.grey, before.grey);
}

// The dialog is closed by the time PrepareInputs returns, so its pixels and text are read inside
// the first entry call, while input 1 of 2 is being prepared and the file bar stands at half.
TEST_F(ConversionRunTest, ThePreparationDialogShowsItsGreyBarAndText)
{
    MakeInputs({ 10, 20 });
    CBarPixels job, file;
    std::string target, sound;
    g_answer = [&](const std::string&) {
        if (g_prepareCalls.size() == 1) {
            // The job bar is grey from end to end here, so the rest colour is asked for and just
            // the grey and black counts are used.
            job = ReadBar(g_hProgressDialog, IDC_CONVERT_JOB, kBarRestColor);
            file = ReadBar(g_hProgressDialog, IDC_CONVERT_FILE, kBarFileColor);
            char text[260];
            // The line that tells the sound output during a conversion names the converter while
            // it prepares.
            TextOf(GetDlgItem(g_hProgressDialog, IDC_CONVERT_SOUND), text);
            sound = text;
        }
        return FRAMEFORGE_OK;
    };
    EXPECT_EQ(PrepareInputs(Count(), m_vector.data()), 1);
    EXPECT_GT(job.grey, job.width - 2);
    EXPECT_GT(job.black, 0) << "\"Under preparation...Please wait.\"";
    EXPECT_NEAR(file.filled, file.width / 2, 1) << "input 1 of 2";
    EXPECT_EQ(sound, "Orvane AVCHD converter");
}

// ---- the grid ----

TEST_F(ConversionRunTest, TheGridPlacesEveryCountColumnByColumn)
{
    const HWND dialog = ShowProgressDialog(nullptr);
    ASSERT_NE(dialog, nullptr);
    RECT r {};
    GetWindowRect(dialog, &r);
    const int w = r.right - r.left;
    const int h = r.bottom - r.top;
    const int sw = GetSystemMetrics(SM_CXSCREEN);
    const int sh = GetSystemMetrics(SM_CYSCREEN);
    // Count, rows, columns. Slots fill a column from top to bottom before the next one starts,
    // with no more than 4 rows in the table: 7 windows need 3 by 3, and 13 open a fourth column.
    struct { int count, rows, columns; } table[] { { 1, 1, 1 }, { 2, 2, 1 }, { 3, 2, 2 }, { 4, 2, 2 }, { 5, 3, 2 }, { 6, 3, 2 },
        { 7, 3, 3 }, { 8, 3, 3 }, { 9, 3, 3 }, { 10, 4, 3 }, { 11, 4, 3 }, { 12, 4, 3 }, { 13, 4, 4 }, { 16, 4, 4 } };
    for (const auto& t : table) {
        for (int slot = 0; slot < t.count; ++slot) {
            TileProgressWindow(dialog, t.count, slot);
            GetWindowRect(dialog, &r);
            // The slot divided by the rows gives the column, the remainder the row, and the whole
            // grid is centred, empty places included. For 7 windows, slot 6 is column 2, row 0.
            EXPECT_EQ(r.left, (slot / t.rows) * w + (sw - w * t.columns) / 2) << t.count << " " << slot;
            EXPECT_EQ(r.top, (slot % t.rows) * h + (sh - h * t.rows) / 2) << t.count << " " << slot;
            EXPECT_EQ(r.right - r.left, w);
        }
    }
    // Five converters: slot 4 in the second column's second row, slot 2 in
    // the first column's third row.
    TileProgressWindow(dialog, 5, 4);
    GetWindowRect(dialog, &r);
    EXPECT_EQ(r.left, w + (sw - 2 * w) / 2);
    EXPECT_EQ(r.top, h + (sh - 3 * h) / 2);
    // Another converter's retile reaches the instance window, which
    // moves the dialog for the new count.
    g_nOwnSlot = 1;
    // The retile arrives as a message, so a real instance window is needed to receive it; it stays
    // hidden.
    ASSERT_NE(RegisterInstanceClass(nullptr), 0);
    ASSERT_EQ(CreateInstanceWindow(nullptr, SW_HIDE), 1);
    // The new count travels in the last argument. Slot 1 of 2 then lies in the first column,
    // second row.
    SendMessageA(g_hInstanceWindow, WM_APP_RETILE, 0, 2);
    GetWindowRect(dialog, &r);
    EXPECT_EQ(r.left, (sw - w) / 2);
    EXPECT_EQ(r.top, h + (sh - 2 * h) / 2);
    EXPECT_EQ(g_nWindowCount, 2);
    // The window goes before its class, which cannot be unregistered while one exists.
    DestroyWindow(g_hInstanceWindow);
    g_hInstanceWindow = nullptr;
    UnregisterClassW(u"TRANDEL", nullptr);
}

// The title carries the core count above 1: plain with 1 core, "[x4]" after the rebalance. The
// open dialog must change its title without being shown again.
TEST_F(ConversionRunTest, TheProgressDialogShowsItsLinesAndARebalanceRetitlesIt)
{
    g_bDownMix = FALSE;
    g_nOwnCores = 1;
    HWND dialog = ShowProgressDialog(nullptr);
    ASSERT_NE(dialog, nullptr);
    char text[260];
    TextOf(GetDlgItem(dialog, IDC_CONVERT_TARGET), text);
    EXPECT_STREQ(text, "Target Folder: Same as Source");
    TextOf(GetDlgItem(dialog, IDC_CONVERT_SOUND), text);
    EXPECT_STREQ(text, "Sound Output : 6ch (5.1)");
    TextOf(dialog, text);
    EXPECT_STREQ(text, "TRANDEL");
    EXPECT_EQ(GetClassLongPtrA(dialog, GCLP_HICON), reinterpret_cast<ULONG_PTR>(g_hConverterIcon));
    ASSERT_NE(g_hConverterIcon, nullptr);

    // A rebalance that raises K to 4.
    ASSERT_TRUE(OpenSlotTable());
    // Six cores for one slot under a limit of 4 come out as 4.
    g_nTotalCores = 6;
    g_nSlotCount = 1;
    g_nCoreLimit = 4;
    g_nOwnSlot = 0;
    ReleaseInstanceLock();
    EXPECT_TRUE(RebalanceInstanceCores());
    TextOf(dialog, text);
    EXPECT_STREQ(text, "TRANDEL [x4]");
    CloseSlotTable();
    // Closed and forgotten, so that the next call builds a dialog anew from the changed settings.
    DestroyWindow(dialog);
    g_hProgressDialog = nullptr;

    // A new dialog of a run with K > 1 and a target folder and a down-mix.
    std::strcpy(g_szTargetFolder, "/srv/out");
    g_bDownMix = TRUE;
    // The core count is still 4 from the rebalance, so the title has it from the start.
    dialog = ShowProgressDialog(nullptr);
    ASSERT_NE(dialog, nullptr);
    TextOf(dialog, text);
    EXPECT_STREQ(text, "TRANDEL [x4]");
    TextOf(GetDlgItem(dialog, IDC_CONVERT_TARGET), text);
    EXPECT_STREQ(text, "Target Folder: /srv/out");
    TextOf(GetDlgItem(dialog, IDC_CONVERT_SOUND), text);
    EXPECT_STREQ(text, "Sound Output : 2ch (Down Mix)");
    g_szTargetFolder[0] = 0;
    // Taken back because the test gave it up before the rebalance and TearDown releases it.
    ASSERT_TRUE(TakeInstanceLock(INFINITE));
}

// ---- the codec's settings ----

TEST(CodecRegistryTest, PresetIsWrittenOnlyWhenMissingAndTheCacheFlagsAreCleared)
{
    CTempDir store;
    // The registry calls are led to a store in a temporary folder, so the user's own settings are
    // not touched and both values start out missing.
    setenv("SUITE_USER_REGISTRY", store.Narrow("user.db").c_str(), 1);
    // Tells a missing key or value from a stored 0, which the checks on the cache flags depend on.
    auto readDword = [](const char* key, const char* name) -> std::optional<DWORD> {
        HKEY k = nullptr;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, key, 0, KEY_READ, &k) != ERROR_SUCCESS)
            return std::nullopt;
        DWORD v = 0, type = 0, bytes = sizeof(v);
        const LONG r = RegQueryValueExA(k, name, nullptr, &type, reinterpret_cast<BYTE*>(&v), &bytes);
        RegCloseKey(k);
        return r == ERROR_SUCCESS ? std::optional<DWORD>(v) : std::nullopt;
    };
    // ASSERT_EQ leaves the function with a plain return, so this helper returns void; a failure
    // ends the helper and not the test.
    auto writeDword = [](const char* key, const char* name, DWORD v) {
        HKEY k = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr), ERROR_SUCCESS);
        RegSetValueExA(k, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof(v));
        RegCloseKey(k);
    };
    constexpr char codec[] = "Software\\Orvane\\Mochlin\\vbdRNQA";
    constexpr char cache[] = "Software\\Microsoft\\ActiveMovie\\devenum\\{33D9A760-90C8-11D0-BD43-00A0C911CE86}\\rnqa";
    // With an empty store the preset is created as 2, while the missing cache key stays missing.
    PrepareCodecRegistry();
    EXPECT_EQ(readDword(codec, "preset"), 2u);
    EXPECT_EQ(readDword(cache, "ClassManagerFlags"), std::nullopt) << "no cache entry is made";
    // Now both exist with other values: the preset of 5 must survive, and the flags must drop from
    // 0x2000 to 0.
    writeDword(codec, "preset", 5);
    writeDword(cache, "ClassManagerFlags", 0x2000);
    PrepareCodecRegistry();
    EXPECT_EQ(readDword(codec, "preset"), 5u);
    EXPECT_EQ(readDword(cache, "ClassManagerFlags"), 0u);
    // The variable belongs to the process and would lead later tests to this test's folder.
    unsetenv("SUITE_USER_REGISTRY");
}

} // namespace
