/*
 * Cuts an MPEG video stream into pictures and reads their headers. The splitter buffers chunks,
 * scans for start codes and queues a finished picture once slices have been seen and the next
 * headers begin, or at a sequence end code. ParsePicture then works on the bytes of one such
 * picture, stopping at its first slice. It carries the sequence data from call to call, so
 * pictures have to be parsed in stream order.
 */
#include "makerlibs/calvex/CVideoPictures.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr LONGLONG kNoTime = 0x7FFFFFFFFFFFFFFF;

// The offset of the next start code prefix at or after `from`, or size.
// The prefix's last byte is looked for with memchr, which runs through a
// picture's slice data many bytes at a time; a 1 not preceded by two zeros
// is passed over.
size_t FindStartCode(const BYTE* data, size_t size, size_t from)
{
    for (size_t i = from + 2; i < size;) {
        const void* one = std::memchr(data + i, 1, size - i);
        if (one == nullptr)
            break;
        const size_t at = static_cast<size_t>(static_cast<const BYTE*>(one) - data);
        if (data[at - 1] == 0 && data[at - 2] == 0)
            return at - 2;
        i = at + 1;
    }
    return size;
}

bool IsSlice(BYTE code) { return code >= 0x01 && code <= 0xAF; }
bool LeadsPicture(BYTE code) { return code == 0xB3 || code == 0xB8 || code == 0x00; }

} // namespace

// Expects a fresh CVideoPicture: the field count and the flags for leading headers are set only
// when something is found, and otherwise keep their defaults.
bool ParsePicture(CVideoPicture& picture, CVideoSequence& sequence)
{
    const BYTE* data = picture.bytes.data();
    const size_t size = picture.bytes.size();
    bool sawPicture = false;
    size_t sequenceStart = size;
    for (size_t at = FindStartCode(data, size, 0); at + 4 <= size; at = FindStartCode(data, size, at + 4)) {
        const BYTE code = data[at + 3];
        const BYTE* p = data + at + 4;
        const size_t left = size - at - 4;
        if (IsSlice(code))
            break;
        // The stored header runs through its extensions and user data, and ends at the first other
        // start code.
        if (sequenceStart != size && code != 0xB5 && code != 0xB2) {
            sequence.header.assign(data + sequenceStart, data + at);
            sequenceStart = size;
        }
        if (code == 0xB3 && left >= 8) {
            sequence.valid = true;
            // Both sizes are 12 bits and share the middle byte: 2D 01 E0 gives 0x2D0 = 720 and
            // 0x1E0 = 480.
            sequence.width = (p[0] << 4) | (p[1] >> 4);
            sequence.height = ((p[1] & 0x0F) << 8) | p[2];
            sequence.frameRateCode = p[3] & 0x0F;
            // MPEG-1 has no sequence extension and is progressive; an MPEG-2 extension that
            // follows overrides this.
            sequence.progressive = true;
            picture.opensGop = true;
            picture.hasSequenceHeader = true;
            sequenceStart = at;
        } else if (code == 0xB5 && left >= 2) {
            const int id = p[0] >> 4;
            if (id == 1) {
                sequence.progressive = (p[1] & 0x08) != 0;
            } else if (id == 8 && left >= 5 && sawPicture) {
                const int structure = p[2] & 0x03;
                const bool repeatFirst = (p[3] & 0x02) != 0;
                const bool topFirst = (p[3] & 0x80) != 0;
                if (structure != 3)
                    picture.fields = 1;
                else if (repeatFirst)
                    picture.fields = sequence.progressive ? (topFirst ? 6 : 4) : 3;
            }
        } else if (code == 0xB8) {
            picture.opensGop = true;
        } else if (code == 0x00 && left >= 2 && !sawPicture) {
            sawPicture = true;
            picture.temporalReference = (p[0] << 2) | (p[1] >> 6);
            picture.type = (p[1] >> 3) & 0x07;
        }
    }
    if (sequenceStart != size)
        sequence.header.assign(data + sequenceStart, data + size);
    picture.endsSequence = size >= 4 && data[size - 4] == 0 && data[size - 3] == 0 && data[size - 2] == 1
        && data[size - 1] == 0xB7;
    return sawPicture && picture.type >= 1 && picture.type <= 3;
}

void CVideoSplitter::Feed(const BYTE* data, size_t size, LONGLONG givenPts)
{
    if (m_start > 0 && m_start * 2 > m_buffer.size()) {
        m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(m_start));
        // The scan position is an offset into the buffer too, so it has to move with the erased
        // bytes.
        m_scan -= m_start;
        m_start = 0;
    }
    // With nothing held, the time belongs to the picture that starts here. Otherwise that picture
    // has already begun, so the time waits for the next one, unless another is already waiting.
    if (m_buffer.size() == m_start)
        m_pts = givenPts;
    else if (m_nextPts == kNoTime)
        m_nextPts = givenPts;
    m_buffer.insert(m_buffer.end(), data, data + size);
    for (;;) {
        const size_t at = FindStartCode(m_buffer.data(), m_buffer.size(), m_scan);
        if (at + 4 > m_buffer.size()) {
            // Steps back three bytes, since a start code may be split between calls: 00 00 01 can
            // end this chunk and its code byte open the next.
            m_scan = m_buffer.size() >= 3 ? std::max(m_scan, m_buffer.size() - 3) : m_scan;
            break;
        }
        const BYTE code = m_buffer[at + 3];
        m_scan = at + 4;
        if (IsSlice(code)) {
            m_sawSlice = true;
        } else if (code == 0xB7) {
            // The end code stays with the picture it follows, where ParsePicture looks for it.
            if (m_sawSlice)
                Emit(at + 4);
        } else if (LeadsPicture(code) && m_sawSlice) {
            Emit(at);
        }
    }
}

void CVideoSplitter::Emit(size_t end)
{
    m_ready.push_back({ std::vector<BYTE>(m_buffer.begin() + static_cast<std::ptrdiff_t>(m_start),
                           m_buffer.begin() + static_cast<std::ptrdiff_t>(end)),
        m_pts });
    m_readyBytes += m_ready.back().bytes.size();
    m_start = end;
    m_scan = std::max(m_scan, end);
    m_sawSlice = false;
    m_pts = m_nextPts;
    m_nextPts = kNoTime;
}

void CVideoSplitter::Finish()
{
    // Leftover bytes without a slice, such as headers alone, are dropped.
    if (m_sawSlice)
        Emit(m_buffer.size());
    m_buffer.clear();
    m_start = 0;
    m_scan = 0;
}

std::vector<BYTE> CVideoSplitter::TakePicture(LONGLONG& givenPts)
{
    // Call only while HasPicture is true, as front() needs a queue that is not empty.
    CReady ready = std::move(m_ready.front());
    m_ready.pop_front();
    m_readyBytes -= ready.bytes.size();
    givenPts = ready.pts;
    return std::move(ready.bytes);
}
