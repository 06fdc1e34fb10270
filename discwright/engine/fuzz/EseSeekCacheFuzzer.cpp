// The seek cache file of any bytes against a source whose size and time
// the input either matches or not; a file that is taken gives an index
// whose lookups, scans and additions stay inside it.

#include "discwright/engine/EseSeekCache.h"
#include "platform/kernel/fuzz/FuzzFile.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <vector>

namespace {

ULONGLONG Word(const std::vector<uint8_t>& bytes, size_t at, int n)
{
    ULONGLONG value = 0;
    for (int i = n - 1; i >= 0; --i)
        value = value << 8 | (at + static_cast<size_t>(i) < bytes.size() ? bytes[at + static_cast<size_t>(i)] : 0);
    return value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    const bool matching = input.ConsumeBool();
    const LONGLONG streamEnd = input.ConsumeIntegral<LONGLONG>();
    std::vector<LONGLONG> probes;
    for (int i = 0; i < 4; ++i)
        probes.push_back(input.ConsumeIntegral<LONGLONG>());
    const std::vector<uint8_t> file = input.ConsumeRemainingBytes<uint8_t>();
    FuzzFolder().Write("movie.mpg.ese", file.data(), file.size());

    // The file's own size and time, so that its other checks are reached.
    ULONGLONG sourceSize = Word(file, 16, 8);
    FILETIME sourceTime { static_cast<DWORD>(Word(file, 24, 4)), static_cast<DWORD>(Word(file, 28, 4)) };
    if (!matching)
        sourceSize ^= 1;

    CMpegSeekInfo index;
    LONGLONG cursor = 0;
    if (!CEseSeekCache::Load(CString(FuzzFolder().Wide("movie.mpg")), sourceSize, sourceTime, streamEnd, index, cursor))
        return 0;
    for (const LONGLONG probe : probes) {
        if (index.FindNearest(probe) > index.Entries().size())
            __builtin_trap();
        LONGLONG gopStart = 0;
        ULONGLONG offset = 0;
        if (index.Lookup(probe, gopStart, offset) && offset >= sourceSize)
            __builtin_trap();
    }
    index.Add(probes[0], probes[1], 0);
    index.Add(probes[2], probes[3], 1);
    index.Store();
    return 0;
}
