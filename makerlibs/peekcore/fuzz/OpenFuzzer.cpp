// The open and the first pictures over any bytes as a camera file: the
// library must answer with a code, never crash, hang or read outside its
// buffers. Unpaced and silent, with no window; the callback stops the file
// after its first reports, so a long input costs no more than a short one.

#include "makerlibs/peekcore/PeekcorePlay.h"
#include "platform/kernel/fuzz/FuzzFile.h"

#include <cstddef>
#include <cstdint>

namespace {

int g_reports = 0;

int StopSoon(int type, void*, void*, void*)
{
    if (type == PEEKCORE_PROGRESS && ++g_reports > 3)
        return PEEKCORE_STOP;
    return PEEKCORE_GO_ON;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzFolder().Write("input.MTS", data, size);
    g_reports = 0;
    CPeekcoreJob job;
    job.input = FuzzFolder().File("input.MTS").string();
    job.progress = &StopSoon;
    job.paced = false;
    job.sound = false;
    const ResultCode code = PlayPeekcoreJob(job).result;
    if (code != FRAMEFORGE_OK && code >= 0)
        __builtin_trap();
    return 0;
}
