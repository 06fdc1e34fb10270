#pragma once
// The program-stream path: packs and PES packets of MPEG-1 or MPEG-2
// program streams taken apart, the payload of the wanted video stream and
// of the wanted audio stream (private-stream audio without its sub-stream
// header) handed on. Time stamps in the stream are not used: the muxer
// stamps the pictures and frames itself.

#include "platform/base/WinTypes.h"

#include <functional>
#include <vector>

class CSystemStreamReader {
public:
    using CSink = std::function<void(const BYTE* data, size_t size)>;
    CSystemStreamReader(BYTE videoId, BYTE audioId, BYTE audioSubId, CSink video, CSink audio);
    // False when the bytes are not a program stream.
    bool Feed(const BYTE* data, size_t size);

private:
    // Bytes used at the buffer's start, 0 when more are needed, -1 on garbage.
    long ParseOne();
    void Payload(BYTE streamId, const BYTE* data, size_t size);

    BYTE m_videoId;
    BYTE m_audioId;
    BYTE m_audioSubId;
    CSink m_video;
    CSink m_audio;
    std::vector<BYTE> m_buffer;
    size_t m_start { 0 };
    size_t m_skipped { 0 };
};
