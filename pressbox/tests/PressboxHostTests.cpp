/*
 * Checks the host against doubles of the encoder, registered as modules in chosen folders, and
 * against a probe program run as a process of its own. The in-process doubles report through Take
 * into g_calls and return g_answer, so a test sets the answer, runs the host, then reads which
 * copy ran and with what bytes. The fixture resets both globals and moves to a temporary current
 * folder before each test.
 */
#include "pressbox/PressboxHost.h"

#include "makerlibs/presscore/PresscoreArgs.h"
#include "platform/kernel/Environment.h"
#include "platform/kernel/InstallLayout.h"
#include "platform/kernel/Modules.h"
#include "platform/testing/TempDir.h"
#include "pressbox/tests/PressboxRun.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// What the doubles were given: which copy, the block's first field and
// the text's bytes.
struct CCall {
    std::string copy;
    int32_t size { 0 };
    std::string bytes;
};
std::vector<CCall> g_calls;
int32_t g_answer = 0;

int32_t Take(const char* copy, const PresscoreArgs* args)
{
    // Copies the text, up to its first zero, because the buffer behind it belongs to
    // RunSegmentEncoder and is gone once that returns.
    g_calls.push_back({ copy, args->size, args->commandLine });
    return g_answer;
}
// The entry receives nothing but the argument block, so each place needs a function of its own to
// tell which copy ran.
int32_t ProgramCopy(const PresscoreArgs* args) { return Take("program", args); }
int32_t SharedCopy(const PresscoreArgs* args) { return Take("shared", args); }
int32_t CurrentCopy(const PresscoreArgs* args) { return Take("current", args); }

std::u16string SharedFolder() { return GetCommonFilesFolder() + u"/Orvane Shared"; }

class PressboxHost : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_calls.clear();
        g_answer = 0;
        WCHAR folder[4096] {};
        ASSERT_GT(GetCurrentDirectoryW(4096, folder), 0u);
        m_startFolder = folder;
        // The host searches the current folder, so each test gets one of its own.
        ASSERT_TRUE(SetCurrentDirectoryW(m_current.Wide().c_str()));
    }
    void TearDown() override
    {
        for (const HMODULE module : m_installed)
            UnregisterModule(module);
        // The fixture's members are destroyed after TearDown, so the process has to leave
        // m_current's folder here.
        SetCurrentDirectoryW(m_startFolder.c_str());
    }

    // Another ordinal makes a library that loads but lacks the entry. The handle is kept so that
    // the module can be unregistered.
    void Install(const std::u16string& folder, PresscoreEncodeEntry entry, WORD ordinal = kPresscoreEncodeOrdinal)
    {
        m_installed.push_back(RegisterModule(
            CModuleDefinition { kPresscoreModuleName, folder, { CModuleExport { nullptr, ordinal, EntryAddress(entry) } } }));
    }

    CTempDir m_current;
    std::u16string m_startFolder;
    std::vector<HMODULE> m_installed;
};

TEST_F(PressboxHost, TheLineReachesTheEncoderAsLatin1Bytes)
{
    Install(GetProgramFolder(), &ProgramCopy);
    struct CCase {
        std::u16string line;
        std::string bytes;
    };
    const CCase cases[] = {
        { u"", "" },
        { u"-i \"Vid\u00e9os/caf\u00e9.avi\" -o \u00fe\u00ff.m2v", "-i \"Vid\xe9os/caf\xe9.avi\" -o \xfe\xff.m2v" },
        // Above U+00FF nothing can be narrowed: the encoder gets an empty line, and is still called.
        { u"-i caf\u00e9.avi -o \u51fa\u529b.m2v", "" },
        { u"-i \U0001F3AC.avi", "" },
    };
    for (const CCase& c : cases) {
        g_calls.clear();
        EXPECT_EQ(RunSegmentEncoder(c.line.c_str()), 0);
        ASSERT_EQ(g_calls.size(), 1u);
        EXPECT_EQ(g_calls[0].size, 8);
        EXPECT_EQ(g_calls[0].bytes, c.bytes);
    }
    // An empty line still has its terminator byte. A refused line of four characters keeps its
    // length, 4 + 1 bytes, all zero.
    const std::vector<char> empty = NarrowCommandLine(u"");
    EXPECT_EQ(empty, std::vector<char>(1, 0));
    const std::vector<char> refused = NarrowCommandLine(u"ab\u0100c");
    EXPECT_EQ(refused, std::vector<char>(5, 0));
}

TEST_F(PressboxHost, AnyAnswerButZeroIsExitCodeOne)
{
    Install(GetProgramFolder(), &ProgramCopy);
    // 7 equals kEncoderMissing, but here it comes from the encoder itself; the exit code is the
    // same.
    for (const int32_t answer : { 0, 1, 7, -1, 0x7FFFFFFF }) {
        g_answer = answer;
        EXPECT_EQ(RunSegmentEncoder(u"-i a -o b"), answer == 0 ? 0 : 1) << answer;
    }
}

TEST_F(PressboxHost, TheFourPlacesAreTriedInTheirOrder)
{
    struct CCase {
        bool program, current, shared;
        const char* loaded;
    };
    // Every row but the last expects the earliest copy present to be called, and no other; the
    // last installs nothing, so the bare name must fail as well.
    const CCase cases[] = {
        { true, true, true, "program" },
        { true, false, true, "program" },
        { false, true, true, "current" },
        { false, false, true, "shared" },
        { false, false, false, nullptr },
    };
    for (const CCase& c : cases) {
        g_calls.clear();
        if (c.program)
            Install(GetProgramFolder(), &ProgramCopy);
        if (c.current)
            Install(m_current.Wide(), &CurrentCopy);
        if (c.shared)
            Install(SharedFolder(), &SharedCopy);
        const int code = RunSegmentEncoder(u"-i a -o b");
        if (c.loaded == nullptr) {
            EXPECT_EQ(code, 1);
            EXPECT_TRUE(g_calls.empty());
        } else {
            EXPECT_EQ(code, 0);
            ASSERT_EQ(g_calls.size(), 1u);
            EXPECT_EQ(g_calls[0].copy, c.loaded);
        }
        // A copy left from this row could win in the next one. Clearing the list keeps TearDown
        // from unregistering the same handles again.
        for (const HMODULE module : m_installed)
            UnregisterModule(module);
        m_installed.clear();
    }
}

TEST_F(PressboxHost, ACopyWithoutTheEntryEndsTheSearchWithExitCodeOne)
{
    // The copy beside the program loads, so the shared one is never asked.
    Install(GetProgramFolder(), &ProgramCopy, kPresscoreEncodeOrdinal + 1);
    Install(SharedFolder(), &SharedCopy);
    // Comparing handles shows that the search itself returned the copy without the entry, before
    // the run turns that into exit code 1.
    EXPECT_EQ(LoadEncoderLibrary(), m_installed[0]);
    EXPECT_EQ(RunSegmentEncoder(u"-i a -o b"), 1);
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(PressboxHost, NothingPlantedOnDiskIsLoaded)
{
    // A file by the library's name in the current folder is not a module.
    WriteWholeFile(m_current.Path() / "Presscore.dll", "\x7f" "ELF planted");
    EXPECT_EQ(LoadEncoderLibrary(), nullptr);
    EXPECT_EQ(RunSegmentEncoder(u""), 1);
}

// The doubles of the probe program stand beside it and in its current folder.
struct CProbeRun {
    // -1 is also what RunAsExporter gives for a program that did not start.
    int code { -1 };
    std::string record;
};

CProbeRun RunProbe(const std::filesystem::path& program, const CTempDir& current, const std::u16string& tail)
{
    const CTempDir records;
    const std::string record = records.Narrow("record");
    // The child inherits the variable. The file appears only when a double is called, so a run
    // that never reaches the encoder leaves the record empty.
    setenv("PRESSBOX_PROBE_RECORD", record.c_str(), 1);
    CProbeRun run;
    run.code = RunAsExporter(program.u16string(), tail, current.Wide());
    unsetenv("PRESSBOX_PROBE_RECORD");
    if (std::filesystem::exists(record))
        run.record = ReadWholeFile(record);
    return run;
}

TEST(PressboxHostProcess, AProgramFolderOf1024CharactersOrMoreIsPassedOver)
{
    const CTempDir install;
    const CTempDir current;
    std::filesystem::path deep = install.Path();
    // Each pass adds a separator and 200 characters, which takes the path past kFolderQueryChars
    // while each name stays below the usual limit of 255 bytes.
    while (deep.native().size() < 1100)
        deep /= std::string(200, 'd');
    std::filesystem::create_directories(deep);
    const std::filesystem::path near = install.Path() / "near";
    std::filesystem::create_directories(near);
    std::filesystem::copy_file(PRESSBOX_PROBE, near / "pressbox");
    std::filesystem::copy_file(PRESSBOX_PROBE, deep / "pressbox");

    // The same program under a short path is the control: the copy in its own folder answers.
    const CProbeRun beside = RunProbe(near / "pressbox", current, u"-i \"caf\u00e9 1.avi\"");
    EXPECT_EQ(beside.code, 0);
    EXPECT_EQ(beside.record, "program\n-i \"caf\xe9 1.avi\"");

    // Here the program's folder is too long to be queried whole, so the search moves on to the
    // current folder, whose path is short.
    const CProbeRun far = RunProbe(deep / "pressbox", current, u"-i \"caf\u00e9 1.avi\"");
    EXPECT_EQ(far.code, 0);
    EXPECT_EQ(far.record, "current\n-i \"caf\xe9 1.avi\"");
}

} // namespace
