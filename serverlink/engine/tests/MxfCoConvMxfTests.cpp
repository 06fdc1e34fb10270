/*
 * Copies MXF files through CGxfConv and checks the result code, the bytes and the write time of
 * the output. Most cases register a recorder under Wrapkit's module name, so a test picks the
 * library's answers and then reads back the blocks, bytes and closes it saw; one case uses the
 * real library. The recorder is a single global that the converter's worker writes to while the
 * test steers it, so it has to be reset before each run. An output whose write time equals the
 * source time counts as finished, and the failure cases check that this stamp is missing.
 */
#include "serverlink/engine/MxfCoConvMxf.h"

#include "makerlibs/wrapkit/Wrapkit.h"
#include "platform/base/WinError.h"
#include "platform/kernel/InstallLayout.h"
#include "platform/kernel/Modules.h"
#include "platform/kernel/Paths.h"
#include "platform/testing/TempDir.h"
#include "platform/testing/TestMedia.h"
#include "serverlink/engine/FileInfo.h"
#include "serverlink/engine/ResultCodes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

namespace {

// A moment in August 2022 with both halves non-zero: neither the zeroed FILETIME in Stamped nor
// the time at which a test writes its output can be mistaken for it.
constexpr FILETIME kSourceTime { 0x12345600u, 0x01D8AAAAu };

// A file that cannot be opened reads as an empty string, so a missing output differs from any
// source that has bytes.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool Exists(const std::string& path) { return std::ifstream(path).good(); }

// A failed lookup counts as unstamped. A missing output therefore gives false too, and tests that
// care about the difference ask Exists as well.
bool Stamped(const CTempDir& dir, const std::string& name)
{
    ULONGLONG size = 0;
    FILETIME time {};
    return SUCCEEDED(GetFileTimeAndSize(CString(dir.Wide(name).c_str()), &size, &time))
        && time.dwLowDateTime == kSourceTime.dwLowDateTime && time.dwHighDateTime == kSourceTime.dwHighDateTime;
}

// A stream that fails after `failAfter` reads.
class CFailingStream : public CByteStream {
public:
    using CByteStream::CByteStream;
    // The count is compared before it goes up: with failAfter = 2, reads 0 and 1 pass and the
    // third throws. The test is for equality, so just that one read fails.
    UINT Read(UINT n, const BYTE** data) override
    {
        if (reads++ == failAfter)
            AfxThrowFileException(CFileException::genericException);
        return CByteStream::Read(n, data);
    }
    int reads { 0 };
    // -1 never equals a count that starts at 0, so by default no read fails.
    int failAfter { -1 };
};

// The copy entries of a library that records what it is given and answers
// as a test tells it.
struct Recorder {
    std::mutex lock;
    // One entry per write call, which shows how the copy was cut into blocks.
    std::vector<DWORD> blocks;
    std::string bytes;
    HRESULT answer { WRAPKIT_S_READY };
    HRESULT closeAnswer { S_OK };
    int closes { 0 };
    // Holds the second write until released.
    std::atomic<bool> holdSecond { false };
    // Set once the second write is parked. Tests spin on it, so that what they do next is sure to
    // fall in the middle of a run.
    std::atomic<bool> holding { false };
    std::atomic<bool> release { false };
} g_recorder;

// Leaves an empty file on disk, so there is something to stamp or to remove; the copied bytes go
// to g_recorder instead. The handle is just a non-null token that the other two entries ignore.
HRESULT RecordCreate(const char16_t* path, HWRAPKITFILE* handle)
{
    std::string native;
    if (!WidePathToNative(path, native))
        return E_FAIL;
    std::ofstream(native, std::ios::binary);
    *handle = reinterpret_cast<HWRAPKITFILE>(&g_recorder);
    return S_OK;
}

// The block is recorded before the answer is given, so a refused block is counted as well.
HRESULT RecordWrite(HWRAPKITFILE, const BYTE* bytes, DWORD count)
{
    {
        std::lock_guard<std::mutex> hold(g_recorder.lock);
        g_recorder.blocks.push_back(count);
        g_recorder.bytes.append(reinterpret_cast<const char*>(bytes), count);
    }
    // The list grows by one per call, so this holds in the second call alone. The first write has
    // given its answer by then, which lets Open return while the copy is still under way.
    if (g_recorder.blocks.size() == 2 && g_recorder.holdSecond) {
        g_recorder.holding = true;
        while (!g_recorder.release)
            Sleep(1);
    }
    return g_recorder.answer;
}

// Counts the call even when the answer is a failure.
HRESULT RecordClose(HWRAPKITFILE)
{
    ++g_recorder.closes;
    return g_recorder.closeAnswer;
}

class MxfCopyTest : public ::testing::Test {
protected:
    // Tests also call this by hand between two runs. It resets the recorder and the free space
    // claim but keeps the registered modules and the files in m_dir.
    void SetUp() override
    {
        g_recorder.blocks.clear();
        g_recorder.bytes.clear();
        g_recorder.answer = WRAPKIT_S_READY;
        g_recorder.closeAnswer = S_OK;
        g_recorder.closes = 0;
        g_recorder.holdSecond = g_recorder.holding = g_recorder.release = false;
        unsetenv("SUITE_FREE_SPACE");
    }
    // Registrations and environment variables belong to the process, not to the fixture, and would
    // reach the next test.
    void TearDown() override
    {
        for (HMODULE module : m_modules)
            UnregisterModule(module);
        unsetenv("SUITE_FREE_SPACE");
        unsetenv("SUITE_INSTALL_ROOT");
    }
    HMODULE RegisterRecorder(const std::u16string& folder = GetProgramFolder())
    {
        m_modules.push_back(RegisterModule(CModuleDefinition { kWrapkitModuleName, folder,
            { { "Wrapkit_CreateFile", 0, EntryAddress(&RecordCreate) },
                { "Wrapkit_WriteFile", 0, EntryAddress(&RecordWrite) },
                { "Wrapkit_CloseFile", 0, EntryAddress(&RecordClose) } } }));
        return m_modules.back();
    }
    HMODULE RegisterReal(const std::u16string& folder = GetProgramFolder())
    {
        m_modules.push_back(RegisterWrapkitModule(folder));
        return m_modules.back();
    }
    // A copy of `source` to "out.mxf" through the converter front.
    HRESULT Convert(const std::string& source, CFailingStream** stream = nullptr, bool wait = true)
    {
        // Stream, item and converter are members, so with wait false they outlive this call and
        // the test can go on to Wait, Abort and Close.
        m_file = std::make_shared<CFile>(m_dir.Wide(source).c_str(), CFile::modeRead | CFile::shareDenyNone);
        m_stream.reset(new CFailingStream(m_file));
        if (stream != nullptr)
            *stream = m_stream.get();
        m_item.reset(new TASKITEM());
        m_item->outputPath = CString(m_dir.Wide("out.mxf").c_str());
        m_item->sourceTime = kSourceTime;
        m_conv.reset(new CGxfConv(m_stream, m_item));
        const HRESULT open = m_conv->Open();
        // The caller gets Open's own answer here and has to wait and close itself.
        if (!wait)
            return open;
        // A start that fails is the result of the whole copy; there is no wait or close after it.
        if (FAILED(open))
            return open;
        // The limit turns a hung run into a failed expectation. The result is read before Close,
        // while the converter is still open.
        EXPECT_EQ(m_conv->Wait(10000), S_OK);
        const HRESULT result = m_conv->GetResult();
        EXPECT_EQ(m_conv->Close(), S_OK);
        return result;
    }
    void WriteSource(const std::string& name, size_t size)
    {
        std::string bytes(size, '\0');
        static const char kKey[] = "\x06\x0E\x2B\x34\x02\x05\x01\x01\x0D\x01\x02\x01\x01\x02\x04\x00";
        // Without i / 251 the pattern would repeat every 256 bytes and all 64 KiB blocks would
        // look alike. With it, a byte 65536 further on differs by 261 or 262, that is 5 or 6
        // modulo 256, so a block written twice or out of order shows.
        for (size_t i = 0; i < size; ++i)
            bytes[i] = i < 16 ? kKey[i] : static_cast<char>(i * 7 + i / 251);
        std::ofstream(m_dir.Narrow(name), std::ios::binary) << bytes;
    }

    // Declared first and so destroyed last: the folder outlives the converter, stream and file
    // that work in it.
    CTempDir m_dir;
    std::vector<HMODULE> m_modules;
    std::shared_ptr<CFile> m_file;
    boost::shared_ptr<CFailingStream> m_stream;
    boost::shared_ptr<TASKITEM> m_item;
    boost::shared_ptr<CGxfConv> m_conv;
};

TEST_F(MxfCopyTest, RealWrapkitCopiesAnFfmpegMxfByteForByteAndStampsIt)
{
    const HMODULE module = RegisterReal();
    TestClipOptions clip;
    clip.frames = 4;
    clip.audioTracks = 2;
    // Convert and Stamped take names relative to m_dir, so only the file name is kept.
    const std::string source = MakeMxfTestMedia(m_dir.Narrow(), "clip", clip).filename();
    EXPECT_EQ(Convert(source), WRAPKIT_S_READY);
    EXPECT_EQ(ReadAll(m_dir.Narrow("out.mxf")), ReadAll(m_dir.Narrow(source)));
    EXPECT_TRUE(Stamped(m_dir, "out.mxf"));
    EXPECT_EQ(m_item->doneBytes.load(), ReadAll(m_dir.Narrow(source)).size());
    EXPECT_EQ(m_item->progressDone.load(), 0x00000000FFFFFFFFull);
    // Close freed the library again.
    EXPECT_EQ(GetModuleLoadCount(module), 0);
}

TEST_F(MxfCopyTest, BlocksOf64KiBEndAtAShortBlockOrAnEmptyRead)
{
    RegisterRecorder();
    // 131072 bytes end in an empty read, which must not become a third write of 0 bytes. 131079
    // bytes end in the short block of 7, and 100 bytes are a single short block.
    const struct {
        size_t size;
        std::vector<DWORD> blocks;
    } cases[] {
        { 2 * 65536, { 65536, 65536 } },
        { 2 * 65536 + 7, { 65536, 65536, 7 } },
        { 100, { 100 } },
    };
    for (const auto& c : cases) {
        // Without the reset, the blocks of the previous case would still head the list.
        SetUp();
        WriteSource("src.mxf", c.size);
        EXPECT_EQ(Convert("src.mxf"), WRAPKIT_S_READY) << c.size;
        EXPECT_EQ(g_recorder.blocks, c.blocks) << c.size;
        EXPECT_EQ(g_recorder.bytes, ReadAll(m_dir.Narrow("src.mxf"))) << c.size;
        EXPECT_EQ(g_recorder.closes, 1);
        EXPECT_TRUE(Stamped(m_dir, "out.mxf")) << c.size;
    }
}

TEST_F(MxfCopyTest, StartReturnsAtTheFirstReadyAnswerOrAtTheEnd)
{
    RegisterRecorder();
    WriteSource("src.mxf", 3 * 65536);
    // Never ready: Open returns with the run done.
    g_recorder.answer = WRAPKIT_S_NOT_READY;
    // No block is answered with ready, so nothing lets Open return early, and it hands back the
    // last write answer.
    EXPECT_EQ(Convert("src.mxf", nullptr, false), WRAPKIT_S_NOT_READY);
    // A limit of 0 only polls: S_OK means the run has ended, S_FALSE that it is still going.
    EXPECT_EQ(m_conv->Wait(0), S_OK);
    EXPECT_EQ(g_recorder.blocks.size(), 3u);
    EXPECT_EQ(m_conv->Close(), S_OK);

    // Ready at the first block: Open returns while the second still waits.
    SetUp();
    g_recorder.holdSecond = true;
    EXPECT_EQ(Convert("src.mxf", nullptr, false), S_OK);
    while (!g_recorder.holding)
        Sleep(1);
    EXPECT_EQ(m_conv->Wait(0), S_FALSE);
    // Has to come before the long wait, as the parked write returns only after this.
    g_recorder.release = true;
    EXPECT_EQ(m_conv->Wait(10000), S_OK);
    EXPECT_EQ(m_conv->GetResult(), WRAPKIT_S_READY);
    EXPECT_EQ(m_conv->Close(), S_OK);
}

TEST_F(MxfCopyTest, AbortStopsBeforeTheNextBlockAndLeavesNoStamp)
{
    RegisterRecorder();
    WriteSource("src.mxf", 4 * 65536);
    g_recorder.holdSecond = true;
    ASSERT_EQ(Convert("src.mxf", nullptr, false), S_OK);
    while (!g_recorder.holding)
        Sleep(1);
    // Called while the second write is parked, so the abort is in place before the worker can turn
    // to block three. Abort must not wait for the worker, which stays stuck until the next line.
    m_conv->Abort();
    g_recorder.release = true;
    EXPECT_EQ(m_conv->Wait(10000), S_OK);
    // The last write answer stands; the worker reports the abort.
    EXPECT_EQ(m_conv->GetResult(), WRAPKIT_S_READY);
    EXPECT_EQ(m_conv->Close(), S_OK);
    EXPECT_EQ(g_recorder.blocks.size(), 2u);
    EXPECT_EQ(g_recorder.closes, 1);
    EXPECT_FALSE(Stamped(m_dir, "out.mxf"));
}

TEST_F(MxfCopyTest, FailuresLeaveTheOutputUnstamped)
{
    RegisterRecorder();
    WriteSource("src.mxf", 3 * 65536);

    // A read that fails midway is a failure, never a short finished copy.
    CFailingStream* stream = nullptr;
    // Set up by hand rather than by Convert, because failAfter has to be set between making the
    // stream and Open.
    m_file = std::make_shared<CFile>(m_dir.Wide("src.mxf").c_str(), CFile::modeRead | CFile::shareDenyNone);
    m_stream.reset(new CFailingStream(m_file));
    stream = m_stream.get();
    stream->failAfter = 2; // the sniff reads once
    m_item.reset(new TASKITEM());
    m_item->outputPath = CString(m_dir.Wide("out.mxf").c_str());
    m_item->sourceTime = kSourceTime;
    m_conv.reset(new CGxfConv(m_stream, m_item));
    // Open may see the end before the ready answer.
    m_conv->Open();
    EXPECT_EQ(m_conv->Wait(10000), S_OK);
    EXPECT_EQ(m_conv->GetResult(), SL_E_CONVERSION);
    EXPECT_EQ(m_conv->Close(), S_OK);
    // Read 0 is the sniff, read 1 gives the first block and read 2 throws, so one block was
    // written.
    EXPECT_EQ(g_recorder.blocks.size(), 1u);
    // The first block was answered with ready, so the output stays, though unstamped.
    EXPECT_TRUE(Exists(m_dir.Narrow("out.mxf")));
    EXPECT_FALSE(Stamped(m_dir, "out.mxf"));

    // Less than 128 MiB free on the output's folder: after the first block.
    SetUp();
    // The claim is a byte count, a colon and the folder. One byte under the minimum tests the
    // limit at its edge.
    const std::string claim = std::to_string(kMinimumFreeOutputBytes - 1) + ":" + m_dir.Narrow();
    setenv("SUITE_FREE_SPACE", claim.c_str(), 1);
    EXPECT_EQ(Convert("src.mxf"), SL_E_DISK_FULL);
    EXPECT_EQ(g_recorder.blocks.size(), 1u);
    EXPECT_FALSE(Stamped(m_dir, "out.mxf"));
    unsetenv("SUITE_FREE_SPACE");

    // The library's own failures pass; a close that fails is no success,
    // and before any ready answer it takes the output away.
    SetUp();
    g_recorder.answer = WRAPKIT_E_DISK_FULL;
    EXPECT_EQ(Convert("src.mxf"), WRAPKIT_E_DISK_FULL);
    EXPECT_FALSE(Stamped(m_dir, "out.mxf"));
    SetUp();
    // The writes go through without a ready answer, so the failing close decides the result.
    // RecordCreate had made the file, so its absence below means that it was removed.
    g_recorder.answer = WRAPKIT_S_NOT_READY;
    g_recorder.closeAnswer = WRAPKIT_E_INCOMPLETE;
    EXPECT_EQ(Convert("src.mxf"), WRAPKIT_E_INCOMPLETE);
    EXPECT_FALSE(Exists(m_dir.Narrow("out.mxf")));
}

TEST_F(MxfCopyTest, WrapkitIsFoundInTheProgramFolderOrUnderOrvaneShared)
{
    WriteSource("src.mxf", 1000);
    // None registered.
    EXPECT_EQ(Convert("src.mxf"), SL_E_MXF_LIBRARY);
    // The library is looked for before the output is created, so a failed lookup leaves no empty
    // file.
    EXPECT_FALSE(Exists(m_dir.Narrow("out.mxf")));

    // One entry missing: nothing stays loaded.
    const HMODULE partial = RegisterRecorder();
    ASSERT_TRUE(RemoveModuleExport(partial, "Wrapkit_CloseFile"));
    EXPECT_EQ(Convert("src.mxf"), SL_E_MXF_LIBRARY);
    EXPECT_EQ(GetModuleLoadCount(partial), 0);
    // Taken out so that the next lookup cannot find it in the program folder. The list is cleared
    // because TearDown would unregister the same handle again.
    UnregisterModule(partial);
    m_modules.clear();

    // Only in Common Files/"Orvane Shared".
    const HMODULE shared = RegisterRecorder(GetCommonFilesFolder() + u"/Orvane Shared");
    EXPECT_EQ(Convert("src.mxf"), WRAPKIT_S_READY);
    EXPECT_EQ(g_recorder.blocks.size(), 1u);
    EXPECT_EQ(GetModuleLoadCount(shared), 0);

    // No Common Files folder (its path does not fit): the start fails.
    setenv("SUITE_INSTALL_ROOT", ("/" + std::string(300, 'r')).c_str(), 1);
    // The root is 301 characters long. The code differs from SL_E_MXF_LIBRARY because the folder
    // itself cannot be named, although the shared module is still registered.
    EXPECT_EQ(Convert("src.mxf"), E_FAIL);
}

} // namespace
