// A queue of GXF-to-MXF conversions run twice over the same clips: through
// Serverlink's main dialog and task list (the run posted to the window, the
// rows, the progress and the end handled on the window's thread), and by
// the engine's worker alone with no window. Prints both times and their
// ratio. Not a test: docs/serverlink-app.md keeps the figure.
//
//   serverlink_window_queue_benchmark [CLIPS [FRAMES]]   (default 12 clips of 250 frames)
#include "serverlink/app/CServerlinkApp.h"
#include "serverlink/app/ServerlinkDlg.h"
#include "serverlink/app/SettingsStore.h"
#include "serverlink/app/TaskListDlg.h"
#include "serverlink/engine/TaskMan.h"
#include "serverlink/engine/WinThreadEx.h"

#include "serverlink/app/bench/BenchmarkSupport.h"

#include "makerlibs/vekcore/VekCore.h"
#include "makerlibs/wrapkit/Wrapkit.h"
#include "platform/base/TextConv.h"
#include "platform/testing/TestMedia.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

CString Wide(const fs::path& path)
{
    const std::string text = path.string();
    std::u16string out;
    Utf8ToUtf16(text, out);
    return CString(out.c_str());
}

// The clips copied into a folder of the run's own (outputs go beside them).
std::vector<fs::path> CopyClips(const std::vector<fs::path>& clips, const fs::path& folder)
{
    fs::create_directories(folder);
    std::vector<fs::path> out;
    for (const fs::path& clip : clips) {
        out.push_back(folder / clip.filename());
        fs::copy_file(clip, out.back(), fs::copy_options::overwrite_existing);
    }
    return out;
}

void Queue(CTaskMan& tasks, const std::vector<fs::path>& clips, DWORD firstId)
{
    for (size_t i = 0; i < clips.size(); ++i)
        tasks.AddLocalTask(Wide(clips[i]), firstId + static_cast<DWORD>(i));
}

bool AllMxf(const std::vector<fs::path>& clips)
{
    for (fs::path clip : clips)
        if (!fs::exists(clip.replace_extension(".mxf")))
            return false;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 12;
    const int frames = argc > 2 ? std::max(1, std::atoi(argv[2])) : 250;

    CBenchmarkSetup setup;
    RegisterVekCoreModule();
    RegisterWrapkitModule();
    CServerlinkApp app;
    app.SharedSettings().Change([](AppSettings& s) {
        s = DefaultAppSettings();
        s.MXF = 1;
        s.SameDir = 1;
        s.UsePrjDir = 0;
        s.AddToBin = 0;
        s.AutoRunWhenTaskChanges = 0;
    });

    std::printf("Making %d GXF clips of %d frames (DV25, 625 lines, two tracks of sound)...\n", count, frames);
    std::vector<fs::path> clips;
    TestClipOptions options;
    options.video = TestClipVideo::Dv25;
    options.pal = true;
    options.frames = frames;
    options.audioTracks = 2;
    const fs::path made = setup.dir.Path() / "made";
    fs::create_directories(made);
    for (int i = 0; i < count; ++i)
        clips.push_back(MakeGxfTestMedia(made, "clip" + std::to_string(i) + ".gxf", options));

    // The engine's worker alone.
    const std::vector<fs::path> alone = CopyClips(clips, setup.dir.Path() / "alone");
    CTaskMan engine;
    Queue(engine, alone, 1);
    auto start = std::chrono::steady_clock::now();
    if (engine.StartWorker() != S_OK) {
        std::fprintf(stderr, "the worker did not start\n");
        return 1;
    }
    user::PumpUntil([&] { return !engine.m_pWorker->IsRunning(); }, 3600000);
    engine.WaitWorker();
    const double workerSeconds = Seconds(start);
    engine.StopWorker();

    // Through the main dialog and the task list.
    const std::vector<fs::path> windowed = CopyClips(clips, setup.dir.Path() / "window");
    CTaskListDlg taskList(app, app.m_taskMan, nullptr);
    CServerlinkDlg dialog(app, app.SharedSettings(), nullptr);
    if (!taskList.Create(IDD_SERVERLINK_TASKLIST, nullptr)) {
        std::fprintf(stderr, "the task list cannot be made\n");
        return 1;
    }
    dialog.SetTaskListDialog(&taskList);
    dialog.SetTaskManager(&app.m_taskMan);
    if (!dialog.Create(IDD_SERVERLINK_MAIN)) {
        std::fprintf(stderr, "the main dialog cannot be made\n");
        return 1;
    }
    app.SetMainWindowHandle(dialog.GetSafeHwnd());
    taskList.ShowWindow(SW_SHOW);
    Queue(app.m_taskMan, windowed, 1000);
    user::Pump();
    start = std::chrono::steady_clock::now();
    PostMessageW(dialog.GetSafeHwnd(), UM_RUNTASKS, 0, 0);
    // Started, then ended by the window's own answer to the worker's end.
    user::PumpUntil([&] { return app.m_taskMan.m_pWorker != nullptr; }, 60000);
    user::PumpUntil([&] { return app.m_taskMan.m_pWorker == nullptr; }, 3600000);
    const double windowSeconds = Seconds(start);
    dialog.DestroyWindow();
    taskList.DestroyWindow();
    user::Pump();

    if (!AllMxf(alone) || !AllMxf(windowed)) {
        std::fprintf(stderr, "not every clip became MXF\n");
        return 1;
    }
    std::printf("%d clips of %d frames to MXF\n", count, frames);
    std::printf("engine's worker alone:       %.3f s\n", workerSeconds);
    std::printf("through Serverlink's window: %.3f s\n", windowSeconds);
    std::printf("ratio (window / worker):     %.3f\n", windowSeconds / workerSeconds);
    return 0;
}
