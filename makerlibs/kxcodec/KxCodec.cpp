/*
 * Turns the user's stored quality step into an opened ProRes encoder. ReadKxPreset fetches the
 * step number from the registry and stores the default when no usable value is there.
 * OpenKxEncoder takes that number in its setup and finds the encoder profile through KxStepOf. The
 * same setup then goes to MarkKxFrame, so that each frame's flags agree with the field order the
 * encoder was opened with.
 */
#include "makerlibs/kxcodec/KxCodec.h"

#include "makerlibs/ffmpeg/FfmpegLog.h"
#include "makerlibs/ffmpeg/FfmpegMedia.h"
#include "platform/kernel/Registry.h"

#include <iterator>

namespace {

// Proxy, LT, standard and HQ. The PSNR floors hold for the test pattern at
// the smallest test sizes with a margin of about 2.5 dB; at 1080 lines
// every step keeps 6 dB or more above its floor (docs/makerlib-kxcodec.md).
constexpr CKxStep kSteps[] = {
    { 0, "apco", 29.0 },
    { 1, "apcs", 34.0 },
    { 2, "apcn", 37.0 },
    { 3, "apch", 39.0 },
};

} // namespace

const CKxStep& KxStepOf(DWORD preset)
{
    // DWORD is unsigned, so one comparison covers the range: 9 is not below 4 and takes index 3.
    return kSteps[preset < std::size(kSteps) ? preset : std::size(kSteps) - 1];
}

DWORD ReadKxPreset()
{
    HKEY key = nullptr;
    DWORD disposition = 0;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kKxSettingsKey, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key,
            &disposition)
        != ERROR_SUCCESS)
        return kKxDefaultPreset;
    DWORD preset = 0;
    DWORD type = 0;
    DWORD bytes = sizeof preset;
    const bool read = disposition != REG_CREATED_NEW_KEY
        && RegQueryValueExW(key, u"preset", nullptr, &type, reinterpret_cast<BYTE*>(&preset), &bytes) == ERROR_SUCCESS
        && type == REG_DWORD && bytes == sizeof preset;
    if (!read) {
        // Set again because a failed or mistyped query may have changed the variable.
        preset = kKxDefaultPreset;
        RegSetValueExW(key, u"preset", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&preset), sizeof preset);
    }
    RegCloseKey(key);
    return preset;
}

CCodecContextPtr OpenKxEncoder(const CKxEncoderSetup& setup)
{
    InstallFfmpegLog();
    const AVCodec* encoder = avcodec_find_encoder_by_name("prores_ks");
    CCodecContextPtr context
        = AllocateVideoEncoder(encoder, setup.width, setup.height, kKxPixelFormat, setup.frameRate);
    if (!context)
        return nullptr;
    AVCodecContext& codec = *context;
    codec.sample_aspect_ratio = setup.sampleAspect;
    codec.thread_count = setup.threads > 1 ? setup.threads : 1;
    codec.thread_type = FF_THREAD_SLICE; // one frame at a time
    if (setup.interlaced) {
        codec.flags |= AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME;
        codec.field_order = setup.topFieldFirst ? AV_FIELD_TT : AV_FIELD_BB;
    } else {
        codec.field_order = AV_FIELD_PROGRESSIVE;
    }
    // The owner outlives avcodec_open2, which leaves options it did not use in the dictionary.
    CDictionaryOwner options;
    av_dict_set_int(&options.dictionary, "profile", KxStepOf(setup.preset).profile, 0);
    if (avcodec_open2(&codec, encoder, &options.dictionary) < 0)
        return nullptr;
    return context;
}

void MarkKxFrame(const CKxEncoderSetup& setup, AVFrame& frame)
{
    frame.interlaced_frame = setup.interlaced ? 1 : 0;
    // Stays 0 for progressive setups, even though topFieldFirst is true by default.
    frame.top_field_first = setup.interlaced && setup.topFieldFirst ? 1 : 0;
    frame.sample_aspect_ratio = setup.sampleAspect;
}
