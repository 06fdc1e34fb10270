#pragma once
// Audio cut into the access units the muxer stamps: MPEG audio and AC-3
// frames found by their headers (Flowkit reads them), LPCM in blocks of
// 1/600 s; and MPEG audio decoded into 16-bit LPCM when a title asks for it.

#include "platform/base/WinTypes.h"

#include <deque>
#include <memory>
#include <vector>

enum class CAudioCoding { Mpeg, Ac3, Lpcm };

// One frame or LPCM block as the muxer takes it.
struct CAudioUnit {
    std::vector<BYTE> bytes;
    DWORD samples { 0 };
};

class CAudioFramer {
public:
    CAudioFramer(CAudioCoding coding, DWORD samplingRate, DWORD channels, DWORD bitsPerSample);
    void Feed(const BYTE* data, size_t size);
    void Finish();
    bool Take(CAudioUnit& unit);
    DWORD SamplingRate() const { return m_rate; }
    DWORD Channels() const { return m_channels; }
    // LPCM: bytes of one sample of every channel.
    DWORD GroupBytes() const { return m_channels * m_bits / 8; }
    // The bytes fed and not yet taken.
    size_t HeldBytes() const { return m_buffer.size() - m_start + m_readyBytes; }

private:
    // The frame length at `at`, 0 when no header starts there, -1 when
    // more bytes are needed to tell.
    long FrameLength(size_t at, DWORD& samples);
    void Compact();

    CAudioCoding m_coding;
    DWORD m_rate { 48000 };
    DWORD m_channels { 2 };
    DWORD m_bits { 16 };
    std::vector<BYTE> m_buffer;
    size_t m_start { 0 };
    std::deque<CAudioUnit> m_ready;
    size_t m_readyBytes { 0 };
};

// MPEG audio frames in, big-endian 16-bit interleaved samples out.
class CMpegToLpcm {
public:
    CMpegToLpcm();
    ~CMpegToLpcm();
    CMpegToLpcm(const CMpegToLpcm&) = delete;
    CMpegToLpcm& operator=(const CMpegToLpcm&) = delete;

    // False when the frame cannot be decoded at all.
    bool Decode(const CAudioUnit& frame, std::vector<BYTE>& pcm);
    DWORD SamplingRate() const { return m_rate; }
    DWORD Channels() const { return m_channels; }

private:
    struct CState;
    std::unique_ptr<CState> m_state;
    DWORD m_rate { 0 };
    DWORD m_channels { 0 };
};
