// The decoder over any bytes: a sequence header from the input, the rest
// fed in pieces of sizes the input chooses, then the end of the stream.
// Every picture handed out is converted to 24-bit rows, so that planes
// smaller than the picture they claim are seen.

#include "makerlibs/picdec/Picdec.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <vector>

namespace {

int OnPicture(void* library, const PicdecPicture* picture, const PicdecPlanes* planes)
{
    // MPEG-2 codes at most 14 bits of each size.
    if (picture->width <= 0 || picture->height <= 0 || picture->width > 16383 || picture->height > 16383)
        __builtin_trap();
    if (picture->lumaPitch < picture->width || picture->lumaRows < picture->height)
        __builtin_trap();
    // Larger pictures are real too, but too slow to convert on every run.
    if (static_cast<LONGLONG>(picture->width) * picture->height > 2048 * 2048)
        return 0;
    std::vector<BYTE> rows(static_cast<size_t>(picture->width) * 3 * static_cast<size_t>(picture->height));
    PicdecConvertParams convert;
    convert.destination = rows.data();
    convert.destinationPitch = picture->width * 3;
    convert.chromaLayout = picture->chromaLayout;
    convert.y = planes->y;
    convert.lumaPitch = picture->lumaPitch;
    convert.u = planes->u;
    convert.v = planes->v;
    convert.chromaPitch = picture->chromaPitch;
    convert.width = picture->width;
    convert.height = picture->height;
    PicdecConvert(static_cast<HPICDEC>(library), &convert);
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    const std::vector<uint8_t> header = input.ConsumeBytes<uint8_t>(input.ConsumeIntegralInRange<size_t>(0, 256));
    std::vector<size_t> pieces;
    for (int i = 0; i < 4; ++i)
        pieces.push_back(input.ConsumeIntegralInRange<size_t>(1, 8192));
    const bool twice = input.ConsumeBool();
    const std::vector<uint8_t> stream = input.ConsumeRemainingBytes<uint8_t>();

    PicdecOpenParams params;
    params.callback = OnPicture;
    params.sequenceHeader = header.empty() ? nullptr : header.data();
    params.sequenceHeaderLength = static_cast<DWORD>(header.size());
    const HPICDEC decoder = PicdecOpen(&params);
    if (decoder == nullptr)
        return 0;
    for (int round = 0; round < (twice ? 2 : 1); ++round) {
        size_t offset = 0;
        for (size_t call = 0; offset < stream.size(); ++call) {
            const size_t n = std::min(pieces[call % pieces.size()], stream.size() - offset);
            const std::vector<BYTE> piece(stream.begin() + static_cast<std::ptrdiff_t>(offset),
                stream.begin() + static_cast<std::ptrdiff_t>(offset + n));
            PicdecDecode(decoder, piece.data(), static_cast<DWORD>(piece.size()), static_cast<LONGLONG>(call) * 3003);
            offset += n;
        }
        PicdecEndOfStream(decoder);
    }
    PicdecClose(decoder);
    return 0;
}
