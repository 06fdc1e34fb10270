#pragma once
// The encode records of an NTSC DVD title (MPEG-2 main profile at main
// level, 4:3, closed GOPs of 15) as the tests, the benchmark and the
// fuzzer hand them to the library.

#include "makerlibs/splicewell/Splicewell.h"

// Fills the three records and links the audio and MPEG-2 ones from the video record.
inline void FillDvdEncodeRecords(
    VideoEncodeParams& video, Mpeg2VideoParams& mpeg2, AudioEncodeParams& audio, LONG audioFormat = AUDIO_MPEG)
{
    mpeg2.isMpeg2 = 1;
    mpeg2.profile = PROFILE_MAIN;
    mpeg2.level = LEVEL_MAIN;
    audio.format = audioFormat;
    audio.samplingRate = 48000;
    audio.channels = 2;
    audio.bitrate = audioFormat == AUDIO_LPCM ? 1536000 : 192000;
    video.flags = VIDEO_FLAG_CLOSED_GOP | SPLICEWELL_VIDEO_ENCODE;
    video.width = 720;
    video.height = 480;
    video.aspectCode = 2;
    video.frameRateCode = 4;
    video.bitrate = 6000000;
    video.maxBitrate = 9000000;
    video.maxGopFrames = 15;
    video.ipDistance = 3;
    video.mpeg2 = &mpeg2;
    video.audio = &audio;
}
