// The editor's download request block from the input, through the task
// queue: the remote path (server, folders, file name) and the numbers after
// it. A request that makes a task must put its output below the download
// folder (or, where that folder's levels cannot be made, in the default
// output folder), write only the output path and its terminator into the block,
// and end with status 2 when it is removed; one that is refused makes no
// task.
#include "platform/kernel/fuzz/FuzzFile.h"
#include "serverlink/app/common/tests/TestServerlinkApp.h"
#include "serverlink/engine/AppFolders.h"
#include "serverlink/engine/SharedMem.h"
#include "serverlink/engine/TaskMan.h"

#include <boost/shared_ptr.hpp>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace DownloadRequest;
    static CTestServerlinkApp app;
    static const std::u16string base = [] {
        std::filesystem::create_directory(FuzzFolder().File("dl"));
        const std::u16string folder = FuzzFolder().Wide("dl");
        std::copy_n(folder.c_str(), folder.size() + 1, app.settings.DestDirForDL);
        return folder + u"/";
    }();
    static CTaskMan tasks;
    app.settings.MXF = size > 0 && (data[0] & 1) != 0 ? 1 : 0;

    boost::shared_ptr<CSharedMem> block(new CSharedMem(u"", kDataBytes, 0));
    auto* bytes = static_cast<BYTE*>(block->GetData());
    if (bytes == nullptr)
        __builtin_trap();
    std::memcpy(bytes, data, std::min<size_t>(size, kDataBytes));
    std::string before(reinterpret_cast<const char*>(bytes), kDataBytes);

    if (tasks.AddRequestedTask(block) != S_OK) {
        if (!tasks.GetTasks().empty() || std::memcmp(before.data(), bytes, kDataBytes) != 0)
            __builtin_trap(); // a refused request made a task or wrote into the block
        return 0;
    }
    const auto all = tasks.GetTasks();
    if (all.size() != 1)
        __builtin_trap();
    const boost::shared_ptr<TASKITEM> task = all.front();
    const std::u16string output(task->outputPath.GetString());
    const std::u16string fallback = std::u16string(GetDefaultOutputFolder().GetString()) + u"/";
    const bool below = output.compare(0, base.size(), base) == 0
        || (output.compare(0, fallback.size(), fallback) == 0
            && output.find(u'/', fallback.size()) == std::u16string::npos);
    if (!below || output.size() >= kPathUnits
        || output.find(u"/../") != std::u16string::npos || output.find(u"/./") != std::u16string::npos
        || output.find(u"//", base.size() - 1) != std::u16string::npos)
        __builtin_trap(); // outside the download folder
    // Only the output path and its terminator were written.
    const size_t written = (output.size() + 1) * sizeof(char16_t);
    if (std::memcmp(bytes + kOutputPath, output.c_str(), written) != 0
        || std::memcmp(bytes, before.data(), kOutputPath) != 0
        || std::memcmp(bytes + kOutputPath + written, before.data() + kOutputPath + written,
               kDataBytes - kOutputPath - written)
            != 0)
        __builtin_trap();
    tasks.RemoveTask(task->id);
    if (!tasks.GetTasks().empty() || ReadStatus(*block) != kStatusFinished)
        __builtin_trap();
    return 0;
}
