// A movie of any bytes opened from its start and its end (the whole-parse
// limit set to one byte), with or without a finished seek cache whose
// entries the input chooses: the frame count, the GOP facts and seeks the
// start's table answers, then the same once the pass has made the table
// whole. Answers must lie inside the stream.

#include "discwright/engine/CMpegInfo.h"
#include "discwright/engine/CSplitFile.h"
#include "discwright/engine/MakerLibraries.h"
#include "discwright/engine/fuzz/FuzzEnvironment.h"
#include "makerlibs/picdec/Picdec.h"
#include "platform/kernel/DelayLoad.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

void Put(std::string& bytes, ULONGLONG value, int n)
{
    for (int i = 0; i < n; ++i)
        bytes.push_back(static_cast<char>(value >> (8 * i)));
}

void Ask(CMpegInfo& info, const std::vector<DWORD>& frames)
{
    for (const DWORD frame : frames) {
        const DWORD at = info.m_dwFrameCount > 0 ? frame % info.m_dwFrameCount : frame;
        const DWORD next = info.NextGopStart(at, nullptr);
        if (next <= at && next != info.m_dwFrameCount)
            __builtin_trap();
        CMpegGop gop;
        if (info.DecodingGop(at, gop) && gop.record.demuxOffset >= info.m_ullStreamSize)
            __builtin_trap();
        MpegSeekRecord record;
        if (info.SeekFrame(at, record) && record.demuxOffset >= info.m_ullStreamSize)
            __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    SetUpEngineFuzzEnvironment();
    InstallDelayLoadHooks();
    RegisterPicdecModule(); // the GOP probe of Open decodes the first pictures
    setenv("SUITE_WHOLE_PARSE_LIMIT", "1", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    const bool cached = input.ConsumeBool();
    std::vector<DWORD> frames;
    for (int i = 0; i < 3; ++i)
        frames.push_back(input.ConsumeIntegral<DWORD>());
    std::vector<ULONGLONG> entries;
    if (cached)
        for (size_t i = input.ConsumeIntegralInRange<size_t>(1, 8); i-- > 0;)
            entries.push_back(input.ConsumeIntegral<ULONGLONG>());
    const std::vector<uint8_t> movie = input.ConsumeRemainingBytes<uint8_t>();
    const std::string name = "movie.mpg";
    std::filesystem::remove(FuzzFolder().File(name + ".ese"));
    FuzzFolder().Write(name, movie.data(), movie.size());
    const CString path(FuzzFolder().Wide(name));
    if (cached) {
        // A finished cache that matches the movie's size and time, its
        // entries from the input (starts in frames of 3003 ticks, spans to
        // the next start, offsets inside the movie), so the checks against
        // the stream are reached.
        CSplitFile file(FALSE);
        FILETIME time {};
        if (!file.Open(path))
            return 0;
        file.GetFirstPartTime(time);
        std::string bytes;
        Put(bytes, 0x4D50534B, 4);
        Put(bytes, 1, 4);
        Put(bytes, 0, 8);
        Put(bytes, movie.size(), 8);
        Put(bytes, time.dwLowDateTime, 4);
        Put(bytes, time.dwHighDateTime, 4);
        Put(bytes, entries.size(), 4);
        LONGLONG start = 0;
        ULONGLONG offset = 0;
        for (size_t i = 0; i < entries.size(); ++i) {
            const LONGLONG next = start + static_cast<LONGLONG>(1 + (entries[i] & 0x3F)) * 3003;
            Put(bytes, static_cast<ULONGLONG>(start), 8);
            Put(bytes, static_cast<ULONGLONG>(next - 1), 8);
            Put(bytes, movie.empty() ? 0 : offset % movie.size(), 8);
            start = next;
            offset += entries[i] >> 6 & 0xFFFFF;
        }
        FuzzFolder().Write(name + ".ese", reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }
    CMpegInfo info;
    if (!info.Open(path, TRUE))
        return 0;
    Ask(info, frames);
    if (!info.CompleteGopTable(nullptr) && !info.IsGopTableComplete())
        return 0;
    Ask(info, frames);
    return 0;
}
