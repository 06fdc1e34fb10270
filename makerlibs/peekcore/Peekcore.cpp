/*
 * Checks the entry's raw arguments, turns them into a CPeekcoreJob and plays it to its end on the
 * calling thread, handing back the run's result code. Exceptions derived from std::exception
 * become result codes here. The rest registers that entry by name as a module export, by default
 * in the program's folder.
 */
#include "makerlibs/peekcore/Peekcore.h"

#include "makerlibs/ffmpeg/FfmpegMedia.h"
#include "makerlibs/peekcore/PeekcorePlay.h"
#include "platform/base/TextConv.h"
#include "platform/kernel/InstallLayout.h"
#include "platform/kernel/Modules.h"

#include <cstring>
#include <exception>
#include <new>

namespace {

// More decoder threads than this help no picture size a camera writes.
constexpr int32_t kMostThreads = 32;

} // namespace

ResultCode Peekcore(const char* input, int32_t flags, int32_t, const char* audioMix, int32_t audioMode, int32_t,
    int32_t threads, HWND window, PeekcoreProgress progress, intptr_t, intptr_t)
{
    try {
        const bool stereo = audioMix != nullptr && std::strcmp(audioMix, "2/0") == 0;
        const bool surround = audioMix != nullptr && std::strcmp(audioMix, "3/2") == 0;
        // Only the two mix texts pass, so from here on `stereo` alone can stand for the choice. A
        // null mix fails both comparisons and is refused.
        if ((!stereo && !surround) || (audioMode != 1 && audioMode != 2) || threads < 0
            || (flags & PEEKCORE_PLAY) == 0)
            return FRAMEFORGE_E_PARAMETER;
        std::u16string wide;
        if (input == nullptr || !Utf8ToUtf16(input, wide))
            return FRAMEFORGE_E_OPEN_INPUT;
        CPeekcoreJob job;
        job.input = LocalMediaPath(wide.c_str());
        if (job.input.empty())
            return FRAMEFORGE_E_OPEN_INPUT;
        job.dropLate = (flags & PEEKCORE_DROP_LATE) != 0;
        job.downMix = stereo;
        // 0 becomes one thread and 64 is cut to 32; negative counts were refused above.
        job.threads = threads == 0 ? 1 : std::min(threads, kMostThreads);
        job.window = window;
        job.progress = progress;
        return PlayPeekcoreJob(job).result;
    } catch (const std::bad_alloc&) {
        return FRAMEFORGE_E_MEMORY;
    } catch (const std::exception&) {
        return FRAMEFORGE_E_INTERNAL;
    }
}

HMODULE RegisterPeekcoreModule() { return RegisterPeekcoreModule(GetProgramFolder()); }

HMODULE RegisterPeekcoreModule(const std::u16string& folder)
{
    return RegisterModule(
        CModuleDefinition { kPeekcoreModuleName, folder, { CModuleExport { "Peekcore", 0, EntryAddress(&Peekcore) } } });
}
