#pragma once
// Cuts an MPEG-1/2 video elementary stream, arriving in pieces of any size,
// into coded pictures: each with the sequence and GOP headers in front of
// it, and both fields when a frame is coded as two field pictures. The
// picture header is read here because the decoder library does not report
// the temporal reference, and every picture index rests on it.

#include "platform/base/WinTypes.h"

#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

struct CMpegCodedPicture {
    std::vector<BYTE> bytes;       // from its first header to the next picture's
    size_t pictureOffset { 0 };    // of the (first) picture start code in `bytes`
    bool hasSequenceHeader { false };
    bool hasGopHeader { false };
    bool closedGop { false };
    bool brokenLink { false };
    int temporalReference { 0 };   // 10 bits
    int codingType { 0 };          // 1 I, 2 P, 3 B, 4 D
    LONGLONG timeStamp { 0 };      // of the piece the picture start code began in
};

class CMpegPictureSplitter {
public:
    using Sink = std::function<void(CMpegCodedPicture&&)>;

    // A picture is handed on as soon as the next one (or a sequence or GOP
    // header, or the sequence end) begins.
    void Push(const BYTE* data, size_t length, LONGLONG timeStamp, const Sink& sink);
    // Hands on the last picture, then starts over.
    void Finish(const Sink& sink);
    void Reset();

    // Bytes held without a picture boundary are dropped beyond this, so
    // that a stream without start codes cannot grow the buffer forever.
    static constexpr size_t kMaxPictureBytes = 16u << 20;

private:
    void Scan(const Sink& sink);
    void Emit(size_t end, const Sink& sink);
    LONGLONG StampAt(ULONGLONG position) const;

    std::vector<BYTE> m_buffer;        // the picture being gathered, then unscanned bytes
    size_t m_scanned { 0 };            // start codes before this offset are handled
    ULONGLONG m_bufferStart { 0 };     // stream position of m_buffer[0]
    ULONGLONG m_streamLength { 0 };
    std::vector<std::pair<ULONGLONG, LONGLONG>> m_pieces; // start position, time stamp

    CMpegCodedPicture m_current;       // headers seen so far (bytes are in m_buffer)
    bool m_hasPicture { false };
    bool m_sawSlice { false };
    int m_pictureStructure { 3 };      // of the first picture: 3 frame, 1 or 2 a field
    int m_pictureHeaders { 0 };
};
