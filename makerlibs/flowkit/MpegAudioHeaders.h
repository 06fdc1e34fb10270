#pragma once
// The audio headers Flowkit reads: MPEG audio frame headers, AC-3 sync
// frames and the LPCM header of DVD private stream 1, as the audio
// description (MpegAudioInfo) reports them.

#include "makerlibs/flowkit/MpegRecords.h"
#include "platform/base/WinTypes.h"

#include <cstddef>

struct CAudioFrame {
    size_t length { 0 };   // bytes of the whole frame
    LONG samples { 0 };    // per channel
    LONG samplingRate { 0 };
};

// An MPEG audio frame header (4 bytes). Free-format frames are refused.
// Fills format, rate, channels, bitrate, version (1, 2, or 3 for 2.5),
// layer, protection (the protection_bit as coded: 1 = no CRC), channel
// mode, copyright, original, emphasis and the private bit.
bool ParseMpegAudioHeader(const BYTE* header, size_t length, MpegAudioInfo& info, CAudioFrame& frame);

// An AC-3 sync frame header (at least 8 bytes): rate, bitrate, channels
// (with the LFE channel).
bool ParseAc3Header(const BYTE* header, size_t length, MpegAudioInfo& info, CAudioFrame& frame);

// The six header bytes that follow an LPCM sub-stream id: rate, channels,
// bits per sample and the bitrate they make.
bool ParseLpcmHeader(const BYTE* header, size_t length, MpegAudioInfo& info);

// The first frame in `data` whose successor (when `data` holds it) is a
// frame too; its offset, or `length` when there is none.
size_t FindMpegAudioFrame(const BYTE* data, size_t length, MpegAudioInfo& info, CAudioFrame& frame);
size_t FindAc3Frame(const BYTE* data, size_t length, MpegAudioInfo& info, CAudioFrame& frame);
