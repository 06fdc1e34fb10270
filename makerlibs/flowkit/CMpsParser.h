/*
 * Declares the class that owns what one pass over a stream leaves behind, and the read-only
 * getters that expose it. The video info, audio info and sequence header getters return references
 * into the object, so these must not outlive it or be held across another parse. The input comes
 * through the read callback given at construction.
 */
#pragma once
// One parser handle: classifies a stream, reads it through once and keeps
// its descriptions and GOP table, from which seeks are answered.

#include "makerlibs/flowkit/CVideoEsScanner.h"
#include "makerlibs/flowkit/Flowkit.h"

#include <vector>

class CMpsParser {
public:
    CMpsParser(FlowkitReadCallback read, ULONGLONG streamSize) : m_read(read), m_streamSize(streamSize) { }

    void SetFrameTimeMode(bool frameTime) { m_frameTime = frameTime; }
    bool Parse(void* user);
    bool Parsed() const { return m_parsed; }

    MpegStreamType Type() const { return m_type; }
    LONGLONG Duration() const { return m_duration; }
    bool HasVideo() const { return m_hasVideo; }
    bool HasAudio() const { return m_hasAudio; }
    const MpegVideoInfo& VideoInfo() const { return m_video; }
    const MpegAudioInfo& AudioInfo() const { return m_audio; }
    // Gives a reference to the member itself; copy the bytes if they must outlast the parser.
    const std::vector<BYTE>& SequenceHeader() const { return m_sequenceHeader; }
    bool Seek(MpegSeekRecord& record) const;

private:
    class CReader;
    class CStreamSink;

    bool Classify(CReader& reader);
    void ScanSystemStream(CReader& reader);
    void ScanVideoStream(CReader& reader);
    void ScanAudioStream(CReader& reader);
    void TakeVideo(CVideoEsScanner& scanner);

    FlowkitReadCallback m_read { nullptr };
    ULONGLONG m_streamSize { 0 };
    bool m_frameTime { false };
    bool m_parsed { false };

    // Type() reports a program stream until something else is stored here, so check Parsed()
    // before relying on it.
    MpegStreamType m_type { MPEG_STREAM_PROGRAM };
    LONGLONG m_duration { 0 };
    bool m_hasVideo { false };
    bool m_hasAudio { false };
    MpegVideoInfo m_video;
    MpegAudioInfo m_audio;
    std::vector<BYTE> m_sequenceHeader;
    std::vector<CVideoEsScanner::CGop> m_gops;
    LONG m_frames { 0 };
    LONGLONG m_firstPts { 0 };
};
