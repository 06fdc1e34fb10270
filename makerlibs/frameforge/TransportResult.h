#pragma once
// The result code the converters and the previewer give for a fault of
// the transport stream decoder they share.

#include "makerlibs/ffmpeg/FfmpegTransportDecoder.h"
#include "makerlibs/frameforge/Frameforge.h"

inline ResultCode ResultCodeOf(TransportFault fault)
{
    switch (fault) {
    case TransportFault::None:
        return FRAMEFORGE_OK;
    case TransportFault::Missing:
        return FRAMEFORGE_E_OPEN_INPUT;
    case TransportFault::CutShort:
        return FRAMEFORGE_E_END_OF_INPUT;
    case TransportFault::Format:
        return FRAMEFORGE_E_FORMAT;
    case TransportFault::BadStream:
        return FRAMEFORGE_E_BAD_STREAM;
    case TransportFault::VideoDecode:
        return FRAMEFORGE_E_H264_DECODE;
    case TransportFault::AudioDecode:
        return FRAMEFORGE_E_AC3_DECODE;
    case TransportFault::Read:
        return FRAMEFORGE_E_DECODE;
    case TransportFault::Memory:
        return FRAMEFORGE_E_MEMORY;
    }
    return FRAMEFORGE_E_INTERNAL;
}
