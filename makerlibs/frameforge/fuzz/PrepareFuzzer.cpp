// The preparation entry over any bytes as a camera file: it must answer
// with a code, never crash, hang or read outside its buffers. The seeds are
// small camera-like streams and the refusals of the tests.

#include "makerlibs/frameforge/Frameforge.h"
#include "platform/kernel/fuzz/FuzzFile.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzFolder().Write("input.MTS", data, size);
    const ResultCode code = Frameforge(FuzzFolder().File("input.MTS").c_str(), 0, 0, 0, 0, 0, 0, 0, 0);
    if (code != FRAMEFORGE_OK && code >= 0)
        __builtin_trap();
    return 0;
}
