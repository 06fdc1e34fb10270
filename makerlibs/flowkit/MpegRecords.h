#pragma once
// The records that describe an MPEG stream: what the stream parser (this
// library) reports for files and the host content for the editor's
// timelines, copied whole by the movie items and the source model; and the
// encoder records that the output parameters and the cut-and-join library
// share. The descriptions keep their byte layout (they cross the editor
// link); the demultiplexer's packet holds pointers and is a typed record.

#include "platform/base/WinTypes.h"

#include <array>
#include <cstddef>

enum MpegStreamType : LONG {
    MPEG_STREAM_PROGRAM = 0,
    MPEG_STREAM_PROGRAM_2 = 1, // a program stream the parser tells apart (seek offset at 72)
    MPEG_STREAM_VIDEO_ES = 2,
    MPEG_STREAM_AUDIO_ES = 3,
    MPEG_STREAM_AUDIO_ES_2 = 4,
    MPEG_STREAM_TRANSPORT = 5,
};

// MPEG-2 profile and level in the stream library's numbering (the video
// description, words 14 and 15) and as the MPEG codes of Mpeg2VideoParams.
//
//   profile   library  MPEG code      level       library  MPEG code
//   Simple       1        5           Low            1        10
//   Main         2        4           Main           2         8
//   SNR          3        3           High-1440      3         6
//   Spatial      4        2           High           4         4
//   High         5        1
enum MpegLibraryProfile : LONG { LIB_PROFILE_SIMPLE = 1, LIB_PROFILE_MAIN, LIB_PROFILE_SNR, LIB_PROFILE_SPATIAL, LIB_PROFILE_HIGH };
enum MpegLibraryLevel : LONG { LIB_LEVEL_LOW = 1, LIB_LEVEL_MAIN, LIB_LEVEL_HIGH_1440, LIB_LEVEL_HIGH };
enum Mpeg2ProfileCode : LONG { PROFILE_HIGH = 1, PROFILE_SPATIAL = 2, PROFILE_SNR = 3, PROFILE_MAIN = 4, PROFILE_SIMPLE = 5 };
enum Mpeg2LevelCode : LONG { LEVEL_HIGH = 4, LEVEL_HIGH_1440 = 6, LEVEL_MAIN = 8, LEVEL_LOW = 10 };

// Library numbering to MPEG code and back; 0 for a value outside the table.
constexpr LONG ProfileCodeFromLibrary(LONG profile) { return profile >= 1 && profile <= 5 ? 6 - profile : 0; }
constexpr LONG ProfileLibraryFromCode(LONG code) { return code >= 1 && code <= 5 ? 6 - code : 0; }
constexpr LONG LevelCodeFromLibrary(LONG level) { return level >= 1 && level <= 4 ? 12 - 2 * level : 0; }
constexpr LONG LevelLibraryFromCode(LONG code)
{
    return code == 4 || code == 6 || code == 8 || code == 10 ? (12 - code) / 2 : 0;
}

enum MpegFieldOrder : LONG { FIELD_ORDER_FRAME = 1, FIELD_ORDER_TOP_FIRST = 2, FIELD_ORDER_BOTTOM_FIRST = 3 };

// Twenty 32-bit words; the words no one reads are carried along as they came.
struct MpegVideoInfo {
    LONG mpegVersion { 0 };     // word 0: 1 MPEG-1, 2 MPEG-2; positive when there is video
    BYTE streamId { 0 };        // byte 4: 0xE0 for the first video stream
    BYTE reserved5[3] {};
    LONG width { 0 };           // word 2
    LONG height { 0 };          // word 3
    LONG bitrate { 0 };         // word 4: the sequence header's, bit/s
    DWORD word5 { 0 };
    LONGLONG frameDuration { 0 }; // words 6-7: 100-ns units (333666 at 29.97)
    LONG frameTicks { 0 };      // word 8: 90 kHz ticks (3003 at 29.97, 3600 at 25)
    DWORD word9 { 0 };
    DWORD word10 { 0 };
    DWORD word11 { 0 };
    LONG aspectX { 4 };         // words 12-13: picture aspect ratio
    LONG aspectY { 3 };
    LONG profile { 0 };         // word 14: MpegLibraryProfile
    LONG level { 0 };           // word 15: MpegLibraryLevel
    LONG fieldOrder { 0 };      // word 16: MpegFieldOrder
    BYTE aspectCode { 0 };      // byte 68: MPEG-2 aspect code, or MPEG-1 pel aspect code
    BYTE reserved69 { 0 };
    WORD videoPid { 0 };        // bytes 70-71: transport streams
    DWORD word18 { 0 };
    DWORD word19 { 0 };
};
static_assert(sizeof(MpegVideoInfo) == 80);
static_assert(offsetof(MpegVideoInfo, frameDuration) == 24 && offsetof(MpegVideoInfo, frameTicks) == 32);
static_assert(offsetof(MpegVideoInfo, aspectX) == 48 && offsetof(MpegVideoInfo, fieldOrder) == 64);
static_assert(offsetof(MpegVideoInfo, aspectCode) == 68 && offsetof(MpegVideoInfo, videoPid) == 70);

enum MpegAudioFormat : LONG { AUDIO_NONE = -1, AUDIO_MPEG = 0, AUDIO_AC3 = 1, AUDIO_LPCM = 2 };

// Seventeen 32-bit words. The same layout serves as a movie's audio
// description and as the audio record of the output parameters
// (AudioEncodeParams), whose word 0 is -1 when there is no audio.
struct MpegAudioInfo {
    LONG format { 0 };          // word 0: MpegAudioFormat (the stream type)
    BYTE streamId { 0 };        // byte 4
    BYTE subStreamId { 0 };     // byte 5: in private stream 1
    WORD reserved6 { 0 };
    LONG samplingRate { 0 };    // word 2, Hz
    LONG channels { 0 };        // word 3
    LONG bitrate { 0 };         // word 4, bit/s
    LONG mpegVersion { 0 };     // word 5: MPEG audio 1 or 2
    LONG layer { 0 };           // word 6
    LONG protection { 0 };      // word 7
    LONG channelMode { 0 };     // word 8: 2 = dual channel
    DWORD word9 { 0 };
    LONG copyright { 0 };       // word 10
    LONG original { 0 };        // word 11
    LONG emphasis { 0 };        // word 12
    LONG privateBit { 0 };      // word 13
    LONG bitsPerSample { 0 };   // word 14
    BYTE extra0 { 0 };          // words 15-16, byte by byte:
    BYTE channelLayout { 0 };   //   output channel layout: 1 mono, 2 otherwise
    BYTE option2 { 0 };
    BYTE extra3 { 0 };
    WORD audioPid { 0 };        //   transport streams
    BYTE option6 { 0 };
    BYTE extra7 { 0 };
};
static_assert(sizeof(MpegAudioInfo) == 68);
static_assert(offsetof(MpegAudioInfo, bitsPerSample) == 56 && offsetof(MpegAudioInfo, channelLayout) == 61);
static_assert(offsetof(MpegAudioInfo, audioPid) == 64 && offsetof(MpegAudioInfo, option6) == 66);

using AudioEncodeParams = MpegAudioInfo;

// The encoder's video record: what a movie's stream gives and what the
// user may set by hand.
struct Mpeg2VideoParams {
    LONG isMpeg2 { 0 };               // word 0: 1 MPEG-2, 0 MPEG-1
    LONG profile { 0 };               // word 1: Mpeg2ProfileCode
    LONG level { 0 };                 // word 2: Mpeg2LevelCode
    std::array<LONG, 4> encoder {};   // words 3-6: kept only in the binary form
    LONG word7 { 0 };
};

constexpr DWORD VIDEO_FLAG_CLOSED_GOP = 0x10;

struct VideoEncodeParams {
    DWORD flags { 0 };                // word 0: VIDEO_FLAG_CLOSED_GOP
    LONG width { 0 };                 // word 1
    LONG height { 0 };                // word 2
    LONG aspectCode { 0 };            // word 3: 2 for 4:3, 3 for 16:9
    LONG frameRateCode { 0 };         // word 4
    LONG vbvBufferSize { 0 };         // word 5, bytes
    LONG bitrate { 0 };               // word 6, bit/s
    LONG maxBitrate { 0 };            // word 7, bit/s
    LONG rate8 { 0 };                 // word 8: not stored
    LONG maxGopFrames { 0 };          // word 9
    LONG ipDistance { 0 };            // word 10
    Mpeg2VideoParams* mpeg2 { nullptr };  // word 11: this object's record, once read
    AudioEncodeParams* audio { nullptr }; // word 12: this object's audio record, when there is audio
    DWORD reserved { 0 };             // word 13
};

// What the stream parser hands a demultiplexer callback for each packet.
struct MpegDemuxPacket {
    LONGLONG timeStamp { 0 };
    LONGLONG secondTime { 0 };
    BYTE streamId { 0 };
    BYTE subStreamId { 0 };
    const BYTE* data { nullptr };
    DWORD length { 0 };
    void* user { nullptr };
};
