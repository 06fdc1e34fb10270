/*
 * Turns a list of input files into running worker processes and collects their verdict.
 * SpawnWorkers sizes the inputs, lets PlanWorkers deal out files and cores, and starts a line for
 * each worker that holds files through StartWorker, which leaves the handles in g_workerProcesses.
 * WaitForWorkers reads that shared list, so it belongs after SpawnWorkers, and it empties the list
 * when done. The plan itself works on plain numbers and touches no process or global.
 */
#include "avchd/common/WorkerSplit.h"

#include "avchd/common/ConverterJob.h"
#include "avchd/common/InstanceSlots.h"
#include "platform/base/TextConv.h"
#include "platform/kernel/AnsiFiles.h"
#include "platform/kernel/CommandLine.h"
#include "platform/kernel/Handles.h"
#include "platform/kernel/Waits.h"
#include "platform/ui/AnsiDialogs.h"

#include <algorithm>
#include <string>
#include <utility>

namespace {

constexpr UINT kStringCouldNotExecute = 3;

// The started workers, one entry per worker of the split (empty handles for
// one that was not started).
std::vector<PROCESS_INFORMATION> g_workerProcesses;

// One argument as the command line splits it back.
std::string Quoted(const std::string& argument)
{
    std::u16string wide;
    std::string out;
    if (!Utf8ToUtf16(argument, wide) || !Utf16ToUtf8(QuoteArgument(wide), out))
        return argument;
    return out;
}

// Gives out the free cores beyond one per active worker: the worker with
// the largest working copy of its load takes one, its copy drops by the
// smallest load. A worker at the limit takes none and is left out of the
// choice, which changes no other worker's turn and bounds the loop by the
// cores given out.
void HandOutCores(CWorkerPlan& plan, const std::vector<int>& active, int freeCores, int coreLimit)
{
    int extra = freeCores - static_cast<int>(active.size());
    if (extra <= 0)
        return;
    // The step is the smallest load above 0, as a step of 0 would leave the copies unchanged. With
    // loads 300 and 100 and 5 free cores, 3 are left to give: the first worker's copy goes 300,
    // 200, 100, and it wins the tie at 100, so it ends with 4 cores and the other with 1.
    LONGLONG step = 0;
    for (const int w : active) {
        if (plan.loads[w] > 0 && (step == 0 || plan.loads[w] < step))
            step = plan.loads[w];
    }
    if (step == 0)
        step = 1;
    std::vector<LONGLONG> copy(plan.loads.size(), 0);
    for (const int w : active)
        copy[w] = plan.loads[w];
    while (extra > 0) {
        int chosen = -1;
        for (const int w : active) {
            if (plan.cores[w] < coreLimit && (chosen < 0 || copy[w] > copy[chosen]))
                chosen = w;
        }
        // Every active worker is at the limit, so the cores left over stay unused; without this
        // exit the loop would not end.
        if (chosen < 0)
            break;
        copy[chosen] -= step;
        ++plan.cores[chosen];
        --extra;
    }
}

} // namespace

CWorkerPlan PlanWorkers(const std::vector<LONGLONG>& sizes, int workers, int freeCores, int coreLimit)
{
    CWorkerPlan plan;
    const int n = static_cast<int>(sizes.size());
    if (workers < 1)
        return plan;
    LONGLONG total = 0;
    for (int i = 0; i < n; ++i) {
        plan.entries.push_back(SplitEntry { 0, i + 1, sizes[i] });
        total += sizes[i];
    }
    // Adding half the worker count rounds the target to the nearest byte.
    LONGLONG target = (total + workers / 2) / workers;
    // The exchange sort, largest first (not stable).
    for (int p = 0; p + 1 < n; ++p) {
        for (int q = p + 1; q < n; ++q) {
            if (plan.entries[p].size < plan.entries[q].size)
                std::swap(plan.entries[p], plan.entries[q]);
        }
    }
    // A file above the even share cannot be cut, so it raises the target for every worker: sizes
    // 100, 10, 10 over 3 workers have a share of 40 but a target of 100.
    bool oversize = false;
    if (n > 0 && plan.entries[0].size > target) {
        target = plan.entries[0].size;
        oversize = true;
    }
    plan.loads.assign(workers, 0);
    for (int w = 0; w < workers; ++w) {
        LONGLONG& load = plan.loads[w];
        LONGLONG remaining = target;
        int last = 0;
        bool scannedAll = true;
        for (int pos = 0; pos < n; ++pos) {
            if (remaining <= 0) {
                scannedAll = false;
                break;
            }
            SplitEntry& e = plan.entries[pos];
            if (e.worker != 0)
                continue;
            // A worker with no load yet takes the largest file left, whatever its size; later ones
            // must fit what remains. Sizes 40, 30, 20, 10 for two workers aim at 50: the first
            // takes 40, skips 30 and 20 and takes 10.
            if (load == 0 || e.size <= remaining) {
                e.worker = w + 1;
                load += e.size;
                remaining -= e.size;
                last = pos;
            }
        }
        if (!scannedAll || remaining <= 0 || oversize)
            continue;
        // A worker short of the target may take one more file if that overshoots by less than the
        // gap. Sizes fall along the list, so the last match is the smallest. With 60, 50, 45 the
        // target is 78: the second worker holds 50, lacks 28, and 45 overshoots by 17, so it is
        // taken.
        int topUp = -1;
        for (int pos = last + 1; pos < n; ++pos) {
            const SplitEntry& e = plan.entries[pos];
            if (e.worker == 0 && e.size - remaining < remaining)
                topUp = pos;
        }
        if (topUp >= 0) {
            plan.entries[topUp].worker = w + 1;
            load += plan.entries[topUp].size;
        }
    }
    // What is still left goes to the smallest load at that moment, the lowest number on a tie.
    // Afterwards every entry has a worker, which the index worker - 1 below relies on.
    for (SplitEntry& e : plan.entries) {
        if (e.worker != 0)
            continue;
        const int smallest = static_cast<int>(std::min_element(plan.loads.begin(), plan.loads.end()) - plan.loads.begin());
        e.worker = smallest + 1;
        plan.loads[smallest] += e.size;
    }
    // A worker counts as active when it holds files, whatever their sizes:
    // files of size 0 are converted too.
    std::vector<bool> holds(workers, false);
    for (const SplitEntry& e : plan.entries)
        holds[e.worker - 1] = true;
    std::vector<int> active;
    plan.cores.assign(workers, 0);
    for (int w = 0; w < workers; ++w) {
        if (holds[w]) {
            active.push_back(w);
            plan.cores[w] = 1;
        }
    }
    HandOutCores(plan, active, freeCores, std::max(coreLimit, 1));
    return plan;
}

std::string WorkerCommandLine(const std::string& program, int cores, const std::vector<std::string>& files)
{
    std::string line = Quoted(program) + " -s" + std::to_string(cores);
    for (const std::string& file : files)
        line += " " + Quoted(file);
    return line;
}

int StartWorker(LPSTR commandLine, PROCESS_INFORMATION* kept)
{
    STARTUPINFOA startup {};
    startup.cb = 68;
    PROCESS_INFORMATION started {};
    if (!CreateProcessA(nullptr, commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started)) {
        // The box waits for the user, so the lock is given up first and other converters are not
        // held back meanwhile.
        ReleaseInstanceLock();
        const std::string text = ResourceStringWith(kStringCouldNotExecute, commandLine);
        MessageBoxA(nullptr, text.c_str(), nullptr, MB_TOPMOST);
        return 0;
    }
    if (kept != nullptr) {
        *kept = started;
    } else {
        CloseHandle(started.hThread);
        CloseHandle(started.hProcess);
    }
    return 1;
}

int SpawnWorkers(int count, char** vector)
{
    std::vector<LONGLONG> sizes;
    // Inputs count from 1 in the vector, which matches argumentIndex.
    for (int i = 1; i <= count; ++i) {
        const LONGLONG size = GetFileSize64(vector[i]);
        if (size < 0) {
            ReleaseInstanceLock();
            ShowReadError(vector[i], 0);
            return 0;
        }
        sizes.push_back(size);
    }
    const CWorkerPlan plan = PlanWorkers(sizes, g_nFreeSlots, g_nFreeCores, g_nCoreLimit);
    char program[32768];
    // The converter's own file: the name it was started by is its
    // starter's choice.
    const DWORD length = GetModuleFileNameA(nullptr, program, sizeof(program));
    if (length == 0 || length >= sizeof(program))
        return 0;
    g_workerProcesses.assign(plan.loads.size(), PROCESS_INFORMATION {});
    for (size_t w = 0; w < plan.loads.size(); ++w) {
        std::vector<std::string> files;
        for (const SplitEntry& e : plan.entries) {
            if (e.worker == static_cast<int>(w) + 1)
                files.emplace_back(vector[e.argumentIndex]);
        }
        if (files.empty())
            continue;
        std::string line = WorkerCommandLine(program, plan.cores[w], files);
        if (!StartWorker(line.data(), &g_workerProcesses[w]))
            return 0;
    }
    return 1;
}

int WaitForWorkers()
{
    int result = 1;
    for (PROCESS_INFORMATION& worker : g_workerProcesses) {
        if (worker.hProcess == nullptr)
            continue;
        WaitForSingleObject(worker.hProcess, INFINITE);
        DWORD code = 0;
        // A worker reports success with exit code 1. A failure does not end the loop, as the
        // remaining workers must still be waited for and their handles closed.
        if (!GetExitCodeProcess(worker.hProcess, &code) || code != 1)
            result = 0;
        CloseHandle(worker.hThread);
        CloseHandle(worker.hProcess);
        worker = PROCESS_INFORMATION {};
    }
    g_workerProcesses.clear();
    return result;
}
