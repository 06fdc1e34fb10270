// The stream parser over any bytes: kind, descriptions, the sequence header
// and seeks to frames before, inside and beyond the stream. Whatever it
// answers must lie inside the stream.

#include "makerlibs/flowkit/Flowkit.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

struct CBytes {
    const uint8_t* data;
    size_t size;
};

// Copies what the stream holds from `offset` on and returns that count: a 10-byte stream asked for
// 4 bytes at offset 8 gives 2. At or past the end it returns 0 before the subtraction below, which
// would otherwise wrap.
DWORD Read(HANDLE, ULONGLONG offset, void* buffer, DWORD size, void* user)
{
    const auto* bytes = static_cast<const CBytes*>(user);
    if (offset >= bytes->size)
        return 0;
    const DWORD n = static_cast<DWORD>(std::min<ULONGLONG>(size, bytes->size - offset));
    std::memcpy(buffer, bytes->data + offset, n);
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    const bool frameTime = input.ConsumeBool();
    std::vector<LONGLONG> targets;
    for (int i = 0; i < 3; ++i)
        targets.push_back(input.ConsumeIntegral<LONGLONG>());
    const std::vector<uint8_t> stream = input.ConsumeRemainingBytes<uint8_t>();
    // Only points into `stream`, so the vector must outlive each parser call that is given
    // `bytes`.
    CBytes bytes { stream.data(), stream.size() };

    const HANDLE parser = MpsCreateParserHandle(0, Read, stream.size());
    if (parser == INVALID_HANDLE_VALUE)
        return 0;
    MpsSetFrameTimeMode(parser, frameTime ? 1 : 0);
    if (MpsParseStream(parser, &bytes)) {
        MpegStreamType type {};
        LONGLONG duration = 0;
        MpsGetStreamInfo(parser, &type, &duration);
        MpegVideoInfo video {};
        MpsGetVideoInfo(parser, &video);
        MpegAudioInfo audio {};
        MpsGetAudioInfo(parser, &audio);
        const DWORD headerSize = MpsGetVideoSequenceHeader(parser, nullptr, 0);
        if (headerSize > stream.size())
            __builtin_trap();
        // The extra byte keeps `data()` from being null when there is no header; a null buffer is
        // how the size was asked for above.
        std::vector<BYTE> header(headerSize + 1);
        if (MpsGetVideoSequenceHeader(parser, header.data(), headerSize) > headerSize)
            __builtin_trap();
        MpsGetVideoSequenceHeader(parser, header.data(), headerSize / 2);

        // Without a frame rate, 3003 ticks stand in: one frame at 29.97, 90000 * 1001 / 30000.
        const LONGLONG ticks = video.frameTicks > 0 ? video.frameTicks : 3003;
        targets.push_back(0);
        targets.push_back(duration / 10000 * 9 / 2);
        targets.push_back(ticks * 5);
        for (const LONGLONG target : targets) {
            MpegSeekRecord record;
            record.targetTime = target;
            // A refused seek is a valid answer. Only an accepted one must name offsets inside the
            // stream, and an empty stream has no such offset to compare with.
            if (MpsSeek(parser, &record, 1, &bytes) && stream.size() > 0
                && (record.demuxOffset >= stream.size() || record.headerOffset >= stream.size()))
                __builtin_trap();
        }
    }
    MpsCloseParser(parser);
    return 0;
}
