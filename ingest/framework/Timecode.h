#pragma once
// Timecodes as the ingest tools show them: frame counts to packed BCD words
// (the same rules as Serverlink's, in the ingest tools' own build) and to
// the "hh:mm:ss:ff" texts of the clip lists.

#include "platform/base/CString.h"
#include "platform/base/WinTypes.h"

constexpr DWORD kIngestInvalidTimecode = 0xFFFFFFFF;

// Bits 0-3 frame units, 4-5 frame tens, 6 drop frame, 8-14 seconds, 15 the
// field flag, 16-22 minutes, 24-29 hours. Above 39 frames per second the
// count is of fields, two to a frame. kIngestInvalidTimecode for an invalid
// count, a rate of 0 or one below half a frame per second.
DWORD FrameCountToBcdTimecode(LONG frames, BOOL drop, DWORD numerator, DWORD denominator);

// "hh:mm:ss:ff", with ';' before the frames for drop-frame NTSC rates, or
// "--:--:--:--" for a count outside +-16777215 (0x80000000 among them).
CString FormatFramesAsTimecode(LONG frames, BOOL drop, DWORD numerator, DWORD denominator);
