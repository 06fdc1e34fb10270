// The slot protocol between real processes: helpers (SlotHelper.cpp) that
// claim, take their slot, hold, rebalance and end on command, started with
// CreateProcessA and killed with SIGKILL.
#include "avchd/common/InstanceSlots.h"

#include "platform/base/TextConv.h"
#include "platform/kernel/CommandLine.h"
#include "platform/kernel/FileMapping.h"
#include "platform/kernel/Mutexes.h"
#include "platform/kernel/Processes.h"
#include "platform/kernel/Waits.h"
#include "platform/testing/IsolatedRuntime.h"
#include "platform/testing/TempDir.h"
#include "platform/ui/AnsiWindows.h"
#include "platform/ui/Windows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kWaitMs = 30000;

// The report lines of every helper of a test, in the order they came.
class CReportBoard {
public:
    void Add(int helper, std::string line)
    {
        {
            std::lock_guard guard(m_lock);
            m_lines.push_back({ helper, std::move(line), false });
        }
        m_changed.notify_all();
    }
    // The first line not yet taken that starts with `prefix`, from `helper`
    // (-1: any helper).
    std::optional<std::pair<int, std::string>> Take(int helper, const std::string& prefix, int ms)
    {
        std::unique_lock guard(m_lock);
        std::optional<std::pair<int, std::string>> found;
        m_changed.wait_for(guard, std::chrono::milliseconds(ms), [&] {
            for (CLine& line : m_lines) {
                if (!line.taken && (helper < 0 || line.helper == helper) && line.text.starts_with(prefix)) {
                    line.taken = true;
                    found.emplace(line.helper, line.text);
                    return true;
                }
            }
            return false;
        });
        return found;
    }
    bool Has(int helper, const std::string& prefix)
    {
        std::lock_guard guard(m_lock);
        for (const CLine& line : m_lines) {
            if (line.helper == helper && line.text.starts_with(prefix))
                return true;
        }
        return false;
    }
    std::string All()
    {
        std::lock_guard guard(m_lock);
        std::string out;
        for (const CLine& line : m_lines)
            out += std::to_string(line.helper) + ": " + line.text + "\n";
        return out;
    }

private:
    struct CLine {
        int helper;
        std::string text;
        bool taken;
    };
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<CLine> m_lines;
};

// One helper process with its two FIFOs.
class CSlotHelper {
public:
    CSlotHelper(CReportBoard& board, int index, const std::vector<std::string>& options)
        : m_board(board)
        , m_index(index)
    {
        const std::string commands = m_folder.Narrow("commands");
        const std::string reports = m_folder.Narrow("reports");
        EXPECT_EQ(mkfifo(commands.c_str(), 0600), 0);
        EXPECT_EQ(mkfifo(reports.c_str(), 0600), 0);
        // Read and write ends both, so that neither side's open waits.
        m_commands = open(commands.c_str(), O_RDWR | O_CLOEXEC);
        m_reports = open(reports.c_str(), O_RDWR | O_CLOEXEC);
        EXPECT_EQ(pipe(m_stop), 0);
        m_reader = std::thread([this] { ReadReports(); });

        std::vector<std::u16string> arguments { u"avchd_slot_helper" };
        for (const std::string& argument : std::vector<std::string> { commands, reports })
            arguments.emplace_back(argument.begin(), argument.end());
        for (const std::string& option : options)
            arguments.emplace_back(option.begin(), option.end());
        std::string line;
        Utf16ToUtf8(JoinArguments(arguments), line);
        STARTUPINFOA startup { sizeof(STARTUPINFOA), STARTF_USESHOWWINDOW, SW_HIDE };
        // A bare name: found beside the test program.
        EXPECT_TRUE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &m_info))
            << GetLastError();
    }
    ~CSlotHelper()
    {
        if (m_info.hProcess != nullptr) {
            if (WaitForSingleObject(m_info.hProcess, 0) == WAIT_TIMEOUT)
                Kill();
            WaitForSingleObject(m_info.hProcess, kWaitMs);
            CloseHandle(m_info.hProcess);
            CloseHandle(m_info.hThread);
        }
        const char stop = 0;
        EXPECT_EQ(write(m_stop[1], &stop, 1), 1);
        m_reader.join();
        for (const int fd : { m_commands, m_reports, m_stop[0], m_stop[1] })
            close(fd);
    }
    CSlotHelper(const CSlotHelper&) = delete;
    CSlotHelper& operator=(const CSlotHelper&) = delete;

    void Send(const std::string& command)
    {
        const std::string line = command + "\n";
        EXPECT_EQ(write(m_commands, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    }
    // The rest of the first line from this helper starting with `prefix`.
    std::string Wait(const std::string& prefix)
    {
        const auto line = m_board.Take(m_index, prefix, kWaitMs);
        EXPECT_TRUE(line) << "helper " << m_index << " said no \"" << prefix << "\"\n" << m_board.All();
        return line ? line->second.substr(std::min(line->second.size(), prefix.size() + 1)) : std::string();
    }
    void Kill() { kill(static_cast<pid_t>(m_info.dwProcessId), SIGKILL); }
    // The exit code through a wait on the process handle.
    std::optional<DWORD> ExitCode()
    {
        if (WaitForSingleObject(m_info.hProcess, kWaitMs) != WAIT_OBJECT_0)
            return std::nullopt;
        DWORD code = 0;
        GetExitCodeProcess(m_info.hProcess, &code);
        return code;
    }

private:
    void ReadReports()
    {
        std::string pending;
        for (;;) {
            pollfd fds[2] { { m_reports, POLLIN, 0 }, { m_stop[0], POLLIN, 0 } };
            if (poll(fds, 2, -1) < 0)
                continue;
            if (fds[1].revents != 0)
                return;
            char buffer[512];
            const ssize_t n = read(m_reports, buffer, sizeof buffer);
            if (n <= 0)
                continue;
            pending.append(buffer, static_cast<size_t>(n));
            for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1))
                m_board.Add(m_index, pending.substr(0, end));
        }
    }

    CReportBoard& m_board;
    int m_index;
    CTempDir m_folder;
    int m_commands { -1 };
    int m_reports { -1 };
    int m_stop[2] { -1, -1 };
    std::thread m_reader;
    PROCESS_INFORMATION m_info {};
};

// What the table says, read under the lock as an instance reads it: the
// slots whose window exists and the cores they hold.
struct CTableView {
    std::vector<int> live;
    std::vector<LONG> entries;
    LONG liveCores { 0 };
};

CTableView ReadTable()
{
    CTableView view;
    const HANDLE lock = CreateMutexA(nullptr, FALSE, kInstanceLockName);
    const HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(SlotTable),
        kSlotTableName);
    auto* table = static_cast<SlotTable*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    EXPECT_NE(table, nullptr);
    const DWORD waited = WaitForSingleObject(lock, kWaitMs);
    EXPECT_TRUE(waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED_0) << waited;
    for (int n = 0; table != nullptr && n < kMaxInstanceSlots; ++n) {
        view.entries.push_back(table->entries[n]);
        char title[32];
        std::snprintf(title, sizeof title, "TRANDEL.%d", n);
        if (FindWindowA("TRANDEL", title) != nullptr) {
            view.live.push_back(n);
            view.liveCores += table->entries[n];
        }
    }
    ReleaseMutex(lock);
    UnmapViewOfFile(table);
    CloseHandle(mapping);
    CloseHandle(lock);
    return view;
}

class InstanceProcessTest : public testing::Test {
protected:
    CIsolatedRuntime m_runtime;
    CReportBoard m_board;
};

} // namespace

// Three converters started together on 4 cores, 2 slots, 2 cores each: the
// first two take slots 0 and 1, the third waits with the back-off and takes
// the slot the first gives up. A starting converter retiles the others; a
// previewer does not; WM_APP_QUIT ends an instance.
TEST_F(InstanceProcessTest, HelpersStartedTogetherShareTheSlotsAndTheCores)
{
    const std::vector<std::string> options { "cpu=4", "lim=2", "core=2" };
    std::vector<std::unique_ptr<CSlotHelper>> helpers;
    helpers.push_back(std::make_unique<CSlotHelper>(m_board, 0, options));
    helpers.push_back(std::make_unique<CSlotHelper>(m_board, 1, options));
    std::vector<std::string> previewer = options;
    previewer.push_back("role=prev");
    helpers.push_back(std::make_unique<CSlotHelper>(m_board, 2, previewer));

    // Two take slots, lowest first; the one left out is still waiting.
    // Reports of different processes may come in either order.
    std::vector<std::pair<std::string, int>> taken;
    for (int i = 0; i < 2; ++i) {
        const auto line = m_board.Take(-1, "taken", kWaitMs);
        ASSERT_TRUE(line) << m_board.All();
        taken.emplace_back(line->second, line->first);
    }
    std::sort(taken.begin(), taken.end());
    EXPECT_EQ(taken[0].first, "taken 0 2") << m_board.All();
    EXPECT_EQ(taken[1].first, "taken 1 2") << m_board.All();
    const std::vector<int> holders { taken[0].second, taken[1].second };
    const int first = holders[0];
    const int second = holders[1];
    const int waiting = 3 - first - second;
    CTableView view = ReadTable();
    EXPECT_EQ(view.live, (std::vector<int> { 0, 1 }));
    EXPECT_EQ(view.liveCores, 4);
    EXPECT_FALSE(m_board.Has(waiting, "taken"));

    // A converter that takes a slot tells the holders it found of its window
    // count; a previewer tells nobody (its post would be in the holder's
    // queue ahead of the ping). Only a converter reports the retile.
    const int kPreviewer = 2;
    const auto expectRetile = [&](int receiver, int sender) {
        if (receiver == kPreviewer)
            return;
        if (sender != kPreviewer) {
            EXPECT_EQ(helpers[receiver]->Wait("retile"), "2");
            return;
        }
        helpers[receiver]->Send("ping after");
        helpers[receiver]->Wait("pong after");
        EXPECT_FALSE(m_board.Take(receiver, "retile", 0)) << m_board.All();
    };
    expectRetile(first, second);

    // The first ends; the waiting one takes its slot at a later try.
    helpers[first]->Send("end");
    helpers[first]->Wait("ended");
    EXPECT_EQ(helpers[first]->ExitCode(), 1U);
    EXPECT_EQ(helpers[waiting]->Wait("taken"), "0 2");
    view = ReadTable();
    EXPECT_EQ(view.live, (std::vector<int> { 0, 1 }));
    EXPECT_EQ(view.liveCores, 4);
    EXPECT_EQ(view.entries[0], 2);

    expectRetile(second, waiting);

    // WM_APP_QUIT to its instance window ends the holder of slot 1.
    const HWND window = FindWindowA("TRANDEL", "TRANDEL.1");
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(PostMessageA(window, WM_APP_QUIT, 0, 0));
    helpers[second]->Wait("quit");
    EXPECT_EQ(helpers[second]->ExitCode(), 5U);
    helpers[waiting]->Send("end");
    EXPECT_EQ(helpers[waiting]->ExitCode(), 1U);
    EXPECT_TRUE(ReadTable().live.empty());
}

// A helper killed holding its slot frees its cores at once for the others'
// rebalancing; one killed holding the lock leaves it to the next waiter,
// which takes the freed slot.
TEST_F(InstanceProcessTest, AKilledInstanceLeavesItsLockSlotAndCoresToTheOthers)
{
    CSlotHelper a(m_board, 0, { "cpu=4", "lim=3", "core=4", "k=3" });
    EXPECT_EQ(a.Wait("taken"), "0 3");
    CSlotHelper b(m_board, 1, { "cpu=4", "lim=3", "core=2", "role=prev" });
    EXPECT_EQ(b.Wait("taken"), "1 1");
    b.Send("rebalance");
    EXPECT_EQ(b.Wait("cores"), "1 0");

    a.Kill();
    EXPECT_EQ(a.ExitCode(), 128U + SIGKILL);
    // A's count stays in the table, but its window went with it.
    b.Send("rebalance");
    EXPECT_EQ(b.Wait("cores"), "2 1");
    CTableView view = ReadTable();
    EXPECT_EQ(view.live, std::vector<int> { 1 });
    EXPECT_EQ(view.entries[0], 3);
    EXPECT_EQ(view.liveCores, 2);

    CSlotHelper c(m_board, 2, { "cpu=4", "lim=3", "k=1" });
    EXPECT_EQ(c.Wait("taken"), "0 1");
    c.Send("hold-lock");
    c.Wait("holding");
    CSlotHelper d(m_board, 3, { "cpu=4", "lim=3", "k=1" });
    d.Wait("started");
    c.Kill();
    EXPECT_EQ(c.ExitCode(), 128U + SIGKILL);
    // D took the abandoned lock and the slot C held.
    d.Wait("locked");
    EXPECT_EQ(d.Wait("taken"), "0 1");
    d.Send("rebalance");
    EXPECT_EQ(d.Wait("cores"), "2 1");
    view = ReadTable();
    EXPECT_EQ(view.live, (std::vector<int> { 0, 1 }));
    EXPECT_EQ(view.liveCores, 4);
    d.Send("end");
    EXPECT_EQ(d.ExitCode(), 1U);
    b.Send("end");
    EXPECT_EQ(b.ExitCode(), 1U);
}
