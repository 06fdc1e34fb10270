/*
 * Turns an MPEG elementary stream into indexed pictures by pairing a splitter, which reads the
 * headers, with libavcodec, which decodes. Bytes given to PicdecDecode go through the splitter to
 * OnPicture, which counts the picture, decides whether its references are there, files a record
 * under a fresh key and feeds the packet. Decoded frames come back through DeliverDecoded, are
 * matched to their records by that key and go to the callback. PicdecEndOfStream drains both
 * stages and resets the counts, so one handle can take several streams in turn. PicdecConvert
 * stands apart from this path and needs only planes and sizes.
 */
#include "makerlibs/picdec/Picdec.h"

#include "makerlibs/ffmpeg/FfmpegLog.h"

#include "makerlibs/ffmpeg/FfmpegOwners.h"
#include "makerlibs/ffmpeg/FfmpegScaler.h"
#include "makerlibs/picdec/MpegPictureSplitter.h"
#include "platform/kernel/InstallLayout.h"
#include "platform/kernel/Modules.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace {

// Checked in PicdecOpen, which also keeps the later cast of the length to int in range.
constexpr DWORD kMaxSequenceHeaderBytes = 64 * 1024;
// Keeps the pitch arithmetic in PicdecConvert small: 3 * 16384 is 49152, far from overflowing a
// LONG.
constexpr LONG kMaxDimension = 16384;

// What is known from the picture header and has to wait until the decoded frame comes out.
struct CPendingPicture {
    LONG index { 0 };
    BYTE type { 0 };
    LONGLONG timeStamp { 0 };
};

// Ties a layout word of the interface to libavcodec's pixel format; the shifts say how far chroma
// is reduced in width and in height.
struct CChromaShape {
    DWORD layout { 0 };
    AVPixelFormat format { AV_PIX_FMT_NONE };
    int shiftX { 0 };
    int shiftY { 0 };
};

constexpr CChromaShape kChromaShapes[] = {
    { PICDEC_CHROMA_420, AV_PIX_FMT_YUV420P, 1, 1 },
    { PICDEC_CHROMA_422, AV_PIX_FMT_YUV422P, 1, 0 },
    { PICDEC_CHROMA_444, AV_PIX_FMT_YUV444P, 0, 0 },
};

const CChromaShape* ShapeOfLayout(DWORD layout)
{
    for (const CChromaShape& shape : kChromaShapes) {
        if (shape.layout == layout)
            return &shape;
    }
    return nullptr;
}

// Null for a pixel format outside the table; Deliver then drops the frame, since the caller could
// not be told its layout.
const CChromaShape* ShapeOfFormat(int format)
{
    for (const CChromaShape& shape : kChromaShapes) {
        if (shape.format == format)
            return &shape;
    }
    return nullptr;
}

// Divides by a power of two and rounds up, so that an odd size keeps its last chroma sample: 5
// with shift 1 gives (5 + 1) >> 1 = 3, and with shift 0 it stays 5.
LONG Shifted(LONG size, int shift) { return (size + (1 << shift) - 1) >> shift; }

} // namespace

struct CPicdecDecoder {
    explicit CPicdecDecoder(const PicdecOpenParams& params)
        : m_user(params.user)
        , m_callback(params.callback)
        , m_flags(params.flags)
    {
    }

    bool Start(const BYTE* sequenceHeader, DWORD length);
    void Decode(const BYTE* data, DWORD length, LONGLONG timeStamp);
    void EndOfStream();
    SwsContext* Converter(const CChromaShape& shape, LONG width, LONG height);

private:
    void OnPicture(CMpegCodedPicture&& picture);
    void Feed(const BYTE* data, size_t length, int64_t key);
    void DeliverDecoded();
    void Deliver(const AVFrame& frame);
    void StartRun();

    void* m_user { nullptr };
    PicdecPictureCallback m_callback { nullptr };
    [[maybe_unused]] DWORD m_flags { 0 }; // libavcodec chooses its own code paths; kept for what the caller asked

    CCodecContextPtr m_codec;
    CFramePtr m_frame;
    CPacketPtr m_packet;
    CSwsContextPtr m_converter;
    CMpegPictureSplitter m_splitter;

    // The count every picture index rests on.
    bool m_inGop { false };       // a GOP header was seen in this run
    bool m_gopClosed { false };
    LONG m_gopStart { 0 };        // index of the current GOP's first picture in display order
    LONG m_gopPictures { 0 };     // pictures of the current GOP so far
    LONG m_gopSpan { 0 };         // 1 + its highest temporal reference
    int m_references { 0 };       // I and P pictures decoded since the run began or a broken link

    // Decoded output is matched to its picture header by the packet's
    // time stamp, which libavcodec carries through its reordering; the
    // stream's own stamps travel beside it here.
    int64_t m_nextKey { 0 };
    // Keyed by m_nextKey, so iteration runs in decoding order. StartRun empties the map but leaves
    // the key counting, so a key is not used again in a later run.
    std::map<int64_t, CPendingPicture> m_pending;
};

// Allocates the codec objects and opens the decoder. On false some members may already be filled;
// PicdecOpen then destroys the whole object, which releases them.
bool CPicdecDecoder::Start(const BYTE* sequenceHeader, DWORD length)
{
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MPEG2VIDEO); // decodes MPEG-1 as well
    if (codec == nullptr)
        return false;
    m_codec.reset(avcodec_alloc_context3(codec));
    m_frame.reset(av_frame_alloc());
    m_packet.reset(av_packet_alloc());
    if (!m_codec || !m_frame || !m_packet)
        return false;
    m_codec->thread_count = 1; // one thread: the same pictures in the same order on every run
    if (sequenceHeader != nullptr && length > 0) {
        // The decoder reads extradata before the first packet: that primes
        // it with the stream's sequence header.
        m_codec->extradata = static_cast<uint8_t*>(av_mallocz(length + AV_INPUT_BUFFER_PADDING_SIZE));
        // The context takes over this buffer and frees it together with itself, so it must come
        // from av_mallocz; the zeroed padding is there because libavcodec's readers may run past
        // the end. It has to be set before avcodec_open2.
        if (m_codec->extradata == nullptr)
            return false;
        std::memcpy(m_codec->extradata, sequenceHeader, length);
        m_codec->extradata_size = static_cast<int>(length);
    }
    InstallFfmpegLog();
    return avcodec_open2(m_codec.get(), codec, nullptr) == 0;
}

void CPicdecDecoder::StartRun()
{
    m_splitter.Reset();
    m_inGop = false;
    m_gopClosed = false;
    m_gopStart = 0;
    m_gopPictures = 0;
    m_gopSpan = 0;
    m_references = 0;
    m_pending.clear();
}

void CPicdecDecoder::Decode(const BYTE* data, DWORD length, LONGLONG timeStamp)
{
    m_splitter.Push(data, length, timeStamp, [this](CMpegCodedPicture&& picture) { OnPicture(std::move(picture)); });
}

// Drains the splitter first, because its last picture is complete only now, and then the codec,
// which still holds back a reference picture for reordering.
void CPicdecDecoder::EndOfStream()
{
    // A destructor does the cleanup so that it also runs when the callback throws out of the
    // draining below. The flush takes the codec out of its draining state; without it, no packet
    // of the next stream would be accepted.
    struct CRunEnd {
        CPicdecDecoder& decoder;
        ~CRunEnd()
        {
            avcodec_flush_buffers(decoder.m_codec.get());
            decoder.StartRun();
        }
    } runEnd { *this };

    m_splitter.Finish([this](CMpegCodedPicture&& picture) { OnPicture(std::move(picture)); });
    // A null packet tells libavcodec that no more input comes, and receiving then yields the
    // frames it held back.
    if (avcodec_send_packet(m_codec.get(), nullptr) == 0)
        DeliverDecoded();
}

// Counts every picture inside a GOP, delivered or not, so that a skipped one leaves a gap in the
// indices and does not shift those after it.
void CPicdecDecoder::OnPicture(CMpegCodedPicture&& picture)
{
    if (picture.hasGopHeader) {
        // Moves on by the larger of the two counts, so a lost picture does not pull later GOPs
        // forward: 11 pictures whose highest temporal reference is 11 give a span of 12, and a GOP
        // starting at 0 is followed by one starting at 12. The sum must be taken before both
        // counts are cleared.
        if (m_inGop)
            m_gopStart += std::max(m_gopPictures, m_gopSpan);
        m_inGop = true;
        m_gopClosed = picture.closedGop;
        m_gopPictures = 0;
        m_gopSpan = 0;
        if (picture.brokenLink)
            m_references = 0; // the B pictures before the next reference lost their forward one
    }

    bool deliver = false;
    const bool reference = picture.codingType == PICDEC_PICTURE_I || picture.codingType == PICDEC_PICTURE_P;
    if (m_inGop) {
        ++m_gopPictures;
        m_gopSpan = std::max<LONG>(m_gopSpan, picture.temporalReference + 1);
        switch (picture.codingType) {
        case PICDEC_PICTURE_I:
            deliver = true;
            break;
        case PICDEC_PICTURE_P:
            deliver = m_references >= 1;
            break;
        case PICDEC_PICTURE_B:
            // Leading B pictures of a closed GOP predict only from what follows.
            deliver = m_references >= 2 || (m_gopClosed && m_references >= 1);
            break;
        default:
            break;
        }
    }

    if (!deliver) {
        // Never decoded, but the headers in front of it still count.
        if (picture.pictureOffset > 0 && (picture.hasSequenceHeader || picture.hasGopHeader))
            Feed(picture.bytes.data(), picture.pictureOffset, AV_NOPTS_VALUE);
        return;
    }

    const int64_t key = m_nextKey++;
    // For a GOP starting at 12, temporal reference 2 gives index 14. The record must be filed
    // before Feed, which may deliver the frame before it returns.
    m_pending[key] = CPendingPicture { m_gopStart + picture.temporalReference, static_cast<BYTE>(picture.codingType),
        picture.timeStamp };
    // Reached just for pictures that passed the test above, so a P picture skipped for want of a
    // reference does not count as one.
    if (reference)
        ++m_references;
    Feed(picture.bytes.data(), picture.bytes.size(), key);
}

// Sends one packet and hands on whatever the codec has ready. The key travels as the packet's pts
// and comes back in the frame's pts.
void CPicdecDecoder::Feed(const BYTE* data, size_t length, int64_t key)
{
    // Pictures a previous callback left undelivered go first, so the
    // decoder always has room for this packet.
    DeliverDecoded();
    if (av_new_packet(m_packet.get(), static_cast<int>(length)) != 0)
        return;
    std::memcpy(m_packet->data, data, length);
    m_packet->pts = key;
    const int sent = avcodec_send_packet(m_codec.get(), m_packet.get());
    av_packet_unref(m_packet.get());
    if (sent != 0) {
        m_pending.erase(key); // a broken picture is skipped
        return;
    }
    DeliverDecoded();
}

// Ends on any non-zero result, so "needs more input", "end of stream" and an error are treated
// alike.
void CPicdecDecoder::DeliverDecoded()
{
    while (avcodec_receive_frame(m_codec.get(), m_frame.get()) == 0) {
        CFrameUnref unref(m_frame.get());
        Deliver(*m_frame);
    }
}

// Finds the frame's record, clears out records that can no longer be matched, and calls the
// callback with planes that point into the frame itself.
void CPicdecDecoder::Deliver(const AVFrame& frame)
{
    const auto found = m_pending.find(frame.pts);
    if (found == m_pending.end())
        return;
    // Copied, because the record is erased before the callback runs; if the callback throws, the
    // picture is already settled and is not offered again.
    const CPendingPicture pending = found->second;
    const bool reference = pending.type != PICDEC_PICTURE_B;
    // B pictures leave the decoder at once, references one reference late:
    // older records of this one's kind will not come (the decoder dropped
    // those pictures).
    for (auto it = m_pending.begin(); it != found;) {
        // With keys 4 (P), 5 (B) and 7 (P) pending, a frame with key 7 removes 4 and keeps 5.
        if ((it->second.type != PICDEC_PICTURE_B) == reference)
            it = m_pending.erase(it);
        else
            ++it;
    }
    m_pending.erase(found);

    const CChromaShape* shape = ShapeOfFormat(frame.format);
    // The picture record has a single chroma pitch, so a frame whose U and V pitches differ cannot
    // be described.
    if (shape == nullptr || frame.linesize[1] != frame.linesize[2] || frame.width <= 0 || frame.height <= 0)
        return;
    PicdecPicture picture;
    picture.user = m_user;
    picture.pictureIndex = pending.index;
    picture.width = frame.width;
    picture.height = frame.height;
    picture.lumaPitch = frame.linesize[0];
    picture.lumaRows = frame.height;
    picture.chromaPitch = frame.linesize[1];
    picture.chromaRows = Shifted(frame.height, shape->shiftY);
    picture.chromaLayout = shape->layout;
    picture.timeStamp = pending.timeStamp;
    picture.pictureType = pending.type;
    const PicdecPlanes planes { frame.data[0], frame.data[1], frame.data[2] };
    m_callback(this, &picture, &planes);
}

// Keeps one scaler between calls and rebuilds it when the shape or size changes. The decoder still
// owns the result; null means that none could be made.
SwsContext* CPicdecDecoder::Converter(const CChromaShape& shape, LONG width, LONG height)
{
    // sws_getCachedContext either returns the context it is given or frees it, so ownership is
    // released first; otherwise the reset below could free it a second time.
    SwsContext* context = sws_getCachedContext(m_converter.release(), width, height, shape.format, width, height,
        AV_PIX_FMT_BGR24, SWS_BICUBIC, nullptr, nullptr, nullptr);
    m_converter.reset(context);
    return context;
}

HPICDEC PicdecOpen(const PicdecOpenParams* params)
{
    if (params == nullptr || params->callback == nullptr || params->sequenceHeaderLength > kMaxSequenceHeaderBytes
        || (params->sequenceHeader == nullptr && params->sequenceHeaderLength != 0))
        return nullptr;
    auto decoder = std::make_unique<CPicdecDecoder>(*params);
    if (!decoder->Start(params->sequenceHeader, params->sequenceHeaderLength))
        return nullptr;
    return decoder.release(); // the caller owns it until PicdecClose
}

// Pictures still held are discarded, not delivered; call PicdecEndOfStream first to get them. A
// null handle does nothing.
void PicdecClose(HPICDEC decoder)
{
    std::unique_ptr<CPicdecDecoder> owned(decoder);
}

LONG PicdecDecode(HPICDEC decoder, const BYTE* data, DWORD length, LONGLONG timeStamp)
{
    if (decoder == nullptr)
        return PICDEC_E_HANDLE;
    // A null pointer is accepted with length 0, as an empty piece.
    if (data == nullptr && length != 0)
        return PICDEC_E_PARAMETER;
    decoder->Decode(data, length, timeStamp);
    return PICDEC_OK;
}

LONG PicdecEndOfStream(HPICDEC decoder)
{
    if (decoder == nullptr)
        return PICDEC_E_HANDLE;
    decoder->EndOfStream();
    return PICDEC_OK;
}

LONG PicdecConvert(HPICDEC decoder, const PicdecConvertParams* params)
{
    if (params == nullptr || params->version != PICDEC_CONVERT_VERSION || params->outputFormat != PICDEC_FORMAT_RGB24)
        return PICDEC_E_PARAMETER;
    const CChromaShape* shape = ShapeOfLayout(params->chromaLayout);
    const LONG width = params->width;
    const LONG height = params->height;
    if (shape == nullptr || width <= 0 || height <= 0 || width > kMaxDimension || height > kMaxDimension)
        return PICDEC_E_PARAMETER;
    if (params->destination == nullptr || params->y == nullptr || params->u == nullptr || params->v == nullptr)
        return PICDEC_E_PARAMETER;
    // For 4:2:0 and a width of 16, the least pitches are 48, 16 and 8. Negative pitches fail here
    // too, so bottom-up rows are refused.
    if (params->destinationPitch < 3 * width || params->lumaPitch < width
        || params->chromaPitch < Shifted(width, shape->shiftX))
        return PICDEC_E_PARAMETER;

    // Holds a scaler for this one call when there is no decoder to keep it; with a decoder it
    // stays empty.
    CSwsContextPtr local;
    SwsContext* context = nullptr;
    if (decoder != nullptr) {
        context = decoder->Converter(*shape, width, height);
    } else {
        local.reset(sws_getContext(width, height, shape->format, width, height, AV_PIX_FMT_BGR24, SWS_BICUBIC, nullptr,
            nullptr, nullptr));
        context = local.get();
    }
    if (context == nullptr)
        return PICDEC_E_CONVERT;
    const uint8_t* const source[4] = { params->y, params->u, params->v, nullptr };
    const int sourcePitch[4] = { params->lumaPitch, params->chromaPitch, params->chromaPitch, 0 };
    uint8_t* const target[4] = { params->destination, nullptr, nullptr, nullptr };
    const int targetPitch[4] = { params->destinationPitch, 0, 0, 0 };
    // sws_scale returns the number of rows written, so anything but the full height is a failure.
    return sws_scale(context, source, sourcePitch, 0, height, target, targetPitch) == height ? PICDEC_OK
                                                                                              : PICDEC_E_CONVERT;
}

HMODULE RegisterPicdecModule()
{
    // A generic lambda, because each entry has a different function type.
    const auto entry = [](WORD ordinal, auto function) {
        return CModuleExport { nullptr, ordinal, EntryAddress(function) };
    };
    return RegisterModule(CModuleDefinition { u"Picdec.dll", GetProgramFolder(),
        {
            entry(PICDEC_ORDINAL_OPEN, &PicdecOpen),
            entry(PICDEC_ORDINAL_CLOSE, &PicdecClose),
            entry(PICDEC_ORDINAL_DECODE, &PicdecDecode),
            entry(PICDEC_ORDINAL_END_OF_STREAM, &PicdecEndOfStream),
            entry(PICDEC_ORDINAL_CONVERT, &PicdecConvert),
        } });
}
