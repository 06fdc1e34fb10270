/*
 * Cuts a stream of audio bytes into units and decodes MPEG audio units into 16-bit samples. Feed
 * collects bytes and queues each complete unit, and Take hands them out in order; Finish belongs
 * after the last Feed, to release a short LPCM rest. The framer adopts the sampling rate of each
 * header it reads, and for MPEG the channel count too, so both can change while feeding. The
 * decoder works on one unit at a time but keeps its FFmpeg context between calls.
 */
#include "makerlibs/calvex/CAudioFrames.h"

#include "makerlibs/ffmpeg/FfmpegOwners.h"
#include "makerlibs/flowkit/MpegAudioHeaders.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

#include <algorithm>
#include <cmath>

// A zero is replaced by 48000 Hz, two channels or 16 bits, so a missing value does not make the
// LPCM group size zero.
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
    // Fewer bytes than a header takes (eight for AC-3): wait for more.
    if (left < (m_coding == CAudioCoding::Ac3 ? 8u : 5u))
        return -1;
    if (m_coding == CAudioCoding::Lpcm) {
        // At 48000 Hz a block is 80 samples, or 320 bytes in 16-bit stereo. The division rounds
        // down, so 44100 Hz gives 73, and the minimum of one keeps a very low rate from yielding
        // empty blocks.
        samples = std::max<DWORD>(1, m_rate / 600);
        return static_cast<long>(samples * GroupBytes());
    }
    MpegAudioInfo info;
    CAudioFrame frame;
    if (m_coding == CAudioCoding::Mpeg) {
        if (!ParseMpegAudioHeader(p, left, info, frame))
            return 0;
        m_channels = static_cast<DWORD>(info.channels);
    } else if (!ParseAc3Header(p, left, info, frame)) {
        return 0;
    }
    m_rate = static_cast<DWORD>(frame.samplingRate);
    samples = static_cast<DWORD>(frame.samples);
    return static_cast<long>(frame.length);
}

void CAudioFramer::Compact()
{
    // Erases only once more than half the buffer is used up, so each erase moves fewer bytes than
    // were consumed. With 1000 bytes held, a start of 500 stays and 501 erases.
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
        // The frame is still incomplete. The start stays on its header, which is read again at the
        // next Feed.
        if (m_buffer.size() - m_start < static_cast<size_t>(length))
            break;
        CAudioUnit unit;
        unit.bytes.assign(m_buffer.begin() + static_cast<std::ptrdiff_t>(m_start),
            m_buffer.begin() + static_cast<std::ptrdiff_t>(m_start + length));
        unit.samples = samples;
        m_readyBytes += unit.bytes.size();
        m_ready.push_back(std::move(unit));
        m_start += static_cast<size_t>(length);
    }
}

void CAudioFramer::Finish()
{
    if (m_coding == CAudioCoding::Lpcm) {
        const DWORD group = GroupBytes();
        // Rounds down to whole groups: 11 bytes in groups of 4 give 8 bytes and 2 samples. The odd
        // bytes are dropped, as is an unfinished MPEG or AC-3 frame.
        const size_t left = (m_buffer.size() - m_start) / group * group;
        if (left > 0) {
            CAudioUnit unit;
            unit.bytes.assign(m_buffer.begin() + static_cast<std::ptrdiff_t>(m_start),
                m_buffer.begin() + static_cast<std::ptrdiff_t>(m_start + left));
            unit.samples = static_cast<DWORD>(left / group);
            m_readyBytes += unit.bytes.size();
            m_ready.push_back(std::move(unit));
        }
    }
    m_buffer.clear();
    m_start = 0;
}

bool CAudioFramer::Take(CAudioUnit& unit)
{
    if (m_ready.empty())
        return false;
    unit = std::move(m_ready.front());
    m_ready.pop_front();
    // The size is read from the unit after the move, since the queue's entry no longer holds the
    // bytes.
    m_readyBytes -= unit.bytes.size();
    return true;
}

// Either allocation can fail and leave a null, which Decode checks before use. The layer means
// something only while a context is open.
struct CMpegToLpcm::CState {
    CCodecContextPtr context;
    CPacketPtr packet { av_packet_alloc() };
    CFramePtr frame { av_frame_alloc() };
    int layer { 0 };
};

CMpegToLpcm::CMpegToLpcm() : m_state(std::make_unique<CState>()) {}

// Defined here because the unique_ptr needs the complete CState to delete it.
CMpegToLpcm::~CMpegToLpcm() = default;

namespace {

// Takes bits 8 to 15 and does no limiting; SampleAt already returns values within 16 bits. For -2
// the two bytes are FF and FE.
BYTE ClampedHigh(int value) { return static_cast<BYTE>((value >> 8) & 0xFF); }

// Interleaved formats keep all channels in the first plane, planar ones have a plane for each
// channel. A format not listed gives silence.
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

// Appends to pcm without clearing it, and may return true with nothing added.
bool CMpegToLpcm::Decode(const CAudioUnit& input, std::vector<BYTE>& pcm)
{
    MpegAudioInfo info;
    CAudioFrame header;
    if (m_state->packet == nullptr || m_state->frame == nullptr
        || !ParseMpegAudioHeader(input.bytes.data(), input.bytes.size(), info, header))
        return false;
    const int layer = static_cast<int>(info.layer);
    // The context is kept across frames because Layer III frames can draw on data from earlier
    // ones. A change of layer needs another decoder.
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
    // The bytes are copied into a packet FFmpeg allocates, as its decoders expect padding after
    // the data.
    if (av_new_packet(packet, static_cast<int>(input.bytes.size())) < 0)
        return false;
    const CPacketUnref packetScope(packet);
    std::copy(input.bytes.begin(), input.bytes.end(), packet->data);
    if (avcodec_send_packet(m_state->context.get(), packet) < 0)
        return true; // a damaged frame: its samples are missing, the stream goes on
    // One packet can give no frame or several, so frames are drawn until the decoder has none
    // left.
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
