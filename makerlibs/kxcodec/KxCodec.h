#pragma once
// The KX codec: the maker's intermediate video codec, every frame coded on
// its own so that an editor can cut anywhere. Here it is libavcodec's
// ProRes encoder (4:2:2 at 10 bits, interlaced coding for interlaced
// pictures), one frame at a time with a thread count for its slices. The
// user's quality step is the value "preset" of the codec's settings key;
// the steps are in docs/makerlib-kxcodec.md.

#include "makerlibs/ffmpeg/FfmpegOwners.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/rational.h>
}

#include "platform/base/WinTypes.h"

#include <cstdint>

// The codec's settings key below HKEY_CURRENT_USER, and the step used when
// the value is missing or unreadable.
constexpr const char16_t* kKxSettingsKey = u"Software\\Orvane\\Mochlin\\vbdRNQA";
constexpr DWORD kKxDefaultPreset = 2;

struct CKxStep {
    int profile;         // the encoder's profile
    const char* fourcc;  // the compression tag it writes
    double minimumPsnr;  // luma PSNR against the source that the step keeps, in dB
};

// The step of a "preset" value: 0 to 3, larger values take the last step.
const CKxStep& KxStepOf(DWORD preset);

// The user's "preset": opens or creates the key and writes the default when
// the key was new or the value cannot be read as a REG_DWORD.
DWORD ReadKxPreset();

struct CKxEncoderSetup {
    int width { 1920 };
    int height { 1080 };
    AVRational frameRate { 30000, 1001 };
    AVRational sampleAspect { 1, 1 };
    bool interlaced { false };
    bool topFieldFirst { true };
    DWORD preset { kKxDefaultPreset };
    int threads { 1 }; // slice threads, the caller's among them
};

// The pixel format the encoder takes.
constexpr AVPixelFormat kKxPixelFormat = AV_PIX_FMT_YUV422P10LE;

// The encoder, opened for frames whose time stamps count frames; null when
// libavcodec cannot give it.
CCodecContextPtr OpenKxEncoder(const CKxEncoderSetup& setup);

// Marks `frame` (of kKxPixelFormat) with the setup's field order before it
// is sent.
void MarkKxFrame(const CKxEncoderSetup& setup, AVFrame& frame);
