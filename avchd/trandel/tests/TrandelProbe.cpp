// The console converter with a scripted conversion library beside the real
// one: "Scriptforge.dll" (ConvDLL) acts by the word in an input's file name
// and hands every other input to the real Frameforge.
//   hold    progress reports until the callback cancels (two minutes at most)
//   graph   the report that the filter graph is registered, then success
//   message three texts, two of them to print
//   zero    a progress report of length 0, then success
//   wide    progress past 2^32 / 100 of a length near 2^32, then success
#include "avchd/trandel/Trandel.h"
#include "makerlibs/frameforge/Frameforge.h"
#include "platform/kernel/InstallLayout.h"
#include "platform/kernel/Modules.h"
#include "platform/kernel/Processes.h"

#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>

namespace {

bool Names(const char* input, const char* word)
{
    const char* slash = std::strrchr(input, '/');
    return std::strstr(slash != nullptr ? slash + 1 : input, word) != nullptr;
}

int Report(FrameforgeProgress progress, uint32_t position, uint32_t length)
{
    return progress(0, &position, &length, nullptr);
}

ResultCode ScriptedConvert(const char* input, const char* output, int32_t sampleBits, const char* audioMix,
    int32_t audioMode, int32_t reserved6, int32_t threads, int32_t threadHint, FrameforgeProgress progress,
    intptr_t reserved10, intptr_t reserved11)
{
    if (Names(input, "hold")) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        for (uint32_t step = 0; std::chrono::steady_clock::now() < end; ++step) {
            if (Report(progress, step % 100, 100) == 0)
                return FRAMEFORGE_CANCELED;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return FRAMEFORGE_E_INTERNAL;
    }
    if (Names(input, "graph")) {
        progress(2, nullptr, nullptr, nullptr);
        return Report(progress, 100, 100) != 0 ? FRAMEFORGE_OK : FRAMEFORGE_CANCELED;
    }
    if (Names(input, "message")) {
        int32_t zero = 0;
        int32_t five = 5;
        progress(1, const_cast<char*>("first text\n"), nullptr, nullptr);
        progress(1, const_cast<char*>("kept back\n"), &five, nullptr);
        progress(1, const_cast<char*>("second text\n"), &zero, nullptr);
        return FRAMEFORGE_OK;
    }
    if (Names(input, "zero"))
        return Report(progress, 0, 0) != 0 ? FRAMEFORGE_OK : FRAMEFORGE_CANCELED;
    if (Names(input, "wide"))
        return Report(progress, 4000000000u, 4294967295u) != 0 ? FRAMEFORGE_OK : FRAMEFORGE_CANCELED;
    return FrameforgeEx(input, output, sampleBits, audioMix, audioMode, reserved6, threads, threadHint, progress,
        reserved10, reserved11);
}

} // namespace

int main(int argc, char** argv)
{
    if (!SetProcessArguments(argc, argv))
        return 1;
    RegisterFrameforgeModule();
    RegisterModule({ u"Scriptforge.dll", GetProgramFolder(),
        { { "Frameforge", 0, EntryAddress(&Frameforge) },
            { "FrameforgeEx", 0, EntryAddress(&ScriptedConvert) } } });
    return TrandelMain(argc, argv);
}
