// A copy process for the test of a copy that is killed: copies the first
// clip of bin 1 of CARD to DEST, pausing itself at its first progress step
// and saying "paused" on standard error; "done" when it ends.
#include "ingest/cardtake/GFFileManager.h"
#include "ingest/framework/CopyCommand.h"

#include "platform/com/ComRuntime.h"
#include "platform/kernel/Threads.h"

#include <atomic>
#include <cstdio>
#include <string>

namespace {

CString WideOf(const char* text)
{
    const std::string narrow(text);
    return CString(std::u16string(narrow.begin(), narrow.end()).c_str());
}

class CNoOwner : public ICopyWorkerOwner {
public:
    HWND GetCopyWindow() const override { return nullptr; }
    bool IsRegisterIdle() const override { return true; }
    void QueueRegisterItem(PTypedRefObject<CRegQueueItem>) override {}
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3 || FAILED(CoInitialize(nullptr)))
        return 2;
    CGFFileManager manager;
    if (FAILED(manager.Load(WideOf(argv[1]))) || manager.GetFolderCount() < 2 || manager.GetFolder(1)->GetItemCount() < 1)
        return 3;
    CNoOwner owner;
    CCopyWorker worker;
    std::atomic<bool> paused { false };
    worker.SetTickSource([&] {
        if (!paused.exchange(true)) {
            worker.Pause();
            std::fputs("paused\n", stderr);
            std::fflush(stderr);
        }
        return GetTickCount();
    });
    if (!worker.Start(&owner))
        return 4;
    worker.Enqueue(PTypedRefObject<CCopyWorker::CCommand>(new CCopyCommand(manager.GetFolder(1)->GetItem(0), WideOf(argv[2]))));
    while (worker.ShowFinished().empty())
        Sleep(10);
    std::fputs("done\n", stderr);
    return 0;
}
