#pragma once
// The split of a job over worker processes: a converter that owns two or
// more files and finds two or more free slots divides its inputs over one
// worker per free slot, balancing their sizes, gives each worker cores,
// starts each as the converter's own program with "-s<cores>" and its
// files, and waits for all of them (docs/avchd-common.md).

#include "platform/base/WinTypes.h"
#include "platform/kernel/Processes.h"

#include <string>
#include <vector>

struct SplitEntry {
    int worker;        // 0: not assigned yet, else the worker's number + 1
    int argumentIndex; // the input's place in the job list, 1..N
    LONGLONG size;     // bytes
};

// What the split decides for sizes, W workers, F free cores and the core
// limit L: the entries in their sorted order with their workers, and each
// worker's load and cores (a worker that holds no file has 0 cores).
struct CWorkerPlan {
    std::vector<SplitEntry> entries;
    std::vector<LONGLONG> loads;
    std::vector<int> cores;
};
CWorkerPlan PlanWorkers(const std::vector<LONGLONG>& sizes, int workers, int freeCores, int coreLimit);

// A worker's command line: the program, "-s<cores>", then its files, each
// quoted so that the split of the line gives back exactly the names.
std::string WorkerCommandLine(const std::string& program, int cores, const std::vector<std::string>& files);

// Splits the job (the inputs 1..count of the vector) over the free slots of
// the last claim with its free cores and limit, and starts the workers. 1
// when every worker with files was started; 0 when an input could not be
// sized (message 2, nothing started) or a start failed (message 3; the
// workers started before still run and are waited for).
int SpawnWorkers(int count, char** vector);
// CreateProcessA of the line; 1 with the handles kept in `kept` (or closed
// when it is null). On failure the global lock is released and message 3
// shows the line; 0.
int StartWorker(LPSTR commandLine, PROCESS_INFORMATION* kept);
// Waits for every started worker, closes its handles and forgets it. 1 when
// no job was split or every worker ended with 1, else 0.
int WaitForWorkers();
