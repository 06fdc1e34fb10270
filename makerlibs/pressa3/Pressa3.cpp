/*
 * Codes raw 4:2:0 pictures as MPEG-2 stills with libavcodec. Mve_Initialize checks the parameters
 * and copies them into a handle; Mve_Encode then has the callback fill one picture after another
 * and passes each to EncodePicture, with a rising quantiser until the coded size fits the buffer.
 * Every attempt opens a fresh codec context, so no picture depends on an earlier one. The coded
 * bytes gather in the handle and are shown to the caller only when the whole run succeeds.
 * Mve_Deinitialize frees them with the handle.
 */
#include "makerlibs/pressa3/Pressa3.h"

#include "makerlibs/ffmpeg/FfmpegLog.h"
#include "makerlibs/ffmpeg/FfmpegMpegEncoder.h"
#include "makerlibs/ffmpeg/FfmpegOwners.h"
#include "platform/kernel/InstallLayout.h"
#include "platform/kernel/Modules.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libavutil/mathematics.h>
}

#include <algorithm>
#include <new>
#include <vector>

namespace {

constexpr DWORD kMaxSide = 4096;
constexpr int kMaxQuantiser = 31;
constexpr int kMaxNonLinearQuantiser = 28;

// What a MveHandle pointer really points to. The entries cast down to this type without a check,
// so they may only be given handles from Mve_Initialize.
struct CEncoderHandle : MveHandle {
    MveParams params;
    MveOptions options;
    std::vector<BYTE> result;
    // Set at the start of the first Mve_Encode, so a failed run uses up the handle as well.
    bool encoded { false };
};

// Frees the dictionary on every return path, including the entries avcodec_open2 did not consume
// and left in it. Copying is deleted because two owners would free the same dictionary.
struct CDictionaryFree {
    AVDictionary* dictionary { nullptr };
    CDictionaryFree() = default;
    CDictionaryFree(const CDictionaryFree&) = delete;
    CDictionaryFree& operator=(const CDictionaryFree&) = delete;
    ~CDictionaryFree() { av_dict_free(&dictionary); }
};

// libavcodec's non-linear scale goes to 28 only.
int MaxQuantiser(const MveOptions& options)
{
    return options.nonLinearQuant != 0 ? kMaxNonLinearQuantiser : kMaxQuantiser;
}

// One picture coded at quantiser `q`, led by its sequence and GOP headers;
// false when libavcodec fails.
bool EncodePicture(const CEncoderHandle& handle, const AVFrame& picture, int q, std::vector<BYTE>& coded)
{
    const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_MPEG2VIDEO);
    if (encoder == nullptr)
        return false;
    CCodecContextPtr context(avcodec_alloc_context3(encoder));
    CPacketPtr packet(av_packet_alloc());
    // The clone shares the picture's data but has its own fields, so the pts, quality and type set
    // below leave the caller's frame as it was for the next attempt.
    CFramePtr frame(av_frame_clone(&picture));
    if (!context || !packet || !frame)
        return false;
    const MveParams& p = handle.params;
    const MveOptions& o = handle.options;
    AVCodecContext& codec = *context;
    codec.width = static_cast<int>(p.width);
    codec.height = static_cast<int>(p.height);
    codec.pix_fmt = AV_PIX_FMT_YUV420P;
    // The result needs no check, since Mve_Initialize refuses codes without a frame rate.
    MpegFrameRateOf(static_cast<long>(p.frameRateCode), codec.framerate);
    codec.time_base = av_inv_q(codec.framerate);
    codec.sample_aspect_ratio = MpegSampleAspectOf(p.aspectCode, p.width, p.height);
    codec.bit_rate = p.bitrate;
    codec.rc_max_rate = p.bitrate;
    // Must match the scale chosen by non_linear_quant below; libavcodec refuses to open the
    // non-linear scale with a qmax above 28.
    codec.qmax = MaxQuantiser(o);
    // libavcodec counts this buffer in bits. The cap keeps the product at 0x7FFFFFF8, which still
    // fits an int.
    codec.rc_buffer_size = static_cast<int>(std::min<DWORD>(p.vbvBytes, 0x0FFFFFFF) * 8);
    codec.gop_size = 1;
    codec.max_b_frames = 0;
    // QSCALE asks for a constant quantiser, given through global_quality in lambda units, in place
    // of one steered by the bitrate.
    codec.flags |= AV_CODEC_FLAG_QSCALE | AV_CODEC_FLAG_CLOSED_GOP;
    codec.global_quality = FF_QP2LAMBDA * q;
    // The field holds the bits above 8, so 8 to 10 become 0 to 2.
    codec.intra_dc_precision = static_cast<int>(std::clamp<DWORD>(o.dcPrecision, 8, 10) - 8);
    if (o.progressive == 0)
        codec.flags |= AV_CODEC_FLAG_INTERLACED_DCT;
    CDictionaryFree options;
    // libavcodec does not open this encoder with closed GOPs unless scene change detection is put
    // out of reach like this.
    av_dict_set(&options.dictionary, "sc_threshold", "1000000000", 0);
    av_dict_set(&options.dictionary, "intra_vlc", o.intraVlc != 0 ? "1" : "0", 0);
    av_dict_set(&options.dictionary, "non_linear_quant", o.nonLinearQuant != 0 ? "1" : "0", 0);
    av_dict_set(&options.dictionary, "alternate_scan", o.alternateScan != 0 ? "1" : "0", 0);
    if (avcodec_open2(&codec, encoder, &options.dictionary) < 0)
        return false;

    frame->pts = 0;
    frame->quality = FF_QP2LAMBDA * q;
    frame->pict_type = AV_PICTURE_TYPE_I;
    if (o.progressive == 0) {
        frame->interlaced_frame = 1;
        frame->top_field_first = 1;
    }
    // The null frame starts draining, so the loop below can read packets until AVERROR_EOF and
    // treat every other error as a failure.
    if (avcodec_send_frame(&codec, frame.get()) < 0 || avcodec_send_frame(&codec, nullptr) < 0)
        return false;
    coded.clear();
    for (;;) {
        const int status = avcodec_receive_packet(&codec, packet.get());
        if (status == AVERROR_EOF)
            break;
        if (status < 0)
            return false;
        CPacketUnref unref(packet.get());
        coded.insert(coded.end(), packet->data, packet->data + packet->size);
    }
    // The stream's end belongs to whoever joins the pictures.
    static const BYTE kSequenceEnd[] = { 0x00, 0x00, 0x01, 0xB7 };
    if (coded.size() >= 4 && std::equal(std::end(kSequenceEnd) - 4, std::end(kSequenceEnd), coded.end() - 4))
        coded.resize(coded.size() - 4);
    return !coded.empty();
}

} // namespace

MveHandle* Mve_Initialize(const MveParams* params)
{
    // Only checks that the record can be encoded with; the callback is not run yet, so the caller
    // can still set `user` on the returned handle.
    if (params == nullptr || params->identification != MVE_IDENTIFICATION || params->frameCallback == nullptr)
        return nullptr;
    AVRational rate {};
    // The sides must be even because the Cb and Cr planes have half the width and height.
    if (params->width < 16 || params->height < 16 || params->width > kMaxSide || params->height > kMaxSide
        || params->width % 2 != 0 || params->height % 2 != 0 || params->aspectCode < 1 || params->aspectCode > 4
        || !MpegFrameRateOf(static_cast<long>(params->frameRateCode), rate) || params->bitrate == 0 || params->vbvBytes == 0)
        return nullptr;
    InstallFfmpegLog();
    auto* handle = new (std::nothrow) CEncoderHandle();
    if (handle == nullptr)
        return nullptr;
    // Both records are copied, so the caller may drop them after this call. The copied options
    // pointer is cleared because it could outlive what it points to.
    handle->params = *params;
    if (params->options != nullptr)
        handle->options = *params->options;
    handle->params.options = nullptr;
    return handle;
}

DWORD Mve_Encode(MveHandle* base)
{
    auto* handle = static_cast<CEncoderHandle*>(base);
    if (handle == nullptr || handle->encoded)
        return MVE_E_PARAMETER;
    handle->encoded = true;
    const MveParams& p = handle->params;
    const MveOptions& o = handle->options;
    try {
        CFramePtr picture(av_frame_alloc());
        if (!picture)
            return MVE_E_MEMORY;
        picture->format = AV_PIX_FMT_YUV420P;
        picture->width = static_cast<int>(p.width);
        picture->height = static_cast<int>(p.height);
        if (av_frame_get_buffer(picture.get(), 0) < 0)
            return MVE_E_MEMORY;
        // Maps quality 100 to 1 onto quantisers 2 to 31 in whole numbers: 50 gives 2 + 50 * 29 /
        // 99 = 16. On the non-linear scale the result is cut to 28 below.
        const int first = 2 + static_cast<int>((100 - std::clamp<DWORD>(o.quality, 1, 100)) * 29 / 99);
        const int top = MaxQuantiser(o);
        const int step = static_cast<int>(std::clamp<DWORD>(o.quantiserStep, 1, kMaxQuantiser));
        const DWORD attempts = std::max<DWORD>(o.attempts, 1);
        std::vector<BYTE> coded;
        // Zero pictures counts as one.
        for (DWORD number = 0; number < std::max<DWORD>(p.pictures, 1); ++number) {
            // Has to come before the plane pointers are read, since it may move the picture to new
            // buffers.
            if (av_frame_make_writable(picture.get()) < 0)
                return MVE_E_MEMORY;
            MveFrame frame;
            for (int plane = 0; plane < 3; ++plane) {
                frame.planes[plane] = picture->data[plane];
                frame.pitches[plane] = static_cast<DWORD>(picture->linesize[plane]);
            }
            frame.width = p.width;
            frame.height = p.height;
            frame.number = number;
            if (!p.frameCallback(handle, &frame))
                break;
            bool fits = false;
            int q = std::min(first, top);
            // With the default options the quantisers tried are 2, 6, 10, 14, 18, 22, 26 and 28,
            // so the eighth attempt just reaches the top.
            for (DWORD attempt = 0; attempt < attempts && !fits; ++attempt) {
                if (!EncodePicture(*handle, *picture, q, coded))
                    return MVE_E_ENCODE;
                fits = coded.size() <= p.vbvBytes;
                // At the top a further attempt would only repeat this one.
                if (q == top)
                    break;
                q = std::min(q + step, top);
            }
            // One picture that does not fit fails the whole call, and the pictures before it are
            // not handed out.
            if (!fits)
                return MVE_E_ENCODE;
            handle->result.insert(handle->result.end(), coded.begin(), coded.end());
        }
    } catch (const std::bad_alloc&) {
        return MVE_E_MEMORY;
    }
    if (handle->result.empty())
        return MVE_E_NO_PICTURE;
    // Taken only after the last picture, because the vector may move its bytes while it grows.
    handle->resultData = handle->result.data();
    handle->resultSize = static_cast<DWORD>(handle->result.size());
    return MVE_OK;
}

// The cast is needed because MveHandle has no virtual destructor. Null is accepted, as delete
// ignores it.
void Mve_Deinitialize(MveHandle* handle) { delete static_cast<CEncoderHandle*>(handle); }

HMODULE RegisterPressa3Module()
{
    return RegisterModule(CModuleDefinition { kPressa3ModuleName, GetProgramFolder(),
        {
            CModuleExport { kMveInitializeName, 0, EntryAddress(&Mve_Initialize) },
            CModuleExport { kMveEncodeName, 0, EntryAddress(&Mve_Encode) },
            CModuleExport { kMveDeinitializeName, 0, EntryAddress(&Mve_Deinitialize) },
        } });
}
