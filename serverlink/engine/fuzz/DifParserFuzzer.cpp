// The DIF frame parser over damaged frames: every pack pointer must lie
// inside the frame, no channel or audio record past the frame's channels,
// a recognised frame has a row of the table; and the pack search over the
// frame's first bytes, for a pack ID the last byte chooses.

#include "serverlink/engine/DifParser.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace {

void CheckPointer(const BYTE* pack, const uint8_t* data, size_t size)
{
    if (pack && (pack < data || size < 5 || pack > data + size - 5))
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CVekDifParser parser;
    const HRESULT hr = parser.Parse(data, size);
    if (hr != 1 && hr != E_FAIL)
        __builtin_trap();
    if (parser.channelCount < 0 || parser.channelCount > CVekDifParser::kMaxChannels)
        __builtin_trap();
    for (const BYTE* pack : { parser.vauxSource, parser.vauxSourceControl, parser.vauxRecordDate,
             parser.vauxRecordTime, parser.vauxContentRate, parser.aauxSourceControl, parser.aauxRecordDate,
             parser.aauxRecordTime, parser.subcodeTimecode, parser.subcodeBinaryGroup })
        CheckPointer(pack, data, size);
    for (int record = 0; record < CVekDifParser::kAudioRecords; ++record) {
        CheckPointer(parser.aauxSource[record], data, size);
        if (size >= CVekDifParser::kSequenceSize && record >= 2 * parser.channelCount
            && (parser.aauxSource[record] || parser.audio[record].channels != 0))
            __builtin_trap();
    }
    if (hr == 1 && (parser.format.frameSize <= 0 || parser.format.height <= 0 || parser.format.fourCC == -1))
        __builtin_trap();
    if (size > 0) {
        const size_t cut = size - 1;
        CheckPointer(CVekDifParser::FindPack(data, cut, data[size - 1]), data, cut);
    }
    return 0;
}
