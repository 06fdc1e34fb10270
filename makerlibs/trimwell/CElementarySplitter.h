#pragma once
// The elementary pass of one stream: takes PES payloads in stream order and
// cuts them into units (video: a picture with the headers before it; MPEG
// audio: one frame), each with the time stamps of the PES its picture or
// frame began in.

#include "makerlibs/trimwell/CPacketStamps.h"
#include "makerlibs/trimwell/Trimwell.h"
#include "platform/base/WinTypes.h"

#include <cstddef>
#include <functional>
#include <vector>

struct CElementaryUnit {
    const BYTE* data { nullptr };
    size_t length { 0 };
    LONGLONG pts { TRIMWELL_NO_TIME_STAMP };
    LONGLONG dts { TRIMWELL_NO_TIME_STAMP };
};

using CUnitSink = std::function<void(const CElementaryUnit&)>;

class CElementarySplitter {
public:
    enum class Kind { Video, MpegAudio };

    explicit CElementarySplitter(Kind kind) : m_kind(kind) { }

    void Feed(const BYTE* data, size_t length, LONGLONG pts, LONGLONG dts, const CUnitSink& sink);
    // Hands out what is held and starts afresh.
    void Flush(const CUnitSink& sink);

private:
    struct CPacketStamp {
        ULONGLONG position { 0 }; // of the packet's first byte in the stream
        LONGLONG pts { TRIMWELL_NO_TIME_STAMP };
        LONGLONG dts { TRIMWELL_NO_TIME_STAMP };
        bool used { false };
    };

    void SplitVideo(const CUnitSink& sink);
    void SplitAudio(const CUnitSink& sink, bool flushing);
    // The stamps of the packet that holds `position`, once per packet.
    bool TakeStamp(ULONGLONG position, LONGLONG& pts, LONGLONG& dts);
    void Emit(size_t length, LONGLONG pts, LONGLONG dts, const CUnitSink& sink);

    Kind m_kind;
    std::vector<BYTE> m_held;      // bytes not yet handed out
    ULONGLONG m_heldPosition { 0 }; // stream position of m_held[0]
    ULONGLONG m_fed { 0 };          // bytes fed so far
    CPacketStamps<CPacketStamp> m_stamps;

    // Video: the held unit's picture and stamps, and where scanning goes on.
    size_t m_scanned { 0 };
    bool m_hasPicture { false };
    LONGLONG m_unitPts { TRIMWELL_NO_TIME_STAMP };
    LONGLONG m_unitDts { TRIMWELL_NO_TIME_STAMP };

    // Audio: the next frame's stamp when its packet gave none.
    LONGLONG m_nextAudioPts { TRIMWELL_NO_TIME_STAMP };
};
