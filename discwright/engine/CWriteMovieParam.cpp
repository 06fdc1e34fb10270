/*
 * Holds one title's output settings and moves them between four forms: the defaults of Reset, the
 * user's profile, an INI section and a binary record. Both readers follow one path: plain fields
 * first, then the video and audio blocks, which come from stored values or from the movie picked
 * by index, and last ApplyAudioRules, which may override the audio. m_video carries pointers to
 * the mpeg2 and audio records inside the same object, so a plain copy leaves them aimed at the
 * source; CopyFrom and LoadFromBlob each deal with that. The writers emit an optional block only
 * when its manual flag is exactly 1, and the readers test the same flag.
 */
#include "discwright/engine/CWriteMovieParam.h"

#include "discwright/engine/CBlobStream.h"
#include "discwright/engine/CIniArchive.h"
#include "platform/ui/AppProfile.h"

#include <algorithm>

namespace {

// Indices for GetAccord and SetAccord. Only these three slots are loaded from the profile, the INI
// section or the binary record; the other slots are in none of those forms and change here only
// through Reset or a copy of the whole object.
constexpr int ACCORD_VIDEO_BITRATE = 6;
constexpr int ACCORD_VIDEO_MAX_BITRATE = 7;
constexpr int ACCORD_TOP_FIELD_FIRST = 11;

// Out-of-range values fall back to the middle setting, not to the nearest bound: 5 gives 1 rather
// than 2, and -3 gives 1 rather than 0.
LONG ClampQuality(LONG quality) { return quality < 0 || quality > 2 ? 1 : quality; }
// Folds any non-zero value to 1, so a stored 2 or -1 becomes 1. The block tests compare flags with
// == 1 and would miss other true values.
BYTE Flag(LONG value) { return value != 0 ? 1 : 0; }

// A flag or number key with its default.
BYTE ReadFlag(const CIniArchive& archive, LPCWSTR key, LONG defaultValue = 0)
{
    // The default passes through Flag too, so the result is 0 or 1 even when the key is absent.
    return Flag(archive.GetInt(key, defaultValue));
}

} // namespace

// Covers every setting the readers fill, so LoadProfileDefaults can start from it and use the
// resulting members as fallbacks. Assigning fresh records also drops whatever m_video pointed at;
// m_video.mpeg2 leads to m_mpeg2 again only after FillFromMovie, ReadVideoIni or ReadVideoBlock.
void CWriteMovieParam::Reset()
{
    m_strFileName.Empty();
    m_nMode = 0;
    m_nParamMovieIndex = 0;
    // Every slot starts at 1; slots 14 and 22 are the exceptions and must be cleared after the
    // fill, which would otherwise overwrite them.
    m_nAccord.fill(1);
    SetAccord(14, 0);
    SetAccord(22, 0);
    m_video = VideoEncodeParams {};
    m_mpeg2 = Mpeg2VideoParams {};
    m_nEncoderType = 0;
    m_strEncoderName.Empty();
    m_nEncodeQuality = 1;
    m_nStorageType = 0;
    m_bManualSetting = m_bGopRepack = m_bGopReviseSample = m_bMuxVideoCD = 0;
    m_bSequenceEndCode = m_bOriginalSize = m_bSplitFile = m_bKeyFrame = 0;
    m_bGopExcludeInPoint = m_bGopIncludeOutPoint = m_bSeVideoCD = 0;
    m_bVideoNoCheck = m_bRepeatPlay = m_bFileOnly = 0;
    m_nDvdFormatType = 0;
    m_audio = AudioEncodeParams {};
    // Set after the record is replaced, because the readers and PointAtOwnRecords take AUDIO_NONE
    // to mean that m_video gets no audio record.
    m_audio.format = AUDIO_NONE;
    m_bAudioReencode = m_bAudioNoiseReduce = m_bConvertLpcm = m_bConvertAc3 = m_bAudioManualSetting = 0;
    m_nAudioParamMovieIndex = 0;
    m_nAudioOffsetAll = 0;
    m_nVideoAutoEncode = 1;
    m_nAudioAutoEncode = 1;
}

// Copies the settings but not the links between records. The audio rules run on the result, so a
// copy can differ from its source when a convert flag was set there and not yet applied.
void CWriteMovieParam::CopyFrom(const CWriteMovieParam& other)
{
    if (this != &other)
        *this = other;
    // The copied pointers would lead into `other` and dangle once it is gone, so they are cleared,
    // on a self-copy as well. A later PointAtOwnRecords brings back the audio pointer but leaves a
    // null mpeg2 null.
    m_video.mpeg2 = nullptr;
    m_video.audio = nullptr;
    m_video.reserved = 0;
    ApplyAudioRules();
}

// Turns the two convert flags into concrete audio settings. LPCM replaces only the format and
// keeps rate, channels and depth; AC3 replaces the whole description. With both flags set AC3
// wins, since the format is LPCM by the time the second test runs.
void CWriteMovieParam::ApplyAudioRules()
{
    if (m_bConvertLpcm)
        m_audio.format = AUDIO_LPCM;
    // Audio that is already AC3 is left alone and keeps its own bitrate and channels. Anything
    // else becomes 48000 Hz stereo at 384000: a mono source with channels 1 ends up with channels
    // 2 and channelLayout 2.
    if (m_bConvertAc3 && m_audio.format != AUDIO_AC3) {
        m_bAudioReencode = 1;
        // Marks the values as set by hand, so the writers store them and the next load takes them
        // from the stored block instead of asking the movie.
        m_bAudioManualSetting = 1;
        m_audio.format = AUDIO_AC3;
        m_audio.channelLayout = 2;
        m_audio.option6 = 0;
        m_audio.channels = 2;
        m_audio.samplingRate = 48000;
        m_audio.bitrate = 384000;
        m_audio.channelMode = 2;
        m_audio.bitsPerSample = 16;
        m_audio.emphasis = 0;
        m_audio.copyright = 0;
        m_audio.original = 0;
        m_audio.privateBit = 0;
        m_audio.protection = 0;
    }
}

// Needed after a whole-object assignment, when m_video still points at the records of the source.
void CWriteMovieParam::PointAtOwnRecords()
{
    // Null is kept, as it says that no mpeg2 record is attached; only a pointer that was set is
    // moved to this object's record.
    if (m_video.mpeg2 != nullptr)
        m_video.mpeg2 = &m_mpeg2;
    m_video.audio = m_audio.format != AUDIO_NONE ? &m_audio : nullptr;
}

// Missing profile entries keep the default given with each call. Where that is a member, it is the
// value Reset has just put there, so Reset has to come first.
void CWriteMovieParam::LoadProfileDefaults()
{
    Reset();
    const CAppProfile& profile = CAppProfile::Current();
    // Profile numbers are folded to 0 or 1 here, so a hand-edited entry of 5 still counts as a
    // plain set flag.
    auto flag = [&](LPCWSTR section, LPCWSTR entry, BYTE current) {
        return Flag(static_cast<LONG>(profile.GetProfileInt(section, entry, current)));
    };
    auto number = [&](LPCWSTR section, LPCWSTR entry, LONG current) {
        return static_cast<LONG>(profile.GetProfileInt(section, entry, current));
    };
    m_nMode = number(u"Output", u"OutputMode", m_nMode);
    m_nEncoderType = number(u"Output", u"EncoderType", 0);
    m_strEncoderName = profile.GetProfileString(u"Output", u"EncoderName", u"");
    m_nEncodeQuality = ClampQuality(number(u"Output", u"EncodeQuality", 1));
    m_bSequenceEndCode = flag(u"Output", u"SequenceEndCode", 0);
    m_bSplitFile = flag(u"Output", u"SplitFile", 0);
    m_bSeVideoCD = flag(u"Output", u"SeVideoCD", m_bSeVideoCD);
    m_bVideoNoCheck = flag(u"Output", u"VideoNoCheck", m_bVideoNoCheck);
    m_bRepeatPlay = flag(u"Output", u"RepeatPlay", m_bRepeatPlay);
    m_bFileOnly = flag(u"Output", u"FileOnly", m_bFileOnly);
    m_nDvdFormatType = number(u"Output", u"DVDFormatType", m_nDvdFormatType);
    m_bAudioReencode = flag(u"Output", u"AudioReencode", m_bAudioReencode);
    m_bAudioNoiseReduce = flag(u"Output", u"AudioNoiseReduce", m_bAudioNoiseReduce);
    m_bConvertLpcm = flag(u"Output", u"ConvertLPCM", m_bConvertLpcm);
    m_bConvertAc3 = flag(u"Output", u"ConvertAC3", m_bConvertAc3);
    m_bKeyFrame = flag(u"Output", u"KeyFrame", m_bKeyFrame);
    m_bGopRepack = flag(u"GopEdit", u"Repack", m_bGopRepack);
    m_bGopReviseSample = flag(u"GopEdit", u"ReviseSample", m_bGopReviseSample);
    m_bGopExcludeInPoint = flag(u"GopEdit", u"ExcludeInPoint", m_bGopExcludeInPoint);
    m_bGopIncludeOutPoint = flag(u"GopEdit", u"IncludeOutPoint", m_bGopIncludeOutPoint);
    m_bMuxVideoCD = flag(u"GopEdit", u"MuxVideoCD", m_bMuxVideoCD);
    SetAccord(ACCORD_VIDEO_BITRATE, number(u"Accord", u"VideoBitrate", 1));
    SetAccord(ACCORD_VIDEO_MAX_BITRATE, number(u"Accord", u"VideoMaxBitrate", 1));
    SetAccord(ACCORD_TOP_FIELD_FIRST, number(u"Accord", u"TopFieldFirst", 1));
}

namespace {

// Derives the section from the one the archive is on: "TITLE1" gives "TITLE1_OUTPUT", and no
// section gives "OUTPUT". WriteIni and ReadIni leave the archive on the derived section, so a
// caller must select its own section again before the next call, or the suffix is added twice.
CString OutputSection(const CIniArchive& archive)
{
    return archive.GetSection().IsEmpty() ? CString(u"OUTPUT") : archive.GetSection() + u"_OUTPUT";
}

} // namespace

void CWriteMovieParam::WriteVideoIni(CIniArchive& ar) const
{
    // The stored version comes from isMpeg2 alone, not from whether m_video.mpeg2 is set, since
    // that pointer is also set for MPEG-1.
    const bool mpeg2 = m_mpeg2.isMpeg2 == 1;
    ar.WriteUInt(u"MPEG_VERSION", mpeg2 ? 2 : 1);
    ar.WriteUInt(u"STORAGE_TYPE", static_cast<DWORD>(m_nStorageType));
    ar.WriteUInt(u"WIDTH", static_cast<DWORD>(m_video.width));
    ar.WriteUInt(u"HEIGHT", static_cast<DWORD>(m_video.height));
    ar.WriteUInt(u"ASPECT_RATIO", static_cast<DWORD>(m_video.aspectCode));
    ar.WriteUInt(u"VIDEO_BITRATE", static_cast<DWORD>(m_video.bitrate));
    ar.WriteUInt(u"VIDEO_MAX_BITRATE", static_cast<DWORD>(m_video.maxBitrate));
    ar.WriteUInt(u"MAX_GOP_FRAMES", static_cast<DWORD>(m_video.maxGopFrames));
    ar.WriteUInt(u"IP_DISTANCE", static_cast<DWORD>(m_video.ipDistance));
    ar.WriteUInt(u"CLOSED_GOP", (m_video.flags & VIDEO_FLAG_CLOSED_GOP) != 0 ? 1 : 0);
    // ReadVideoIni looks for these two keys only under version 2, so an MPEG-1 section goes
    // without them.
    if (mpeg2) {
        ar.WriteUInt(u"PROFILE", static_cast<DWORD>(m_mpeg2.profile));
        ar.WriteUInt(u"LEVEL", static_cast<DWORD>(m_mpeg2.level));
    }
}

// Key names must match those in ReadIni. This form is narrower than the binary record: the mpeg2
// encoder words and the audio channelLayout, option2 and option6 have no key here.
void CWriteMovieParam::WriteIni(CIniArchive& ar) const
{
    ar.SetSection(OutputSection(ar));
    // Negative values reach WriteUInt as their unsigned 32-bit pattern, -1 as 4294967295.
    auto u = [&](LPCWSTR key, LONG value) { ar.WriteUInt(key, static_cast<DWORD>(value)); };
    ar.WriteString(u"FILENAME", m_strFileName);
    u(u"MODE", m_nMode);
    u(u"GOP_REPACK", m_bGopRepack);
    u(u"GOP_REVISESAMPLE", m_bGopReviseSample);
    u(u"MUX_VCD", m_bMuxVideoCD);
    u(u"GOP_EXCLUDE_IN_POINT", m_bGopExcludeInPoint);
    u(u"GOP_INCLUDE_OUT_POINT", m_bGopIncludeOutPoint);
    u(u"SE_VIDEOCD", m_bSeVideoCD);
    u(u"PARAM_MOVIE_INDEX", m_nParamMovieIndex);
    u(u"ENCODER_TYPE", m_nEncoderType);
    ar.WriteString(u"ENCODER_NAME", m_strEncoderName);
    u(u"ENCODE_QUALITY", m_nEncodeQuality);
    u(u"ACCORD_VIDEO_BITRATE", GetAccord(ACCORD_VIDEO_BITRATE));
    u(u"ACCORD_VIDEO_MAX_BITRATE", GetAccord(ACCORD_VIDEO_MAX_BITRATE));
    u(u"ACCORD_TOP_FIELD_FIRST", GetAccord(ACCORD_TOP_FIELD_FIRST));
    u(u"MANUAL_SETTING", m_bManualSetting);
    if (m_bManualSetting == 1)
        WriteVideoIni(ar);
    u(u"SEQUENCE_END_CODE", m_bSequenceEndCode);
    u(u"ORIGINAL_SIZE", m_bOriginalSize);
    u(u"SPLIT_FILE", m_bSplitFile);
    u(u"VIDEO_NO_CHECK", m_bVideoNoCheck);
    u(u"REPEAT_PLAY", m_bRepeatPlay);
    u(u"FILE_ONLY", m_bFileOnly);
    u(u"DVD_FORMATTYPE", m_nDvdFormatType);
    u(u"AUDIO_REENCODE", m_bAudioReencode);
    u(u"AUDIO_NOISE_REDUCE", m_bAudioNoiseReduce);
    u(u"CONVERT_LPCM", m_bConvertLpcm);
    u(u"CONVERT_AC3", m_bConvertAc3);
    u(u"AUDIO_MANUAL_SETTING", m_bAudioManualSetting);
    if (m_bAudioManualSetting == 1) {
        u(u"AUDIO_STREAM_TYPE", m_audio.format);
        // Written for every format, although ReadIni takes it up only for AUDIO_MPEG.
        u(u"AUDIO_LAYER", m_audio.layer);
        u(u"AUDIO_SAMPLING_RATE", m_audio.samplingRate);
        u(u"AUDIO_BITRATE", m_audio.bitrate);
        u(u"AUDIO_BITSPERSAMPLE", m_audio.bitsPerSample);
        u(u"AUDIO_CHANNEL_MODE", m_audio.channelMode);
        u(u"AUDIO_CHANNEL", m_audio.channels);
        u(u"AUDIO_EMPHASIS_MODE", m_audio.emphasis);
        u(u"AUDIO_PROTECTION", m_audio.protection);
        u(u"AUDIO_COPYRIGHT", m_audio.copyright);
        u(u"AUDIO_ORIGINAL", m_audio.original);
        u(u"AUDIO_PRIVATE", m_audio.privateBit);
    }
    u(u"AUDIO_PARAM_MOVIE_INDEX", m_nAudioParamMovieIndex);
    u(u"AUDIO_OFFSET_ALL", m_nAudioOffsetAll);
    u(u"KEY_FRAME", m_bKeyFrame);
    u(u"VIDEO_AUTOENCODE", m_nVideoAutoEncode);
    u(u"AUDIO_AUTOENCODE", m_nAudioAutoEncode);
}

// Each missing key keeps the member's present value. ReadIni relies on this when it calls the
// method a second time: keys that are absent then leave the movie's values standing.
void CWriteMovieParam::ReadVideoIni(CIniArchive& ar)
{
    const LONG version = ar.GetInt(u"MPEG_VERSION", m_mpeg2.isMpeg2 == 1 ? 2 : 1);
    m_nStorageType = ar.GetInt(u"STORAGE_TYPE", m_nStorageType);
    m_video.width = ar.GetInt(u"WIDTH", m_video.width);
    m_video.height = ar.GetInt(u"HEIGHT", m_video.height);
    m_video.aspectCode = ar.GetInt(u"ASPECT_RATIO", m_video.aspectCode);
    m_video.bitrate = ar.GetInt(u"VIDEO_BITRATE", m_video.bitrate);
    // The peak rate may not lie below the average, so the bitrate must be read first: 8000000 with
    // a stored maximum of 6000000 gives a maximum of 8000000.
    m_video.maxBitrate = std::max(ar.GetInt(u"VIDEO_MAX_BITRATE", m_video.maxBitrate), m_video.bitrate);
    m_video.maxGopFrames = ar.GetInt(u"MAX_GOP_FRAMES", m_video.maxGopFrames);
    m_video.ipDistance = ar.GetInt(u"IP_DISTANCE", m_video.ipDistance);
    // Only this one bit of flags is stored; the others stay as they are. Without the key the
    // present bit is its own default.
    if (ar.GetInt(u"CLOSED_GOP", (m_video.flags & VIDEO_FLAG_CLOSED_GOP) != 0 ? 1 : 0) != 0)
        m_video.flags |= VIDEO_FLAG_CLOSED_GOP;
    else
        m_video.flags &= ~VIDEO_FLAG_CLOSED_GOP;
    if (version == 2) {
        m_mpeg2.profile = ar.GetInt(u"PROFILE", m_mpeg2.profile);
        m_mpeg2.level = ar.GetInt(u"LEVEL", m_mpeg2.level);
        m_mpeg2.isMpeg2 = 1;
        // MPEG-2 Simple Profile has no B pictures, so reference pictures must be adjacent. This
        // has to follow the IP_DISTANCE read in order to override it.
        if (m_mpeg2.profile == PROFILE_SIMPLE)
            m_video.ipDistance = 1;
    } else {
        m_mpeg2.isMpeg2 = 0;
    }
    // Set for MPEG-1 as well; isMpeg2 inside the record tells the two apart.
    m_video.mpeg2 = &m_mpeg2;
}

// The video record from the base movie, when the title has it; without one
// the values set by hand stop counting as such.
void CWriteMovieParam::FillFromMovie(IOutputParamMovies* movies)
{
    // ReadIni may pass a null `movies`, which is handled like an index without a movie.
    IOutputParamMovie* movie = movies != nullptr ? movies->GetMovie(m_nParamMovieIndex) : nullptr;
    if (movie == nullptr) {
        m_bManualSetting = 0;
        return;
    }
    // The record is marked and attached before the call, so the movie gets an m_video that already
    // leads to this object's m_mpeg2.
    m_mpeg2.isMpeg2 = 1;
    m_video.mpeg2 = &m_mpeg2;
    movie->FillEncoderParams(m_video, &m_nStorageType);
}

// Changes this object field by field, unlike LoadFromBlob, which works on a copy. Missing number
// and flag keys outside the video and audio blocks get the same values as Reset gives.
void CWriteMovieParam::ReadIni(CIniArchive& ar, IOutputParamMovies* movies)
{
    ar.SetSection(OutputSection(ar));
    m_strFileName = ar.GetString(u"FILENAME");
    m_nMode = ar.GetInt(u"MODE", 0);
    m_bGopRepack = ReadFlag(ar, u"GOP_REPACK");
    m_bGopReviseSample = ReadFlag(ar, u"GOP_REVISESAMPLE");
    m_bMuxVideoCD = ReadFlag(ar, u"MUX_VCD");
    m_bGopExcludeInPoint = ReadFlag(ar, u"GOP_EXCLUDE_IN_POINT");
    m_bGopIncludeOutPoint = ReadFlag(ar, u"GOP_INCLUDE_OUT_POINT");
    m_bSeVideoCD = ReadFlag(ar, u"SE_VIDEOCD");
    m_nParamMovieIndex = ar.GetInt(u"PARAM_MOVIE_INDEX", 0);
    m_nEncoderType = ar.GetInt(u"ENCODER_TYPE", 0);
    m_strEncoderName = ar.GetString(u"ENCODER_NAME");
    m_nEncodeQuality = ClampQuality(ar.GetInt(u"ENCODE_QUALITY", 1));
    SetAccord(ACCORD_VIDEO_BITRATE, ar.GetInt(u"ACCORD_VIDEO_BITRATE", 1));
    SetAccord(ACCORD_VIDEO_MAX_BITRATE, ar.GetInt(u"ACCORD_VIDEO_MAX_BITRATE", 1));
    SetAccord(ACCORD_TOP_FIELD_FIRST, ar.GetInt(u"ACCORD_TOP_FIELD_FIRST", 1));
    m_bManualSetting = ReadFlag(ar, u"MANUAL_SETTING");
    m_bSequenceEndCode = ReadFlag(ar, u"SEQUENCE_END_CODE");
    m_bOriginalSize = ReadFlag(ar, u"ORIGINAL_SIZE");
    m_bSplitFile = ReadFlag(ar, u"SPLIT_FILE");
    m_bVideoNoCheck = ReadFlag(ar, u"VIDEO_NO_CHECK");
    m_bRepeatPlay = ReadFlag(ar, u"REPEAT_PLAY");
    m_bFileOnly = ReadFlag(ar, u"FILE_ONLY");
    m_nDvdFormatType = ar.GetInt(u"DVD_FORMATTYPE", 0);
    m_bAudioReencode = ReadFlag(ar, u"AUDIO_REENCODE");
    m_bAudioNoiseReduce = ReadFlag(ar, u"AUDIO_NOISE_REDUCE");
    m_bConvertLpcm = ReadFlag(ar, u"CONVERT_LPCM");
    m_bConvertAc3 = ReadFlag(ar, u"CONVERT_AC3");
    m_bAudioManualSetting = ReadFlag(ar, u"AUDIO_MANUAL_SETTING");
    m_nAudioParamMovieIndex = ar.GetInt(u"AUDIO_PARAM_MOVIE_INDEX", 0);

    // The block is read twice on purpose. The movie overwrites the first reading, and the second
    // puts the stored values back on top, leaving the movie's only where keys are absent. Without
    // a movie FillFromMovie clears the flag, the second pass is skipped and the first reading
    // stays.
    if (m_bManualSetting == 1) {
        ReadVideoIni(ar);
        FillFromMovie(movies);
        if (m_bManualSetting == 1)
            ReadVideoIni(ar);
    }
    if (m_bAudioManualSetting == 1) {
        // Unlike the video keys, missing audio keys become 0 instead of keeping the present value.
        // The layer is the exception: for formats other than AUDIO_MPEG it is not touched.
        m_audio.format = ar.GetInt(u"AUDIO_STREAM_TYPE", 0);
        if (m_audio.format == AUDIO_MPEG)
            m_audio.layer = ar.GetInt(u"AUDIO_LAYER", 0);
        m_audio.samplingRate = ar.GetInt(u"AUDIO_SAMPLING_RATE", 0);
        m_audio.bitrate = ar.GetInt(u"AUDIO_BITRATE", 0);
        m_audio.bitsPerSample = ar.GetInt(u"AUDIO_BITSPERSAMPLE", 0);
        m_audio.channelMode = ar.GetInt(u"AUDIO_CHANNEL_MODE", 0);
        m_audio.channels = ar.GetInt(u"AUDIO_CHANNEL", 0);
        m_audio.emphasis = ar.GetInt(u"AUDIO_EMPHASIS_MODE", 0);
        m_audio.protection = ar.GetInt(u"AUDIO_PROTECTION", 0);
        m_audio.copyright = ar.GetInt(u"AUDIO_COPYRIGHT", 0);
        m_audio.original = ar.GetInt(u"AUDIO_ORIGINAL", 0);
        m_audio.privateBit = ar.GetInt(u"AUDIO_PRIVATE", 0);
    } else if (IOutputParamMovie* movie = movies != nullptr ? movies->GetMovie(m_nAudioParamMovieIndex) : nullptr) {
        // Without manual values the movie describes the audio; when there is no such movie,
        // m_audio stays as it was before the call.
        m_audio = movie->GetAudioDescription();
    }
    // Must run after m_audio is filled and before the audio pointer is set below, because the
    // rules can change the format that decides about the pointer.
    ApplyAudioRules();
    m_nAudioOffsetAll = ar.GetInt(u"AUDIO_OFFSET_ALL", 0);
    m_bKeyFrame = ReadFlag(ar, u"KEY_FRAME");
    m_nVideoAutoEncode = Flag(ar.GetInt(u"VIDEO_AUTOENCODE", 1));
    m_nAudioAutoEncode = Flag(ar.GetInt(u"AUDIO_AUTOENCODE", 1));
    m_video.audio = m_audio.format != AUDIO_NONE ? &m_audio : nullptr;
}

// The fields carry no names, so their order is the format: LoadFromBlob must read exactly this
// sequence. A new field needs a version test on the reading side, as the encoder words and the
// audio options have.
DWORD CWriteMovieParam::SaveToBlob(CBlobStream* stream, BOOL allocate) const
{
    return CBlobStream::SaveRecord(stream, allocate, [this](CBlobStream& s) {
        s.WriteHeader(kBlobTag, kBlobVersion);
        s.WriteString(m_strFileName);
        s.WriteInt(m_nMode);
        s.WriteUInt(m_bGopRepack);
        s.WriteUInt(m_bGopReviseSample);
        s.WriteUInt(m_bMuxVideoCD);
        s.WriteUInt(m_bGopExcludeInPoint);
        s.WriteUInt(m_bGopIncludeOutPoint);
        s.WriteUInt(m_bSeVideoCD);
        s.WriteInt(m_nParamMovieIndex);
        s.WriteInt(m_nEncoderType);
        s.WriteString(m_strEncoderName);
        s.WriteInt(m_nEncodeQuality);
        s.WriteInt(GetAccord(ACCORD_VIDEO_BITRATE));
        s.WriteInt(GetAccord(ACCORD_VIDEO_MAX_BITRATE));
        s.WriteInt(GetAccord(ACCORD_TOP_FIELD_FIRST));
        s.WriteUInt(m_bManualSetting);
        if (m_bManualSetting == 1) {
            // The inner stream takes its mode from the outer one, so a pass that does not store
            // still walks through the same block.
            CBlobStream block(s.IsStoring());
            CBlobStream::SaveRecord(&block, s.IsStoring(), [this](CBlobStream& b) {
                b.WriteInt(m_mpeg2.isMpeg2 == 1 ? 2 : 1);
                b.WriteInt(m_nStorageType);
                b.WriteInt(m_video.width);
                b.WriteInt(m_video.height);
                b.WriteInt(m_video.aspectCode);
                b.WriteInt(m_video.bitrate);
                b.WriteInt(m_video.maxBitrate);
                b.WriteInt(m_video.maxGopFrames);
                b.WriteInt(m_video.ipDistance);
                b.WriteUInt((m_video.flags & VIDEO_FLAG_CLOSED_GOP) != 0 ? 1 : 0);
                // Profile, level and encoder words are written for MPEG-1 too. ReadVideoBlock
                // stops before them in that case, which does not disturb the outer record because
                // the block is a stream of its own.
                b.WriteInt(m_mpeg2.profile);
                b.WriteInt(m_mpeg2.level);
                for (LONG word : m_mpeg2.encoder)
                    b.WriteInt(word);
            });
            s.WriteBlock(block);
        }
        s.WriteUInt(m_bSequenceEndCode);
        s.WriteUInt(m_bOriginalSize);
        s.WriteUInt(m_bSplitFile);
        s.WriteUInt(m_bVideoNoCheck);
        s.WriteUInt(m_bRepeatPlay);
        s.WriteUInt(m_bFileOnly);
        s.WriteInt(m_nDvdFormatType);
        s.WriteUInt(m_bAudioReencode);
        s.WriteUInt(m_bAudioNoiseReduce);
        s.WriteUInt(m_bConvertLpcm);
        s.WriteUInt(m_bConvertAc3);
        s.WriteUInt(m_bAudioManualSetting);
        s.WriteInt(m_nAudioParamMovieIndex);
        if (m_bAudioManualSetting == 1) {
            CBlobStream block(s.IsStoring());
            CBlobStream::SaveRecord(&block, s.IsStoring(), [this](CBlobStream& b) {
                b.WriteInt(m_audio.format);
                b.WriteInt(m_audio.layer);
                b.WriteInt(m_audio.samplingRate);
                b.WriteInt(m_audio.bitrate);
                b.WriteInt(m_audio.bitsPerSample);
                b.WriteInt(m_audio.channelMode);
                b.WriteInt(m_audio.channels);
                b.WriteInt(m_audio.emphasis);
                b.WriteInt(m_audio.protection);
                b.WriteInt(m_audio.copyright);
                b.WriteInt(m_audio.original);
                b.WriteInt(m_audio.privateBit);
                // The depth goes out twice, as the fifth and the thirteenth word. Older records
                // end after twelve words, so the fifth serves them, while current records read the
                // thirteenth over it.
                b.WriteInt(m_audio.bitsPerSample);
                b.WriteUInt(m_audio.channelLayout);
                b.WriteUInt(m_audio.option2);
                b.WriteUInt(m_audio.option6);
            });
            s.WriteBlock(block);
        }
        s.WriteInt(m_nAudioOffsetAll);
        s.WriteUInt(m_bKeyFrame);
        s.WriteInt(m_nVideoAutoEncode);
        s.WriteInt(m_nAudioAutoEncode);
    });
}

// `version` is the version of the record and decides about the encoder words; the MPEG version is
// the first word of the block.
void CWriteMovieParam::ReadVideoBlock(CBlobStream& block, DWORD version)
{
    // LoadFromBlob passes the same block twice, and the second pass has to start at the first word
    // again.
    block.Rewind();
    const LONG mpegVersion = block.ReadInt();
    m_nStorageType = block.ReadInt();
    m_video.width = block.ReadInt();
    m_video.height = block.ReadInt();
    m_video.aspectCode = block.ReadInt();
    m_video.bitrate = block.ReadInt();
    m_video.maxBitrate = std::max(block.ReadInt(), m_video.bitrate);
    m_video.maxGopFrames = block.ReadInt();
    m_video.ipDistance = block.ReadInt();
    if (block.ReadUInt() != 0)
        m_video.flags |= VIDEO_FLAG_CLOSED_GOP;
    else
        m_video.flags &= ~VIDEO_FLAG_CLOSED_GOP;
    m_video.mpeg2 = &m_mpeg2;
    // Profile, level and encoder words keep their earlier values for MPEG-1.
    if (mpegVersion != 2) {
        m_mpeg2.isMpeg2 = 0;
        return;
    }
    m_mpeg2.profile = block.ReadInt();
    m_mpeg2.level = block.ReadInt();
    m_mpeg2.isMpeg2 = 1;
    if (m_mpeg2.profile == PROFILE_SIMPLE)
        m_video.ipDistance = 1;
    if (version >= kBlobVersion) {
        for (LONG& word : m_mpeg2.encoder)
            word = block.ReadInt();
    } else {
        // Records older than kBlobVersion hold no encoder words and get this fixed set, so nothing
        // is read past their end.
        m_mpeg2.encoder = { 0, 1, 1, 0 };
    }
}

BOOL CWriteMovieParam::LoadFromBlob(CBlobStream* stream, IOutputParamMovies* movies)
{
    // Unlike ReadIni, a null `movies` is refused here, before anything is read or changed.
    if (stream == nullptr || movies == nullptr)
        return FALSE;
    // Read into a copy and take it only when the whole record was good: a
    // record refused half-way must leave this object as it was.
    CWriteMovieParam read;
    read = *this;
    // The assignment copied pointers into this object's records. They are redirected or cleared so
    // that nothing done to the copy can reach this object before the final assignment.
    read.m_video.mpeg2 = m_video.mpeg2 != nullptr ? &read.m_mpeg2 : nullptr;
    read.m_video.audio = nullptr;

    CBlobStream& s = *stream;
    s.Rewind();
    const DWORD version = s.ReadHeader(kBlobTag);
    read.m_strFileName = s.ReadString();
    read.m_nMode = s.ReadInt();
    read.m_bGopRepack = Flag(s.ReadInt());
    read.m_bGopReviseSample = Flag(s.ReadInt());
    read.m_bMuxVideoCD = Flag(s.ReadInt());
    read.m_bGopExcludeInPoint = Flag(s.ReadInt());
    read.m_bGopIncludeOutPoint = Flag(s.ReadInt());
    read.m_bSeVideoCD = Flag(s.ReadInt());
    read.m_nParamMovieIndex = s.ReadInt();
    read.m_nEncoderType = s.ReadInt();
    read.m_strEncoderName = s.ReadString();
    read.m_nEncodeQuality = ClampQuality(s.ReadInt());
    read.SetAccord(ACCORD_VIDEO_BITRATE, s.ReadInt());
    read.SetAccord(ACCORD_VIDEO_MAX_BITRATE, s.ReadInt());
    read.SetAccord(ACCORD_TOP_FIELD_FIRST, s.ReadInt());
    read.m_bManualSetting = Flag(s.ReadInt());
    if (read.m_bManualSetting == 1) {
        // Same double reading as in ReadIni, with one difference: a block holds all its words, so
        // the second pass restores every value it reads, not just those with a key.
        CBlobStream block(TRUE);
        block.ReadBlock(s);
        read.ReadVideoBlock(block, version);
        read.FillFromMovie(movies);
        if (read.m_bManualSetting == 1)
            read.ReadVideoBlock(block, version);
    }
    read.m_bSequenceEndCode = Flag(s.ReadInt());
    read.m_bOriginalSize = Flag(s.ReadInt());
    read.m_bSplitFile = Flag(s.ReadInt());
    read.m_bVideoNoCheck = Flag(s.ReadInt());
    read.m_bRepeatPlay = Flag(s.ReadInt());
    read.m_bFileOnly = Flag(s.ReadInt());
    read.m_nDvdFormatType = s.ReadInt();
    read.m_bAudioReencode = Flag(s.ReadInt());
    read.m_bAudioNoiseReduce = Flag(s.ReadInt());
    read.m_bConvertLpcm = Flag(s.ReadInt());
    read.m_bConvertAc3 = Flag(s.ReadInt());
    read.m_bAudioManualSetting = Flag(s.ReadInt());
    read.m_nAudioParamMovieIndex = s.ReadInt();
    if (read.m_bAudioManualSetting == 1) {
        CBlobStream block(TRUE);
        block.ReadBlock(s);
        AudioEncodeParams& a = read.m_audio;
        a.format = block.ReadInt();
        a.layer = block.ReadInt();
        a.samplingRate = block.ReadInt();
        a.bitrate = block.ReadInt();
        a.bitsPerSample = block.ReadInt();
        a.channelMode = block.ReadInt();
        a.channels = block.ReadInt();
        a.emphasis = block.ReadInt();
        a.protection = block.ReadInt();
        a.copyright = block.ReadInt();
        a.original = block.ReadInt();
        a.privateBit = block.ReadInt();
        // The four extra words exist only from this version on; the first of them repeats the
        // depth already read as the fifth word.
        if (version >= kBlobVersion) {
            a.bitsPerSample = block.ReadInt();
            a.channelLayout = static_cast<BYTE>(block.ReadUInt());
            a.option2 = static_cast<BYTE>(block.ReadUInt());
            a.option6 = static_cast<BYTE>(block.ReadUInt());
        } else {
            // Older records lack the layout and options; the bits per sample
            // of the fifth word stay, so an LPCM title keeps its depth.
            a.channelLayout = a.channels == 1 ? 1 : 2;
            a.option2 = 0;
            a.option6 = 0;
        }
    } else if (IOutputParamMovie* movie = movies->GetMovie(read.m_nAudioParamMovieIndex)) {
        // If the index finds no movie, the audio description copied from this object stays.
        read.m_audio = movie->GetAudioDescription();
    }
    read.ApplyAudioRules();
    read.m_nAudioOffsetAll = s.ReadInt();
    read.m_bKeyFrame = Flag(s.ReadInt());
    // The low byte of the version tells whether the record ends with these two flags. With a
    // version of 0x0100 it is 0, nothing more is read and both flags keep this object's present
    // values.
    if ((version & 0xFF) >= 1) {
        read.m_nVideoAutoEncode = Flag(s.ReadInt());
        read.m_nAudioAutoEncode = Flag(s.ReadInt());
    }

    *this = read;
    // The assignment has just copied pointers into `read`, which is destroyed on return, so they
    // must be moved to this object's own records first.
    PointAtOwnRecords();
    return TRUE;
}

void SetEncodeParamFields(CWriteMovieParam& parameters, const AudioEncodeParams& audio)
{
    parameters.m_audio = audio;
}
