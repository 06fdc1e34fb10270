#include "makerlibs/stalwick/Stalwick.h"

#include "makerlibs/ffmpeg/FfmpegLog.h"

#include "makerlibs/ffmpeg/FfmpegMedia.h"

#include "platform/base/TextConv.h"
#include "platform/kernel/InstallLayout.h"
#include "platform/kernel/Modules.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
}

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

constexpr DWORD kDefaultFrameSize = 1152;
// A block must fit the DWORD length with room to spare; no caller asks for
// more than a few thousand frames.
constexpr DWORD kMaxFrameSize = 1 << 20;
constexpr int kBytesPerSample = 2;





} // namespace

// Decodes one file's audio on a thread of its own. The thread holds a
// reference of its own, so that DeInit called from inside the callback
// (on this very thread) can let go without pulling the reader from under it.
class CStalwickReader : public std::enable_shared_from_this<CStalwickReader> {
public:
    CStalwickReader(StalwickSampleCallback callback, void* context, DWORD frameSize)
        : m_callback(callback)
        , m_context(context)
        , m_frameSize(frameSize)
    {
    }
    ~CStalwickReader();
    CStalwickReader(const CStalwickReader&) = delete;
    CStalwickReader& operator=(const CStalwickReader&) = delete;

    bool Open(const std::string& url);
    void Start();
    // Asks the thread to stop and waits for it, unless it is the caller:
    // then it ends by itself once the callback returns.
    void Finish();

    int Channels() const { return m_channels; }
    int SampleRate() const { return m_sampleRate; }

private:
    void Run();
    void ReadAll();
    bool DrainDecoder();
    bool Convert(const AVFrame* frame);
    bool Configure(const AVFrame& frame);
    bool FlushConverter();
    bool DeliverFullBlocks();
    void Deliver(const BYTE* samples, DWORD length);
    bool Stopping() const { return m_stop.load(std::memory_order_relaxed); }

    StalwickSampleCallback m_callback { nullptr };
    void* m_context { nullptr };
    DWORD m_frameSize { kDefaultFrameSize };

    CFormatContextPtr m_format;
    CCodecContextPtr m_codec;
    CSwrContextPtr m_converter;
    CFramePtr m_frame;
    CPacketPtr m_packet;
    int m_streamIndex { -1 };
    int m_channels { 0 };
    int m_sampleRate { 0 };

    // What m_converter was set up for; a stream may change its shape midway.
    int m_inputFormat { -1 };
    int m_inputRate { 0 };
    CChannelLayoutOwner m_inputLayout;

    std::vector<BYTE> m_pending; // converted samples not yet handed out
    size_t m_pendingStart { 0 };

    std::atomic<bool> m_stop { false };
    std::thread m_thread;
};

CStalwickReader::~CStalwickReader() { Finish(); }

void CStalwickReader::Finish()
{
    m_stop.store(true, std::memory_order_relaxed);
    if (!m_thread.joinable())
        return;
    if (m_thread.get_id() == std::this_thread::get_id())
        m_thread.detach();
    else
        m_thread.join();
}

bool CStalwickReader::Open(const std::string& url)
{
    InstallFfmpegLog();
    m_format.reset(avformat_alloc_context());
    if (!m_format)
        return false;
    // Lets a DeInit cut a slow read short.
    m_format->interrupt_callback.callback = [](void* opaque) -> int {
        return static_cast<const CStalwickReader*>(opaque)->Stopping() ? 1 : 0;
    };
    m_format->interrupt_callback.opaque = this;

    // Only local files, for nested opens too: no URL the file names is followed.
    CDictionaryOwner options;
    av_dict_set(&options.dictionary, "protocol_whitelist", "file", 0);
    AVFormatContext* format = m_format.release(); // the call frees it when it fails
    if (avformat_open_input(&format, url.c_str(), nullptr, &options.dictionary) < 0)
        return false;
    m_format.reset(format);
    if (avformat_find_stream_info(m_format.get(), nullptr) < 0)
        return false;

    const AVCodec* decoder = nullptr;
    m_streamIndex = av_find_best_stream(m_format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (m_streamIndex < 0 || decoder == nullptr)
        return false;
    for (unsigned i = 0; i < m_format->nb_streams; ++i) {
        if (static_cast<int>(i) != m_streamIndex)
            m_format->streams[i]->discard = AVDISCARD_ALL;
    }

    const AVStream* stream = m_format->streams[m_streamIndex];
    m_codec.reset(avcodec_alloc_context3(decoder));
    m_frame.reset(av_frame_alloc());
    m_packet.reset(av_packet_alloc());
    if (!m_codec || !m_frame || !m_packet)
        return false;
    if (avcodec_parameters_to_context(m_codec.get(), stream->codecpar) < 0)
        return false;
    m_codec->pkt_timebase = stream->time_base;
    if (avcodec_open2(m_codec.get(), decoder, nullptr) < 0)
        return false;

    m_channels = m_codec->ch_layout.nb_channels;
    m_sampleRate = m_codec->sample_rate;
    return m_channels > 0 && m_sampleRate > 0;
}

void CStalwickReader::Start()
{
    m_thread = std::thread([self = shared_from_this()] { self->Run(); });
}

void CStalwickReader::Run()
{
    // An exception leaving a thread ends the process; a failing callback or
    // a failed allocation ends only this stream, without its end block.
    try {
        ReadAll();
    } catch (...) {
    }
    // The file and decoder go now rather than with the last reference.
    m_converter.reset();
    m_codec.reset();
    m_format.reset();
}

void CStalwickReader::ReadAll()
{
    while (!Stopping()) {
        const int read = av_read_frame(m_format.get(), m_packet.get());
        if (read < 0)
            break; // the end of the file, or a read error: what came so far is the stream
        const CPacketUnref unref { m_packet.get() };
        if (m_packet->stream_index != m_streamIndex)
            continue;
        // A damaged packet is skipped, as players do; the decoder carries on.
        if (avcodec_send_packet(m_codec.get(), m_packet.get()) < 0)
            continue;
        if (!DrainDecoder())
            return;
    }
    if (Stopping())
        return;
    avcodec_send_packet(m_codec.get(), nullptr);
    if (!DrainDecoder() || !FlushConverter())
        return;
    if (m_pending.size() > m_pendingStart)
        Deliver(m_pending.data() + m_pendingStart, static_cast<DWORD>(m_pending.size() - m_pendingStart));
    if (Stopping())
        return;
    m_callback(m_context, nullptr);
}

// False once the reader is asked to stop.
bool CStalwickReader::DrainDecoder()
{
    while (!Stopping()) {
        if (avcodec_receive_frame(m_codec.get(), m_frame.get()) < 0)
            return true; // wants more input, or has given all
        const CFrameUnref unref { m_frame.get() };
        if (!Convert(m_frame.get()))
            continue; // a frame the converter cannot take is dropped
        if (!DeliverFullBlocks())
            return false;
    }
    return false;
}

bool CStalwickReader::Configure(const AVFrame& frame)
{
    if (m_converter && frame.format == m_inputFormat && frame.sample_rate == m_inputRate
        && av_channel_layout_compare(&frame.ch_layout, &m_inputLayout.layout) == 0)
        return true;
    if (m_converter && !FlushConverter())
        return false;
    m_converter.reset();

    m_converter = MakeResampler(frame, m_channels, m_channels, AV_SAMPLE_FMT_S16, m_sampleRate);
    if (!m_converter)
        return false;
    m_inputFormat = frame.format;
    m_inputRate = frame.sample_rate;
    av_channel_layout_uninit(&m_inputLayout.layout);
    return av_channel_layout_copy(&m_inputLayout.layout, &frame.ch_layout) >= 0;
}

// Appends the frame's samples, converted, to the pending ones; a null frame
// drains what the converter still holds.
bool CStalwickReader::Convert(const AVFrame* frame)
{
    if (frame != nullptr && !Configure(*frame))
        return false;
    if (!m_converter)
        return true;
    const int inputSamples = frame != nullptr ? frame->nb_samples : 0;
    const int room = swr_get_out_samples(m_converter.get(), inputSamples);
    if (room <= 0)
        return true;
    if (m_pendingStart > 0) {
        m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(m_pendingStart));
        m_pendingStart = 0;
    }
    const size_t frameBytes = static_cast<size_t>(m_channels) * kBytesPerSample;
    const size_t kept = m_pending.size();
    m_pending.resize(kept + static_cast<size_t>(room) * frameBytes);
    uint8_t* out = m_pending.data() + kept;
    const int produced = swr_convert(m_converter.get(), &out, room,
        frame != nullptr ? const_cast<const uint8_t**>(frame->extended_data) : nullptr, inputSamples);
    m_pending.resize(kept + static_cast<size_t>(produced > 0 ? produced : 0) * frameBytes);
    return produced >= 0;
}

bool CStalwickReader::FlushConverter()
{
    Convert(nullptr);
    return DeliverFullBlocks();
}

// False once the reader is asked to stop.
bool CStalwickReader::DeliverFullBlocks()
{
    const size_t blockBytes = static_cast<size_t>(m_frameSize) * m_channels * kBytesPerSample;
    while (m_pending.size() - m_pendingStart >= blockBytes) {
        if (Stopping())
            return false;
        Deliver(m_pending.data() + m_pendingStart, static_cast<DWORD>(blockBytes));
        m_pendingStart += blockBytes;
    }
    return !Stopping();
}

void CStalwickReader::Deliver(const BYTE* samples, DWORD length)
{
    if (Stopping())
        return;
    const StalwickSampleBlock block { samples, length };
    m_callback(m_context, &block);
}

namespace {

// The live readers, so that DeInit knows a handle it gave out from any
// other pointer.
struct CReaderTable {
    std::mutex lock;
    std::map<HANDLE, std::shared_ptr<CStalwickReader>> readers;
};

CReaderTable& Readers()
{
    static CReaderTable table;
    return table;
}

} // namespace

HANDLE Stalwick_Init(StalwickStartRecord* record)
{
    if (record == nullptr || record->path == nullptr || record->callback == nullptr)
        return nullptr;
    const DWORD frameSize = record->frameSize == 0 ? kDefaultFrameSize : record->frameSize;
    if (frameSize > kMaxFrameSize)
        return nullptr;
    const std::string url = LocalFilePath(record->path);
    if (url.empty())
        return nullptr;
    try {
        auto reader = std::make_shared<CStalwickReader>(record->callback, record->context, frameSize);
        if (!reader->Open(url))
            return nullptr;
        record->bitsPerSample = 16;
        record->channels = static_cast<ULONGLONG>(reader->Channels());
        record->sampleRate = static_cast<DWORD>(reader->SampleRate());

        const HANDLE handle = reader.get();
        CReaderTable& table = Readers();
        {
            const std::lock_guard<std::mutex> guard(table.lock);
            table.readers.emplace(handle, reader);
        }
        try {
            reader->Start();
        } catch (...) {
            const std::lock_guard<std::mutex> guard(table.lock);
            table.readers.erase(handle);
            return nullptr;
        }
        return handle;
    } catch (const std::exception&) {
        return nullptr;
    }
}

// A stream cut short here ends without its end block: the caller asked for
// the end itself and needs no word of it.
void Stalwick_DeInit(HANDLE reader)
{
    std::shared_ptr<CStalwickReader> found;
    {
        CReaderTable& table = Readers();
        const std::lock_guard<std::mutex> guard(table.lock);
        const auto it = table.readers.find(reader);
        if (it == table.readers.end())
            return;
        found = std::move(it->second);
        table.readers.erase(it);
    }
    found->Finish();
}

DWORD Stalwick_GetLastError() { return 0; }
DWORD Stalwick_GetResultData(HANDLE, void*, DWORD) { return 0; }
DWORD Stalwick_SetBlockTime(HANDLE, DWORD) { return 0; }
DWORD Stalwick_Reset(HANDLE) { return 0; }
DWORD Stalwick_SendStream(HANDLE, const void*, DWORD) { return 0; }
DWORD Stalwick_ReceiveStream(HANDLE, void*, DWORD) { return 0; }

HMODULE RegisterStalwickModule()
{
    const auto entry = [](const char* name, auto function) {
        return CModuleExport { name, 0, EntryAddress(function) };
    };
    return RegisterModule(CModuleDefinition { u"Stalwick.dll", GetProgramFolder(),
        {
            entry("Stalwick_Init", &Stalwick_Init),
            entry("Stalwick_DeInit", &Stalwick_DeInit),
            entry("Stalwick_GetLastError", &Stalwick_GetLastError),
            entry("Stalwick_GetResultData", &Stalwick_GetResultData),
            entry("Stalwick_SetBlockTime", &Stalwick_SetBlockTime),
            entry("Stalwick_Reset", &Stalwick_Reset),
            entry("Stalwick_SendStream", &Stalwick_SendStream),
            entry("Stalwick_ReceiveStream", &Stalwick_ReceiveStream),
        } });
}
