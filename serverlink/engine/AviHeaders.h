#pragma once
// The AVI headers a conversion hands the AVI writer: the main header, and
// for the video and the audio stream the stream header and the stream
// format, built from the clip's VekCore descriptions. The five parts stand
// in place, one after the other, as the AVI RIFF layout has them
// (MainAVIHeader, AVIStreamHeader, BITMAPINFOHEADER, AVIStreamHeader,
// WAVEFORMATEXTENSIBLE), every integer little-endian.

#include "makerlibs/vekcore/VekCore.h"

#include <cstddef>

class CAviHeadersBase {
public:
    // Offsets and sizes of the parts in Bytes().
    static constexpr size_t kMainOffset = 0;
    static constexpr size_t kMainSize = 64; // "avih", 56, the header
    static constexpr size_t kVideoStreamOffset = 64;
    static constexpr size_t kStreamHeaderSize = 64; // "strh", 56, the header
    static constexpr size_t kVideoFormatOffset = 128;
    static constexpr size_t kVideoFormatSize = 40;
    static constexpr size_t kAudioStreamOffset = 168;
    static constexpr size_t kAudioFormatOffset = 232;
    static constexpr size_t kAudioFormatSize = 40;
    static constexpr size_t kSetSize = 272;

    CAviHeadersBase() = default;
    virtual ~CAviHeadersBase() = default;

    // Fills the set from the descriptions; either may be null, not both
    // (E_INVALIDARG, the set then as it was). 0 otherwise. The builders
    // differ in the hooks below.
    virtual HRESULT Build(IVekCoreVideoDescription* video, IVekCoreAudioDescription* audio);
    // The empty set: the tags, sizes and types, AVIF_HASINDEX, one plane,
    // an audio scale of 1 and the extensible format tag.
    virtual void Reset();

    const BYTE* Bytes() const { return m_bytes; }
    const BYTE* MainHeader() const { return m_bytes + kMainOffset; }
    const BYTE* VideoStreamHeader() const { return m_bytes + kVideoStreamOffset; }
    const BYTE* VideoFormat() const { return m_bytes + kVideoFormatOffset; }
    const BYTE* AudioStreamHeader() const { return m_bytes + kAudioStreamOffset; }
    const BYTE* AudioFormat() const { return m_bytes + kAudioFormatOffset; }

protected:
    // How the two builders differ: the height used for a coded one, and
    // the frame size of the video stream's buffer.
    virtual LONG MapHeight(LONG height) const { return height; }
    virtual DWORD FrameSize(DWORD fourCC, LONG width, LONG height, LONG bits) const = 0;
    // The audio format once the common fields are in; the PCM rules here.
    virtual void BuildAudioFormat(IVekCoreAudioDescription& audio, LONG channels, LONG bits);

    void Put16(size_t offset, DWORD value);
    void Put32(size_t offset, DWORD value);
    void PutTag(size_t offset, const char* tag);

    BYTE m_bytes[kSetSize] {};
};

// The headers of a DV clip: the frame size of the DV FourCCs.
class CAviDvHeaders : public CAviHeadersBase {
protected:
    DWORD FrameSize(DWORD fourCC, LONG width, LONG height, LONG bits) const override;
};

// The headers of an MPEG-2 clip: the coded heights 512, 608 and 1088 are
// the pictures' 480, 576 and 1080, and the compressed audio formats have
// tags of their own.
class CAviMpegHeaders : public CAviHeadersBase {
protected:
    LONG MapHeight(LONG height) const override;
    DWORD FrameSize(DWORD fourCC, LONG width, LONG height, LONG bits) const override;
    void BuildAudioFormat(IVekCoreAudioDescription& audio, LONG channels, LONG bits) override;
};
