#pragma once
// How one title is written: output file and mode, GOP-edit and multiplex
// options, encoder choice and quality, re-encoding, and the video and audio
// records set by hand. Kept as INI keys in project files and as a binary
// record (tag 0x1400, version 2.5) in snapshots.

#include "discwright/engine/MpegRecords.h"
#include "platform/base/CString.h"

#include <array>

class CBlobStream;
class CIniArchive;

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

// A movie of the title, as far as the output parameters read it.
class IOutputParamMovie {
public:
    virtual ~IOutputParamMovie() = default;
    // Fills the video record (and, when asked, the storage type) from the stream.
    virtual void FillEncoderParams(VideoEncodeParams& video, LONG* storageType) = 0;
    virtual MpegAudioInfo GetAudioDescription() const = 0;
};

// The title's movies by index (the source document model).
class IOutputParamMovies {
public:
    virtual ~IOutputParamMovies() = default;
    virtual IOutputParamMovie* GetMovie(int index) = 0; // null when there is none
};

class CWriteMovieParam {
public:
    static constexpr DWORD kBlobTag = 0x1400;
    static constexpr DWORD kBlobVersion = 0x205;
    static constexpr int kAccordWords = 22;

    CWriteMovieParam() { Reset(); }
    // Copies every field but the record pointers, then keeps the audio rules.
    CWriteMovieParam(const CWriteMovieParam& other) { CopyFrom(other); }
    virtual ~CWriteMovieParam() = default;

    void Reset();
    void CopyFrom(const CWriteMovieParam& other);
    // Reset, then the defaults of the application profile (sections Output,
    // GopEdit, Accord).
    void LoadProfileDefaults();

    // In the archive's section + "_OUTPUT", where the archive is left.
    void WriteIni(CIniArchive& archive) const;
    void ReadIni(CIniArchive& archive, IOutputParamMovies* movies);

    DWORD SaveToBlob(CBlobStream* stream, BOOL allocate) const;
    // FALSE without a stream or movies. A record that is refused (11502,
    // 11503) changes nothing.
    BOOL LoadFromBlob(CBlobStream* stream, IOutputParamMovies* movies);

    // Accord words are counted from 1.
    LONG GetAccord(int word) const { return m_nAccord.at(static_cast<size_t>(word - 1)); }
    void SetAccord(int word, LONG value) { m_nAccord.at(static_cast<size_t>(word - 1)) = value; }

    CString m_strFileName;
    LONG m_nMode { 0 };
    LONG m_nParamMovieIndex { 0 };
    VideoEncodeParams m_video;
    Mpeg2VideoParams m_mpeg2;
    LONG m_nEncoderType { 0 };
    CString m_strEncoderName;
    LONG m_nEncodeQuality { 1 };
    LONG m_nStorageType { 0 };
    BYTE m_bManualSetting { 0 };
    BYTE m_bGopRepack { 0 };
    BYTE m_bGopReviseSample { 0 };
    BYTE m_bMuxVideoCD { 0 };
    BYTE m_bSequenceEndCode { 0 };
    BYTE m_bOriginalSize { 0 };
    BYTE m_bSplitFile { 0 };
    BYTE m_bKeyFrame { 0 };
    BYTE m_bGopExcludeInPoint { 0 };
    BYTE m_bGopIncludeOutPoint { 0 };
    BYTE m_bSeVideoCD { 0 };
    BYTE m_bVideoNoCheck { 0 };
    BYTE m_bRepeatPlay { 0 };
    BYTE m_bFileOnly { 0 };
    LONG m_nDvdFormatType { 0 };
    AudioEncodeParams m_audio;
    BYTE m_bAudioReencode { 0 };
    BYTE m_bAudioNoiseReduce { 0 };
    BYTE m_bConvertLpcm { 0 };
    BYTE m_bConvertAc3 { 0 };
    BYTE m_bAudioManualSetting { 0 };
    LONG m_nAudioParamMovieIndex { 0 };
    LONG m_nAudioOffsetAll { 0 };
    LONG m_nVideoAutoEncode { 1 };
    LONG m_nAudioAutoEncode { 1 };

private:
    // Field by field, pointers and all; the callers set the pointers after.
    CWriteMovieParam& operator=(const CWriteMovieParam&) = default;

    void ApplyAudioRules();
    void PointAtOwnRecords();
    void WriteVideoIni(CIniArchive& archive) const;
    void ReadVideoIni(CIniArchive& archive);
    void ReadVideoBlock(CBlobStream& block, DWORD version);
    void FillFromMovie(IOutputParamMovies* movies);

    std::array<LONG, kAccordWords> m_nAccord {};
};
