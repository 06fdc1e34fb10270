#pragma once
// One compressed DV frame read as DIF sequences (150 blocks of 80 bytes,
// 12000 bytes each): the kind of DV it carries, decoded from its VAUX and
// AAUX packs, and a description of the audio of each channel half. The
// parser keeps pointers into the caller's frame and copies nothing: the
// caller keeps the frame alive while it reads the fields.

#include "platform/base/WinError.h"

#include <cstddef>
#include <cstdint>

// The row of the format table a frame matched, the content rate and the
// pulldown phase its pack 0x64 gives.
struct VekDifFormat {
    int32_t variantCode { -1 };
    int32_t fieldRate { -1 };
    int32_t frameSize { -1 };
    int32_t fourCC { -1 };
    int32_t rateNum { -1 };
    int32_t rateDen { -1 };
    int32_t displayWidth { -1 };
    int32_t codedWidth { -1 };
    int32_t storedWidth { -1 };
    int32_t height { -1 };
    int32_t fieldOrder { 0 }; // 1 interlaced standard definition, 0 at 1080 lines, 2 progressive
    int32_t scan { -1 };
    int32_t contentRateNum { -1 };
    int32_t contentRateDen { -1 };
    int32_t pulldownPhase { 15 };
};

// The audio of one channel half, from its AAUX source pack.
struct VekDifAudio {
    int32_t channels { -1 };
    int32_t bitsPerSample { -1 };
    int32_t sampleRate { -1 };
    int32_t samples { -1 }; // in this frame
    int32_t locked { 0 };
};

struct VekDifTimecode {
    int32_t state { 0 };
    int32_t value { -1 };
};

class CVekDifParser {
public:
    static constexpr size_t kSequenceSize = 12000;
    static constexpr int kMaxChannels = 4;
    static constexpr int kAudioRecords = 2 * kMaxChannels;

    CVekDifParser() = default;
    virtual ~CVekDifParser() = default;

    // 1 when the frame was recognised, E_FAIL when not.
    HRESULT Parse(const BYTE* frame, size_t length);

    // The first pack (ID and four data bytes) with this ID, sequence by
    // sequence: the AAUX packs, the VAUX packs, the subcode packs; null when
    // none lies wholly within `length`.
    static const BYTE* FindPack(const BYTE* frame, size_t length, BYTE id);

    const BYTE* frame { nullptr };
    size_t length { 0 };
    int32_t sequences { 0 };
    int32_t sequencesPerChannel { 0 };
    int32_t channelCount { 0 };
    int32_t applicationId { -1 };

    const BYTE* vauxSource { nullptr };        // 0x60
    const BYTE* vauxSourceControl { nullptr }; // 0x61
    const BYTE* vauxRecordDate { nullptr };    // 0x62
    const BYTE* vauxRecordTime { nullptr };    // 0x63
    const BYTE* vauxContentRate { nullptr };   // 0x64
    const BYTE* aauxSource[kAudioRecords] {};  // 0x50, half 0 and 1 of channel 0, then channel 1 ...
    const BYTE* aauxSourceControl { nullptr }; // 0x51
    const BYTE* aauxRecordDate { nullptr };    // 0x52
    const BYTE* aauxRecordTime { nullptr };    // 0x53
    const BYTE* subcodeTimecode { nullptr };   // 0x13
    const BYTE* subcodeBinaryGroup { nullptr }; // 0x14

    VekDifFormat format;

    int32_t audioChannelTotal { 0 };
    int32_t audioChannelTotalEven { 0 };
    int32_t largestSampleCount { 0 };
    VekDifAudio audio[kAudioRecords];
    VekDifTimecode timecodes[2];

private:
    bool DecodeAudio(int record, const BYTE* pack);
    bool DecodeFormat();
    void CorrectVariantCode(int lockedMode, int frequencyBits);
    void ReadContentRate();
};
