/*
 * Takes a program stream in chunks of any size and passes on the payload of one video and one
 * audio stream. Feed appends to a buffer and has ParseOne take one pack or packet at a time from
 * its start, until the rest is incomplete and waits for the next call. ParseOne finds where a
 * packet's payload begins, and Payload picks the sink by stream id.
 */
#include "makerlibs/calvex/CSystemStreamReader.h"

CSystemStreamReader::CSystemStreamReader(BYTE videoId, BYTE audioId, BYTE audioSubId, CSink video, CSink audio)
    : m_videoId(videoId)
    , m_audioId(audioId)
    , m_audioSubId(audioSubId)
    , m_video(std::move(video))
    , m_audio(std::move(audio))
{
}

bool CSystemStreamReader::Feed(const BYTE* data, size_t size)
{
    // Used bytes are erased only once they fill more than half the buffer, which keeps the cost of
    // moving the rest low.
    if (m_start > 0 && m_start * 2 > m_buffer.size()) {
        m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(m_start));
        m_start = 0;
    }
    m_buffer.insert(m_buffer.end(), data, data + size);
    for (;;) {
        const long used = ParseOne();
        if (used == 0)
            break;
        if (used < 0) {
            // Resynchronise on the next start code; a stream that never
            // shows one is not a program stream.
            ++m_start;
            if (++m_skipped > 1024 * 1024)
                return false;
            continue;
        }
        // Only an unbroken stretch of garbage counts towards the limit; one recognised unit starts
        // the count again.
        m_skipped = 0;
        m_start += static_cast<size_t>(used);
    }
    return true;
}

long CSystemStreamReader::ParseOne()
{
    const size_t left = m_buffer.size() - m_start;
    const BYTE* p = m_buffer.data() + m_start;
    if (left < 6)
        return 0;
    if (p[0] != 0 || p[1] != 0 || p[2] != 1)
        return -1;
    const BYTE code = p[3];
    if (code == 0xB9)
        return 4;
    if (code == 0xBA) {
        if ((p[4] & 0xC0) == 0x40) { // MPEG-2 pack header
            if (left < 14)
                return 0;
            // The low three bits of the last fixed byte count the stuffing bytes that follow, so a
            // pack header takes 14 to 21 bytes.
            const size_t length = 14 + (p[13] & 0x07);
            return left < length ? 0 : static_cast<long>(length);
        }
        return left < 12 ? 0 : 12;
    }
    if (code < 0xBB)
        return -1;
    const size_t length = 6 + ((static_cast<size_t>(p[4]) << 8) | p[5]);
    if (left < length)
        return 0;
    if (code == 0xBB || code == 0xBE || code == 0xBF)
        return static_cast<long>(length);

    size_t at = 6;
    if ((p[6] & 0xC0) == 0x80) { // MPEG-2 PES header
        if (length < 9)
            return static_cast<long>(length);
        // Byte 8 holds the length of the optional fields: with 5 bytes of them, the payload starts
        // at 14.
        at = 9 + p[8];
    } else { // MPEG-1: stuffing, buffer size, time stamps
        while (at < length && p[at] == 0xFF)
            ++at;
        if (at < length && (p[at] & 0xC0) == 0x40)
            at += 2;
        // One time stamp takes 5 bytes, two take 10.
        if (at < length && (p[at] & 0xF0) == 0x20)
            at += 5;
        else if (at < length && (p[at] & 0xF0) == 0x30)
            at += 10;
        else
            ++at; // 0x0F: no time stamps
    }
    if (at < length)
        Payload(code, p + at, length - at);
    return static_cast<long>(length);
}

void CSystemStreamReader::Payload(BYTE streamId, const BYTE* data, size_t size)
{
    if (streamId == m_videoId) {
        m_video(data, size);
        return;
    }
    if (streamId != m_audioId)
        return;
    if (streamId != 0xBD) {
        m_audio(data, size);
        return;
    }
    // Several private streams share id 0xBD, so the first payload byte tells them apart.
    if (size < 1 || data[0] != m_audioSubId)
        return;
    // AC-3 and DTS carry three header bytes after the sub-stream id, LPCM six.
    const size_t header = (m_audioSubId & 0xF0) == 0xA0 ? 7 : 4;
    if (size > header)
        m_audio(data + header, size - header);
}
