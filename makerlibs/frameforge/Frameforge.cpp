/*
 * Puts two C-style entries in front of the converter: one checks an input, the other checks its
 * arguments, fills a job and runs it. Both turn UTF-8 paths into local ones and pass through
 * Guarded, so standard exceptions reach the caller as negative result codes.
 * RegisterFrameforgeModule makes the entries available by name.
 */
#include "makerlibs/frameforge/Frameforge.h"

#include "makerlibs/ffmpeg/FfmpegMedia.h"
#include "makerlibs/frameforge/FrameforgeConvert.h"
#include "platform/base/TextConv.h"
#include "platform/kernel/InstallLayout.h"
#include "platform/kernel/Modules.h"

#include <unistd.h>

#include <cstring>
#include <exception>
#include <new>

namespace {

// The caller's (UTF-8) text as the UTF-16 the path rules take.
std::u16string WideOf(const char* text)
{
    std::u16string wide;
    // Null and text that will not convert both give an empty string.
    if (text == nullptr || !Utf8ToUtf16(text, wide))
        return {};
    return wide;
}

int ThreadsOf(int32_t threads)
{
    constexpr int32_t kEveryCore = 256;
    // 0 gives 1, 6 stays 6, and 256 or more gives the cores online, or 1 if the system cannot
    // tell.
    if (threads >= kEveryCore) {
        const long online = sysconf(_SC_NPROCESSORS_ONLN);
        return online > 0 ? static_cast<int>(online) : 1;
    }
    return threads <= 0 ? 1 : threads;
}

template <typename Work>
ResultCode Guarded(Work work)
{
    try {
        // bad_alloc is itself a std::exception, so its handler has to come first.
        return work();
    } catch (const std::bad_alloc&) {
        return FRAMEFORGE_E_MEMORY;
    } catch (const std::exception&) {
        return FRAMEFORGE_E_INTERNAL;
    }
}

} // namespace

ResultCode Frameforge(const char* input, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
    intptr_t)
{
    return Guarded([&] {
        const std::string local = LocalMediaPath(WideOf(input).c_str());
        return local.empty() ? FRAMEFORGE_E_OPEN_INPUT : PrepareFrameforgeInput(local);
    });
}

ResultCode FrameforgeEx(const char* input, const char* output, int32_t sampleBits, const char* audioMix,
    int32_t audioMode, int32_t, int32_t threads, int32_t, FrameforgeProgress progress, intptr_t, intptr_t)
{
    return Guarded([&] {
        // Checked before a path is touched; null is tested ahead of strcmp, which would read it. A
        // sampleBits of 0 passes like 16, and audioMode is checked but not carried into the job.
        if (audioMix == nullptr || (std::strcmp(audioMix, "2/0") != 0 && std::strcmp(audioMix, "3/2") != 0)
            || (audioMode != 1 && audioMode != 2) || (sampleBits != 16 && sampleBits != 0) || threads < 0)
            return FRAMEFORGE_E_PARAMETER;
        CFrameforgeJob job;
        job.input = LocalMediaPath(WideOf(input).c_str());
        // The input is resolved first, so when both paths are bad the answer is the input's code.
        if (job.input.empty())
            return FRAMEFORGE_E_OPEN_INPUT;
        job.output = LocalOutputPath(WideOf(output).c_str());
        if (job.output.empty())
            return FRAMEFORGE_E_CREATE_OUTPUT;
        job.downMix = std::strcmp(audioMix, "2/0") == 0;
        job.threads = ThreadsOf(threads);
        job.progress = progress;
        return ConvertFrameforgeJob(job);
    });
}

HMODULE RegisterFrameforgeModule() { return RegisterFrameforgeModule(GetProgramFolder()); }

HMODULE RegisterFrameforgeModule(const std::u16string& folder)
{
    return RegisterModule(CModuleDefinition { kFrameforgeModuleName, folder,
        { CModuleExport { "Frameforge", 0, EntryAddress(&Frameforge) },
            CModuleExport { "FrameforgeEx", 0, EntryAddress(&FrameforgeEx) } } });
}
