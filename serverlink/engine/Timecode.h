#pragma once
// Packed BCD timecodes, frame counts and the audio samples of video frames.
//
// A timecode word: frame units (bits 0-3) and tens (4-5), drop-frame flag
// 0x40, colour-frame flag 0x80 (ignored here), second units (8-11) and tens
// (12-14), field flag 0x8000 (the second field of a frame pair above 30
// frames per second), minute units (16-19) and tens (20-22), hour units
// (24-27) and tens (28-29). A frame rate is numerator / denominator
// (30000/1001, 25/1); rates come from files, so every division checks its
// divisor.

#include "platform/base/WinTypes.h"

constexpr DWORD kNoTimecode = 0xFFFFFFFF;
constexpr LONG kInvalidFrameCount = static_cast<LONG>(0x80000000);
constexpr DWORD kDropFrameFlag = 0x40;
constexpr DWORD kFieldFlag = 0x8000;

// Drop-frame counting (17982 frames per ten minutes) at rounded rates 30
// and 60 when the word has the flag. kInvalidFrameCount for kNoTimecode or
// a denominator of 0.
LONG BcdTimecodeToFrames(DWORD timecode, DWORD numerator, DWORD denominator);
// The timecode of a frame count, wrapped into one day; `drop` 1 asks for
// drop-frame. kNoTimecode for the counts 0xFF000000, 0x01000000 and
// 0x80000000, a rate member of 0, or a rate below 0.5 frames per second.
DWORD FramesToBcdTimecode(LONG frames, LONG drop, DWORD numerator, DWORD denominator);
// The count within one day: negative counts wrap up, counts past the day's
// last frame wrap down; kInvalidFrameCount and counts of 2^24 and more give
// the last frame. 0 for a rate member of 0 or a count below -(2^24 - 1).
LONG WrapFrames24h(LONG frames, DWORD numerator, DWORD denominator, LONG drop);
// The whole frames per second when they are 23, 24, 25, 29, 30, 50, 59 or
// 60, else -1 (also for a denominator of 0).
int NominalFrameRate(DWORD numerator, DWORD denominator);
// Audio samples before video frame `frame`, with the sample cadences of the
// broadcast rates; 0 when the rate's numerator is 0.
LONGLONG AudioSampleOffset(LONG frame, DWORD sampleRate, DWORD numerator, DWORD denominator);
// Audio samples in video frame `frame`; `dropCadence` 1 chooses the
// drop-frame cadence at 29.97 frames per second.
LONG AudioSamplesInFrame(LONG frame, DWORD sampleRate, LONG dropCadence, DWORD numerator, DWORD denominator);
