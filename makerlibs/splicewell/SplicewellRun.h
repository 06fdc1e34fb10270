#pragma once
// One StartConvert: the edit run with its settings, GOPs and steps. Its
// members live in SplicewellRun.cpp (the run and its segments),
// SplicewellCopy.cpp (GOPs copied as coded), SplicewellEncode.cpp
// (pictures decoded and encoded again) and SplicewellAudio.cpp.

#include "makerlibs/ffmpeg/FfmpegScaler.h"
#include "makerlibs/splicewell/SplicewellInput.h"
#include "makerlibs/splicewell/SplicewellSession.h"

extern "C" {
#include <libavutil/audio_fifo.h>
#include <libavutil/mathematics.h>
#include <libswresample/swresample.h>
}

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <vector>

namespace splicewell {


constexpr LONGLONG kNoTimeStamp = 0x7FFFFFFFFFFFFFFFLL;
constexpr AVRational kTicks { 1, 90000 };
constexpr BYTE kVideoStreamId = 0xE0;
constexpr BYTE kMpegAudioStreamId = 0xC0;
constexpr BYTE kPrivateStreamId = 0xBD;
constexpr BYTE kAc3SubStream = 0x80;
constexpr BYTE kLpcmSubStream = 0xA0;
// 10 ms of LPCM per unit keeps a unit well inside one pack.
constexpr int kLpcmUnitSamples = 480;
constexpr int kProgressEveryFrames = 12;
constexpr const char* kEncoderDescription = "Splicewell MPEG software encoder";
constexpr uint8_t kSequenceEnd[] = { 0, 0, 1, 0xB7 }; // the video's sequence end code

struct CAudioFifoFree {
    void operator()(AVAudioFifo* fifo) const { av_audio_fifo_free(fifo); }
};

using CAudioFifoPtr = std::unique_ptr<AVAudioFifo, CAudioFifoFree>;

// Ends a run with the code GetLastError reports.
struct CRunFailure {
    LONG code;
};

[[noreturn]] inline void Fail(LONG code) { throw CRunFailure { code }; }

// The settings one run encodes with, from the records or, where they are
// silent, from the first movie.
struct CVideoSettings {
    int width { 0 };
    int height { 0 };
    AVRational rate { 30000, 1001 };
    bool mpeg2 { true };
    int64_t bitrate { 0 };
    int64_t maxBitrate { 0 };
    int vbvBits { 0 };
    bool vbvControl { true };
    int gopFrames { 15 };
    int bFrames { 2 };
    LONG aspectCode { 2 };
};

struct CAudioSettings {
    LONG format { AUDIO_NONE };
    int rate { 48000 };
    int channels { 2 };
    int64_t bitrate { 0 };
    bool copy { false }; // the movies' coded frames go out as they are
};

// What the start codes of one coded picture's packet tell.
struct CPictureInfo {
    bool picture { false };
    int temporalReference { 0 };
    int type { 0 }; // 1 I, 2 P, 3 B
    bool sequence { false };
    bool gop { false };
    bool closed { false };
    bool brokenLink { false };
    size_t pictureAt { 0 };
    size_t gopAt { 0 };
    size_t sequenceAt { 0 };
};

CPictureInfo ReadPictureInfo(const uint8_t* data, size_t length);

// One coded picture of a movie, in stream order.
struct CCodedPicture {
    CPacketPtr packet;
    CPictureInfo info;
};

// A GOP of a movie as read: its pictures and the display numbers they cover.
struct CGop {
    int64_t index { -1 };
    int64_t first { 0 };  // display number of its first picture
    int64_t length { 0 }; // pictures in display order
    int64_t leading { 0 }; // B pictures shown before its I picture
    bool selfContained { false };
    std::vector<CCodedPicture> pictures; // packets only while copying
    std::vector<uint8_t> sequenceHeader;
};

// A step of a segment's video, done in order: pictures [from, to) encoded
// from their decoded frames, or a GOP's coded pictures copied.
struct CVideoStep {
    bool encode { true };
    int64_t from { 0 };     // copy: also the display number of temporal reference 0
    int64_t to { 0 };
    bool newRun { false };  // the encoder starts a new closed GOP here
    bool started { false };
    int64_t leading { 0 };  // copy: B pictures before the I picture, left out
    std::vector<uint8_t> sequenceHeader; // copy: the one that applies to the GOP
    std::vector<CCodedPicture> pictures;
};

// One StartConvert: each kept segment is either copied in whole GOPs,
// with the pictures around its cuts encoded again, or encoded in full;
// everything goes onto one running video and one running audio stream.
class CEditRun {
public:
    explicit CEditRun(CSplicewellSession& session)
        : m_session(session)
        , m_params(session.params)
    {
    }
    CEditRun(const CEditRun&) = delete;
    CEditRun& operator=(const CEditRun&) = delete;

    void Run();

private:
    CInput Configure(const SplicewellSource& first, const std::string& firstPath);
    CInput OpenSource(const std::string& path) const;
    bool CanCopy(const CInput& input, int videoIndex) const;
    void RunSegment(const SplicewellSource& source, CInput input, const SplicewellSegment& segment, bool copy);

    // Video of the current segment.
    void TakeVideoPacket(AVPacket& packet);
    void EndGop();
    bool DecideGop(CGop& gop);
    void AddEncode(int64_t from, int64_t to);
    void FeedGop(const CGop& gop, const std::vector<CPacketPtr>& packets);
    void SendToDecoder(const AVPacket& packet);
    void ReceiveDecoded();
    void EndDecoderRun();
    void TakeDecodedFrame(const AVFrame& frame);
    void KeepFrame(int64_t display, const AVFrame& frame);
    bool WantsFrame(int64_t display) const;
    void Pump();
    void CopyPictures(CVideoStep& step);
    void EndVideo();

    void OpenVideoEncoder();
    void FinishEncoder();
    void EncodePicture(const AVFrame& picture, int64_t output);
    void DrainVideo();
    void EmitVideo(const uint8_t* data, size_t length, int64_t display);
    void ReleaseHeldVideo(bool last);

    void OpenAudioEncoder();
    void AllocAudioFrame(AVFrame& frame, int samples) const;
    void ProcessAudio(const AVFrame& decoded, double originSeconds);
    void CopyAudio(const AVPacket& packet, double originSeconds);
    void ApplyLevel(AVFrame& frame, int count) const;
    void PlaceAudio(const AVFrame& converted, int64_t start, int count);
    void WriteFifo(uint8_t* const* planes, int offset, int count);
    void WriteSilence(int64_t count);
    void DrainFifo(bool final);
    void EncodeAudioFrame(const AVFrame* frame);

    void Emit(BYTE streamId, BYTE subStreamId, LONGLONG pts, LONGLONG dts, const BYTE* data, int length);
    void Progress();
    void CheckStop() const
    {
        if (m_session.stop.load())
            Fail(SPLICEWELL_E_CANCELLED);
    }
    LONGLONG FrameTicks(int64_t frames) const { return av_rescale_q(frames, av_inv_q(m_video.rate), kTicks); }

    CSplicewellSession& m_session;
    const SplicewellInitParams& m_params;
    CVideoSettings m_video;
    CAudioSettings m_audio;
    LONGLONG m_lead { 0 }; // 90 kHz: one frame, so the first decode time is 0

    // The output's running counts.
    int64_t m_outputFrames { 0 }; // pictures of the segments before this one
    int64_t m_decodeIndex { 0 };  // video units handed out
    std::vector<BYTE> m_held;     // the last video unit, kept back for the sequence end code
    LONGLONG m_heldPts { 0 };
    LONGLONG m_heldDts { 0 };
    bool m_holding { false };

    CCodecContextPtr m_videoEncoder; // while a run of encoded pictures is open
    CFramePtr m_picture;
    CPacketPtr m_packet;
    CSwsContextPtr m_scaler;

    // The segment being read.
    const SplicewellSegment* m_segment { nullptr };
    bool m_copySegment { false };
    std::vector<int64_t> m_chapters;      // frame numbers inside the segment
    CCodecContextPtr m_videoDecoder;
    CFramePtr m_decoded;
    // Pictures go to the decoder tagged with their frame numbers (the
    // program's: display order from the first GOP header, leading B
    // pictures of an open first GOP included), so a picture the decoder
    // cannot give never shifts the ones after it. A copy segment decodes
    // only the GOPs it encodes again, with the GOP before where their
    // leading B pictures need it.
    bool m_decoderRunning { false };      // packets went in since the last flush
    int64_t m_decoderGop { -2 };          // the last GOP fed, when it was fed whole
    int64_t m_fillFrom { 0 };             // frames below this came out, or never will
    int64_t m_fedEnd { 0 };               // one past the highest frame fed
    CFramePtr m_lastDecoded;              // stands in for what the decoder cannot give
    std::vector<CPacketPtr> m_previousPackets; // of the GOP before, for its references
    int64_t m_previousIndex { -2 };
    int64_t m_previousFirst { 0 };
    bool m_awaitGop { false };            // after a seek: nothing counts before a GOP header
    std::optional<double> m_pictureOrigin; // seconds: where frame 0 shows on the movie's clock
    AVRational m_videoTimeBase { 1, 90000 };
    AVRational m_frameTime { 1001, 30000 }; // the movie's frame period
    std::map<int64_t, CFramePtr> m_frames; // decoded, waiting to be encoded
    std::deque<CVideoStep> m_steps;
    int64_t m_decidedUpTo { 0 };          // display numbers below this have a step, or none
    int64_t m_nextEncode { 0 };           // the front encode step's next picture
    int64_t m_segmentFrames { 0 };        // pictures handed out for the segment
    CGop m_gop;
    int64_t m_nextGopFirst { 0 };
    int64_t m_lastCopiedGop { -2 };
    bool m_sawGopHeader { false };
    bool m_videoEnded { false };
    std::vector<uint8_t> m_sequenceHeader; // the movie's latest, with its extensions

    CCodecContextPtr m_audioEncoder; // null for LPCM, which is written as it is
    AVSampleFormat m_audioFormat { AV_SAMPLE_FMT_S16 };
    int m_audioFrameSamples { kLpcmUnitSamples };
    CAudioFifoPtr m_fifo;
    int64_t m_samplesQueued { 0 }; // handed to the encoder, or written as LPCM
    std::vector<BYTE> m_lpcm;
    LONGLONG m_audioEnd { 0 };     // copy: where the last copied frame ends, 90 kHz
    // Made with the FIFO and kept for the run, as the video's picture is.
    CFramePtr m_converted;  // a decoded frame in the output's shape, as large as any so far
    CFramePtr m_audioFrame; // one frame's worth taken from the FIFO
    CFramePtr m_silence;    // one frame of silence
    CPacketPtr m_audioPacket;

    // The segment's audio in samples at the output rate, counted from its in mark.
    CSwrContextPtr m_resampler;
    AVRational m_audioTimeBase { 0, 1 }; // of the movie's audio stream
    int64_t m_segmentStart { 0 };
    int64_t m_segmentLength { 0 };
    int64_t m_written { 0 };
    int64_t m_next { 0 };
    bool m_synced { false };
    double m_offsetSeconds { 0.0 }; // the segment's audio offset
    double m_inSeconds { 0.0 };     // the in mark, in the movie's seconds
    double m_keptSeconds { 0.0 };   // what the segment keeps, in seconds
    float m_level { 1.0f };
};

} // namespace splicewell
