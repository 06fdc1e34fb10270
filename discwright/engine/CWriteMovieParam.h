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

// The audio record of the output parameters takes the seventeen words of
// `audio` as they stand; nothing else changes.
void SetEncodeParamFields(CWriteMovieParam& parameters, const AudioEncodeParams& audio);
