#pragma once
// The MPEG-1/MPEG-2 video headers Flowkit reads: the sequence header and
// its extension (the video description), the picture header and the
// picture coding extension (picture counting and field order). Each parser
// takes the unit from its start code on and returns false when it is short.

#include "makerlibs/flowkit/MpegRecords.h"
#include "platform/base/WinTypes.h"

#include <cstddef>

// Fills version 1, size, bitrate, frame rate and aspect of `info`.
bool ParseSequenceHeader(const BYTE* unit, size_t length, MpegVideoInfo& info);
// Sequence extension (id 1): version 2, size and bitrate extensions, the
// frame-rate extension, profile and level. `progressive` gets
// progressive_sequence.
bool ParseSequenceExtension(const BYTE* unit, size_t length, MpegVideoInfo& info, bool& progressive);
// Recomputes the frame durations from the codes kept in `info`'s spare
// words (frame-rate code, extension n and d) once all headers are in.
void FinishVideoTiming(MpegVideoInfo& info);
// `frames` frames in 100 ns, from the exact frame rate (not the rounded
// frame duration): 300 frames at 29.97 are 100,100,000.
LONGLONG VideoDuration(const MpegVideoInfo& info, LONGLONG frames);

struct CPictureHeader {
    int temporalReference { 0 };
    int codingType { 0 }; // 1 I, 2 P, 3 B
};
bool ParsePictureHeader(const BYTE* unit, size_t length, CPictureHeader& header);

struct CPictureCoding {
    int structure { 3 }; // 1 top field, 2 bottom field, 3 frame
    bool topFieldFirst { false };
    bool progressiveFrame { false };
};
bool ParsePictureCodingExtension(const BYTE* unit, size_t length, CPictureCoding& coding);

// The extension id of an extension unit (start code 0xB5), 0 when short.
int ExtensionId(const BYTE* unit, size_t length);
