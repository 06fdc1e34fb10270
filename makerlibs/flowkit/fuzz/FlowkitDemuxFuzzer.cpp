// The demultiplexer over any bytes, for each stream kind, fed in pieces of
// sizes the input chooses, with PIDs set or not and a reset on the way.
// Every packet it hands out must lie in memory it owns.

#include "makerlibs/flowkit/Flowkit.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <vector>

namespace {

volatile BYTE g_sink = 0;

void OnPacket(void*, const MpegDemuxPacket* packet)
{
    if (packet == nullptr)
        __builtin_trap();
    // Touch the payload's ends, so that the address checks see where it lies.
    if (packet->data != nullptr && packet->length > 0)
        g_sink = static_cast<BYTE>(packet->data[0] ^ packet->data[packet->length - 1]);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    static constexpr MpegStreamType kTypes[] = { MPEG_STREAM_PROGRAM, MPEG_STREAM_PROGRAM_2, MPEG_STREAM_VIDEO_ES,
        MPEG_STREAM_AUDIO_ES, MPEG_STREAM_AUDIO_ES_2, MPEG_STREAM_TRANSPORT };
    const MpegStreamType type = input.PickValueInArray(kTypes);
    const bool pids = input.ConsumeBool();
    const WORD videoPid = input.ConsumeIntegral<WORD>();
    const WORD audioPid = input.ConsumeIntegral<WORD>();
    std::vector<size_t> pieces;
    for (int i = 0; i < 6; ++i)
        pieces.push_back(input.ConsumeIntegralInRange<size_t>(1, 4096));
    const size_t resetAt = input.ConsumeIntegralInRange<size_t>(0, 8);
    const std::vector<uint8_t> stream = input.ConsumeRemainingBytes<uint8_t>();

    const HANDLE demux = MpsCreateDemux(type, OnPacket);
    if (demux == INVALID_HANDLE_VALUE || demux == nullptr)
        return 0;
    if (pids) {
        MpsDemuxSetVideoPid(demux, videoPid);
        MpsDemuxSetAudioPid(demux, audioPid);
    }
    size_t offset = 0;
    for (size_t call = 0; offset < stream.size(); ++call) {
        const size_t n = std::min(pieces[call % pieces.size()], stream.size() - offset);
        // Each piece in a buffer of its own size, so a read past it is seen.
        const std::vector<BYTE> piece(stream.begin() + static_cast<std::ptrdiff_t>(offset),
            stream.begin() + static_cast<std::ptrdiff_t>(offset + n));
        MpsDemux(demux, piece.data(), static_cast<DWORD>(piece.size()), nullptr);
        offset += n;
        if (call == resetAt)
            MpsResetDemux(demux);
    }
    MpsCloseDemux(demux);
    return 0;
}
