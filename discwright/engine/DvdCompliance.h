#pragma once
// Whether a movie's video and audio can go onto a DVD-Video disc as they
// are, how audio is forced into the allowed values, and the multiplex
// arithmetic of DVD program streams. No state.

#include "discwright/engine/MpegRecords.h"

// Bits of CheckDvdVideoFormat's answer; 0 is compliant.
enum DvdVideoFormatFlags : DWORD {
    DVD_VIDEO_OK = 0,
    DVD_VIDEO_BAD_FRAME_RATE = 0x001,
    DVD_VIDEO_BITRATE_TOO_HIGH = 0x002,
    DVD_VIDEO_BAD_MPEG1_WIDTH = 0x008,
    DVD_VIDEO_BAD_MPEG1_HEIGHT = 0x010,
    DVD_VIDEO_BAD_MPEG2_SIZE = 0x020,
    DVD_VIDEO_BAD_ASPECT = 0x040,
    DVD_VIDEO_BAD_PROFILE_LEVEL = 0x080,
    DVD_VIDEO_BAD_MPEG_VERSION = 0x100,
};

DWORD CheckDvdVideoFormat(const MpegVideoInfo& video);

// The lenient rule, and the change that makes a record pass it.
BOOL CheckDvdAudio(const AudioEncodeParams& audio);
void FixDvdAudio(AudioEncodeParams& audio);
// The strict rule (48 kHz 16-bit LPCM only; dual-channel MPEG audio allowed).
BOOL CheckDvdAudioStrict(const AudioEncodeParams& audio);
void FixDvdAudioStrict(AudioEncodeParams& audio);

// The program stream's multiplex rate in bit/s for this video bitrate and audio.
DWORD CalcDvdMuxRate(DWORD videoBitrate, const AudioEncodeParams& audio, BOOL convertToLpcm);
// The highest video bitrate (a multiple of 400) with which `duration`
// (100-ns units) fits in `size` bytes; 0 when even the audio does not fit.
LONG CalcDvdMaxVideoBitrate(LONGLONG duration, LONGLONG size, const AudioEncodeParams& audio, BOOL convertToLpcm);
