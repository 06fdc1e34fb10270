#include "makerlibs/calvex/CAudioFrames.h"

#include "makerlibs/ffmpeg/FfmpegOwners.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

#include <algorithm>
#include <cmath>

namespace {

constexpr WORD kMpegBitrates[2][3][16] = {
    { // MPEG-1: layers I, II, III
        { 0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0 },
        { 0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0 },
        { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0 } },
    { // MPEG-2 and 2.5
        { 0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0 },
        { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0 },
        { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0 } },
};
constexpr DWORD kMpegRates[3] = { 44100, 48000, 32000 };

// AC-3 frame sizes in 16-bit words by frame-size code, for 48, 44.1 and 32 kHz.
constexpr WORD kAc3Words[3][38] = {
    { 64, 64, 80, 80, 96, 96, 112, 112, 128, 128, 160, 160, 192, 192, 224, 224, 256, 256, 320, 320, 384, 384,
        448, 448, 512, 512, 640, 640, 768, 768, 896, 896, 1024, 1024, 1152, 1152, 1280, 1280 },
    { 69, 70, 87, 88, 104, 105, 121, 122, 139, 140, 174, 175, 208, 209, 243, 244, 278, 279, 348, 349, 417, 418,
        487, 488, 557, 558, 696, 697, 835, 836, 975, 976, 1114, 1115, 1253, 1254, 1393, 1394 },
    { 96, 96, 120, 120, 144, 144, 168, 168, 192, 192, 240, 240, 288, 288, 336, 336, 384, 384, 480, 480, 576, 576,
        672, 672, 768, 768, 960, 960, 1152, 1152, 1344, 1344, 1536, 1536, 1728, 1728, 1920, 1920 },
};
constexpr DWORD kAc3Rates[3] = { 48000, 44100, 32000 };

} // namespace

CAudioFramer::CAudioFramer(CAudioCoding coding, DWORD samplingRate, DWORD channels, DWORD bitsPerSample)
    : m_coding(coding)
    , m_rate(samplingRate != 0 ? samplingRate : 48000)
    , m_channels(channels != 0 ? channels : 2)
    , m_bits(bitsPerSample != 0 ? bitsPerSample : 16)
{
}

long CAudioFramer::FrameLength(size_t at, DWORD& samples)
{
    const size_t left = m_buffer.size() - at;
    const BYTE* p = m_buffer.data() + at;
    if (left < 5)
        return -1;
    if (m_coding == CAudioCoding::Mpeg) {
        if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0)
            return 0;
        const int version = (p[1] >> 3) & 3; // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
        const int layer = 4 - ((p[1] >> 1) & 3);
        const int bitrateIndex = p[2] >> 4;
        const int rateIndex = (p[2] >> 2) & 3;
        if (version == 1 || layer == 4 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
            return 0;
        const bool lsf = version != 3;
        const DWORD rate = kMpegRates[rateIndex] >> (version == 3 ? 0 : (version == 2 ? 1 : 2));
        const DWORD bitrate = kMpegBitrates[lsf ? 1 : 0][layer - 1][bitrateIndex] * 1000u;
        const DWORD padding = (p[2] >> 1) & 1;
        m_rate = rate;
        m_channels = ((p[3] >> 6) == 3) ? 1 : 2;
        if (layer == 1) {
            samples = 384;
            return static_cast<long>((12 * bitrate / rate + padding) * 4);
        }
        samples = (layer == 3 && lsf) ? 576 : 1152;
        return static_cast<long>(((layer == 3 && lsf) ? 72 : 144) * bitrate / rate + padding);
    }
    if (m_coding == CAudioCoding::Ac3) {
        if (p[0] != 0x0B || p[1] != 0x77)
            return 0;
        const int rateCode = p[4] >> 6;
        const int sizeCode = p[4] & 0x3F;
        if (rateCode == 3 || sizeCode >= 38)
            return 0;
        m_rate = kAc3Rates[rateCode];
        samples = 1536;
        return kAc3Words[rateCode][sizeCode] * 2;
    }
    const DWORD group = GroupBytes();
    const DWORD perFrame = std::max<DWORD>(1, m_rate / 600);
    samples = perFrame;
    return static_cast<long>(perFrame * group);
}

void CAudioFramer::Compact()
{
    if (m_start > 0 && m_start * 2 > m_buffer.size()) {
        m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(m_start));
        m_start = 0;
    }
}

void CAudioFramer::Feed(const BYTE* data, size_t size)
{
    Compact();
    m_buffer.insert(m_buffer.end(), data, data + size);
    for (;;) {
        DWORD samples = 0;
        const long length = FrameLength(m_start, samples);
        if (length < 0)
            break;
        if (length == 0) {
            ++m_start; // not a header: look for the next sync
            continue;
        }
        if (m_buffer.size() - m_start < static_cast<size_t>(length))
            break;
        CAudioFrame frame;
        frame.bytes.assign(m_buffer.begin() + static_cast<std::ptrdiff_t>(m_start),
            m_buffer.begin() + static_cast<std::ptrdiff_t>(m_start + length));
        frame.samples = samples;
        m_ready.push_back(std::move(frame));
        m_start += static_cast<size_t>(length);
    }
}

void CAudioFramer::Finish()
{
    if (m_coding == CAudioCoding::Lpcm) {
        const DWORD group = GroupBytes();
        const size_t left = (m_buffer.size() - m_start) / group * group;
        if (left > 0) {
            CAudioFrame frame;
            frame.bytes.assign(m_buffer.begin() + static_cast<std::ptrdiff_t>(m_start),
                m_buffer.begin() + static_cast<std::ptrdiff_t>(m_start + left));
            frame.samples = static_cast<DWORD>(left / group);
            m_ready.push_back(std::move(frame));
        }
    }
    m_buffer.clear();
    m_start = 0;
}

bool CAudioFramer::Take(CAudioFrame& frame)
{
    if (m_ready.empty())
        return false;
    frame = std::move(m_ready.front());
    m_ready.pop_front();
    return true;
}

struct CMpegToLpcm::CState {
    CCodecContextPtr context;
    CPacketPtr packet { av_packet_alloc() };
    CFramePtr frame { av_frame_alloc() };
    int layer { 0 };
};

CMpegToLpcm::CMpegToLpcm() : m_state(std::make_unique<CState>()) {}

CMpegToLpcm::~CMpegToLpcm() = default;

namespace {

BYTE ClampedHigh(int value) { return static_cast<BYTE>((value >> 8) & 0xFF); }

int SampleAt(const AVFrame* frame, int channel, int index)
{
    const auto format = static_cast<AVSampleFormat>(frame->format);
    const int channels = frame->ch_layout.nb_channels;
    switch (format) {
    case AV_SAMPLE_FMT_S16:
        return reinterpret_cast<const int16_t*>(frame->data[0])[index * channels + channel];
    case AV_SAMPLE_FMT_S16P:
        return reinterpret_cast<const int16_t*>(frame->data[channel])[index];
    case AV_SAMPLE_FMT_FLT:
    case AV_SAMPLE_FMT_FLTP: {
        const float value = format == AV_SAMPLE_FMT_FLT
            ? reinterpret_cast<const float*>(frame->data[0])[index * channels + channel]
            : reinterpret_cast<const float*>(frame->data[channel])[index];
        return static_cast<int>(std::lround(std::clamp(value, -1.0f, 1.0f) * 32767.0f));
    }
    default:
        return 0;
    }
}

} // namespace

bool CMpegToLpcm::Decode(const CAudioFrame& input, std::vector<BYTE>& pcm)
{
    if (input.bytes.size() < 4 || m_state->packet == nullptr || m_state->frame == nullptr)
        return false;
    const int layer = 4 - ((input.bytes[1] >> 1) & 3);
    if (m_state->context == nullptr || layer != m_state->layer) {
        const AVCodecID id = layer == 1 ? AV_CODEC_ID_MP1 : (layer == 2 ? AV_CODEC_ID_MP2 : AV_CODEC_ID_MP3);
        const AVCodec* codec = avcodec_find_decoder(id);
        if (codec == nullptr)
            return false;
        m_state->context.reset(avcodec_alloc_context3(codec));
        if (m_state->context == nullptr || avcodec_open2(m_state->context.get(), codec, nullptr) < 0) {
            m_state->context.reset();
            return false;
        }
        m_state->layer = layer;
    }
    AVPacket* packet = m_state->packet.get();
    if (av_new_packet(packet, static_cast<int>(input.bytes.size())) < 0)
        return false;
    const CPacketUnref packetScope(packet);
    std::copy(input.bytes.begin(), input.bytes.end(), packet->data);
    if (avcodec_send_packet(m_state->context.get(), packet) < 0)
        return true; // a damaged frame: its samples are missing, the stream goes on
    for (;;) {
        AVFrame* frame = m_state->frame.get();
        if (avcodec_receive_frame(m_state->context.get(), frame) < 0)
            break;
        const CFrameUnref frameScope(frame);
        m_rate = static_cast<DWORD>(frame->sample_rate);
        m_channels = static_cast<DWORD>(frame->ch_layout.nb_channels);
        for (int i = 0; i < frame->nb_samples; ++i) {
            for (int c = 0; c < frame->ch_layout.nb_channels; ++c) {
                const int value = SampleAt(frame, c, i);
                pcm.push_back(ClampedHigh(value));
                pcm.push_back(static_cast<BYTE>(value & 0xFF));
            }
        }
    }
    return true;
}
