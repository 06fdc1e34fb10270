#pragma once
// The co-processor of MPEG-2 clips (video track types 11, 12 and 20): one
// GXF media packet of the video track holds one coded picture. The open
// reads the first two pictures ahead: the first sequence header completes
// the video description and its first 76 bytes are kept for pictures that
// come without one, the first picture's headers are kept for the MXF
// writer, and a predicted picture is refused when clips become AVI. For
// AVI each picture is wrapped in the frame layout of the AVI codec; for
// MXF its payload is forwarded as it is.

#include "serverlink/engine/GxfProcessor.h"
#include "serverlink/engine/MpegHeaders.h"

class CGxfMpegCoProcessor : public CGxfCoProcessor {
public:
    // Packets read ahead at most, and the pictures looked at among them.
    static constexpr int kMaxReadAhead = 32;
    static constexpr int kPicturesInspected = 2;
    // The frame header of an AVI unit: "INFO", 24, the timecode, 1, 1, 0.
    static constexpr DWORD kAviFrameHeaderSize = 32;
    // The codec information: the sequence part of the first picture's
    // headers (kind 1), or all of them with the track's GOP structure
    // (kind 2).
    static constexpr int kSequenceInfo = 1;
    static constexpr int kPictureInfo = 2;

    using CGxfCoProcessor::CGxfCoProcessor;

    // The base's open; 0x8004F017 for AC-3 or compressed audio before any
    // packet is read; then the read-ahead. 0 (also at the end of the clip
    // after a picture), S_FALSE when the clip ends before one, the check's
    // failure (0x8004F018 for a code not ours, 0x8004F015 for a predicted
    // picture that is to become AVI), 0x8004F019 for any other exception.
    HRESULT Open() override;
    boost::shared_ptr<CAviHeadersBase> GetAviHeaders() override;
    // A new copy of the first picture's record (kind 1: its sequence part);
    // empty for another kind or before a picture was checked.
    GxfCodecInfo GetCodecInfo(int kind) override;

    // One picture of the read-ahead (`index` pictures before it): the
    // description and the stored header from its sequence header while
    // none is stored, its headers parsed, the record kept for the first.
    // The parse's failure; 0x8004F015 for a P or B picture when clips
    // become AVI.
    virtual HRESULT CheckVideoPacket(IGxfMediaPacket* packet, int index);

    // The first 76 bytes of the first picture that began with a sequence
    // header; null before.
    CComPtr<IVekCoreBuffer> m_storedHeader;
    // The first picture's MPEG_INFO with the track's GOP structure.
    boost::shared_array<BYTE> m_pictureInfo;

protected:
    int OnVideoPacket(IGxfMediaPacket* packet, IUnknown** out) override;
    // The setting MXF; tests answer for the application.
    virtual DWORD MxfSetting() const { return ApplicationMxfSetting(); }

private:
    void StoreSequenceStart(const BYTE* payload, DWORD length);
    // The AVI unit's bytes: the frame header, the stored header when the
    // picture lacks its own, then the picture. False when the buffer
    // cannot be sized.
    bool FillAviFrame(CAviPacket& unit, const CGxfMediaPacket& media);
};
