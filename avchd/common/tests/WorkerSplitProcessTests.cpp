// The worker split with real processes: avchd_split_helper stands for the
// converter, as the job owner that splits and as each worker it starts.
#include "avchd/common/WorkerSplit.h"

#include "platform/base/TextConv.h"
#include "platform/kernel/Handles.h"
#include "platform/kernel/InstallLayout.h"
#include "platform/kernel/Processes.h"
#include "platform/kernel/Waits.h"
#include "platform/testing/IsolatedRuntime.h"
#include "platform/testing/WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// 0x1F separates the arguments because blanks and quotes occur in the file names under test.
std::vector<std::string> Fields(const std::string& line)
{
    std::vector<std::string> out;
    std::stringstream in(line);
    for (std::string field; std::getline(in, field, '\x1f');)
        out.push_back(field);
    return out;
}

// A file that does not exist yet gives an empty list, which SpawnedReport relies on while it
// polls.
std::vector<std::string> Lines(const std::filesystem::path& path)
{
    std::vector<std::string> out;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// Runs one job owner per test: StartParent launches it, SpawnedReport reads its first line while
// the gate file is absent and the workers hold, and FinalReport creates the gate and collects the
// rest. Workers is complete only after that, since the owner writes its last line once its workers
// have ended.
class WorkerSplitProcessTest : public testing::Test {
protected:
    void SetUp() override
    {
        std::string folder;
        ASSERT_TRUE(Utf16ToUtf8(GetProgramFolder(), folder));
        m_helper = folder + "/avchd_split_helper";
        ASSERT_TRUE(std::filesystem::exists(m_helper));
        // The owner and, through it, the workers inherit these variables, so they must be set
        // before StartParent.
        setenv("SPLIT_RECORD", m_folder.Narrow("record").c_str(), 1);
        setenv("SPLIT_GATE", m_folder.Narrow("gate").c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("SPLIT_RECORD");
        unsetenv("SPLIT_GATE");
        unsetenv("LOWSTACK");
        if (m_parent.hProcess != nullptr) {
            WaitForSingleObject(m_parent.hProcess, 30000);
            CloseHandle(m_parent.hThread);
            CloseHandle(m_parent.hProcess);
        }
    }
    std::string File(const std::string& name, size_t size)
    {
        const std::string path = m_folder.Narrow(name);
        // The size is what counts, as the split weighs files by it. The temporary stream closes at
        // the end of the statement, so the file has its full size before the owner starts.
        std::ofstream(path, std::ios::binary) << std::string(size, 'x');
        return path;
    }
    // Starts the job owner by a name of its starter's choosing, not its path.
    void StartParent(int slots, int cores, int limit, const std::vector<std::string>& files)
    {
        {
            std::ofstream list(m_folder.Narrow("list"));
            for (const std::string& f : files)
                list << f << "\n";
        }
        // argv[0] is Trandelw while m_helper is the program started, so a worker path taken from
        // argv[0] would show in the record.
        std::string line = "Trandelw parent " + std::to_string(slots) + " " + std::to_string(cores) + " " + std::to_string(limit)
            + " \"" + m_folder.Narrow("list") + "\" \"" + m_folder.Narrow("report") + "\"";
        STARTUPINFOA startup { sizeof(STARTUPINFOA), 0, 0 };
        ASSERT_TRUE(CreateProcessA(m_helper.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &m_parent));
    }
    // The report once the owner has started its workers; it is then still
    // waiting for them, held by the gate.
    std::vector<std::string> SpawnedReport()
    {
        EXPECT_TRUE(WaitUntil([&] {
            const auto lines = Lines(m_folder.Path() / "report");
            return !lines.empty() && lines[0].rfind("spawned", 0) == 0;
        }));
        EXPECT_EQ(WaitForSingleObject(m_parent.hProcess, 0), WAIT_TIMEOUT) << "the owner waits for its workers";
        return Lines(m_folder.Path() / "report");
    }
    // Opens the gate and gives the owner's whole report and exit code.
    std::vector<std::string> FinalReport(DWORD& exitCode)
    {
        std::ofstream(m_folder.Narrow("gate")) << "";
        EXPECT_EQ(WaitForSingleObject(m_parent.hProcess, 30000), WAIT_OBJECT_0);
        GetExitCodeProcess(m_parent.hProcess, &exitCode);
        return Lines(m_folder.Path() / "report");
    }
    std::vector<std::vector<std::string>> Workers()
    {
        std::vector<std::vector<std::string>> out;
        for (const std::string& line : Lines(m_folder.Path() / "record"))
            out.push_back(Fields(line));
        // Workers append their lines in whatever order they get there, so they are sorted by
        // option and first file. Each line needs at least three fields for this: program, option
        // and one file.
        std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a[1] + a[2] < b[1] + b[2]; });
        return out;
    }

    CIsolatedRuntime m_runtime;
    CTempDir m_folder;
    std::string m_helper;
    PROCESS_INFORMATION m_parent {};
};

TEST_F(WorkerSplitProcessTest, WorkersGetTheirCoresAndWholeNamesInSortedOrder)
{
    const std::string a = File("a clip.mts", 40);
    // Quoting that broke on this name would turn part of it into a separate -s16 argument.
    const std::string b = File("b \"quoted\" -s16.mts", 30);
    const std::string c = File("c  two blanks\" \".mts", 20);
    const std::string d = File("d.mts", 10);
    // Passed smallest first; expected are 40 + 10 and 30 + 20 bytes, 50 for each worker, with 4 /
    // 2 = 2 cores apiece.
    StartParent(2, 4, 6, { d, c, b, a });
    SpawnedReport();
    DWORD code = 0;
    const auto report = FinalReport(code);
    EXPECT_EQ(code, 1u);
    // The 1 is a success flag, not a count: two workers were started.
    EXPECT_EQ(report, (std::vector<std::string> { "spawned 1", "waited 1" }));
    const auto workers = Workers();
    ASSERT_EQ(workers.size(), 2u);
    EXPECT_EQ(workers[0], (std::vector<std::string> { m_helper, "-s2", a, d })) << "the program's own path, not argv[0]";
    EXPECT_EQ(workers[1], (std::vector<std::string> { m_helper, "-s2", b, c }));
}

TEST_F(WorkerSplitProcessTest, TheWorkersExitCodesDecideTheJobsResult)
{
    const std::string a = File("a.mts", 40);
    // A worker whose file name holds "fail" ends with 0, and one such worker is enough to turn the
    // job's result to 0.
    const std::string b = File("b-fail.mts", 30);
    StartParent(2, 2, 6, { a, b });
    SpawnedReport();
    DWORD code = 0;
    const auto report = FinalReport(code);
    EXPECT_EQ(report, (std::vector<std::string> { "spawned 1", "waited 0" }));
    EXPECT_EQ(Workers().size(), 2u);
}

TEST_F(WorkerSplitProcessTest, AStartThatFailsShowsItsLineWhileTheStartedWorkersAreWaitedFor)
{
    // Worker 1 holds the one large file; worker 2 the many small ones with
    // long names, a line past what the lowered stack limit lets start.
    std::vector<std::string> files { File("large.mts", 5000) };
    // 700 names of over 200 characters make more than 140,000 bytes, past the 128 KiB (131,072
    // bytes) that can be started. Together the files weigh only 700 bytes against the large one's
    // 5000, so they all stay on the other worker.
    for (int i = 0; i < 700; ++i)
        files.push_back(File(std::string(200, 'n') + std::to_string(i) + ".mts", 1));
    setenv("LOWSTACK", "1", 1);
    StartParent(2, 2, 6, files);
    const auto spawned = SpawnedReport();
    EXPECT_EQ(spawned[0], "spawned 0");
    DWORD code = 0;
    const auto report = FinalReport(code);
    // The owner's exit code repeats the spawn result, not the waited one.
    EXPECT_EQ(code, 0u);
    ASSERT_EQ(report.size(), 3u);
    const std::string prefix = "box " + m_helper + " -s1 ";
    EXPECT_EQ(report[1].rfind(prefix, 0), 0u) << report[1].substr(0, 200);
    EXPECT_TRUE(report[1].ends_with(".mts could not execute.")) << report[1].substr(report[1].size() - 100);
    EXPECT_EQ(report[2], "waited 1") << "the started worker was waited for";
    const auto workers = Workers();
    ASSERT_EQ(workers.size(), 1u);
    EXPECT_EQ(workers[0], (std::vector<std::string> { m_helper, "-s1", files[0] }));
}

} // namespace
