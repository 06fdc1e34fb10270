/*
 * Collects input until a whole pack header or packet is there, then steps from start code to start
 * code and hands out the wanted PES. The unfinished rest and the offset of the latest pack carry
 * over between calls to Feed, so Reset must come before input from another position. Pieces point
 * into the buffer and are good only during OnPes, and the sink must not feed or reset the splitter
 * from there.
 */
#include "makerlibs/flowkit/CProgramStreamSplitter.h"

#include <algorithm>

namespace {

bool WantedStream(BYTE id)
{
    return id == 0xBD || (id >= 0xC0 && id <= 0xEF);
}

} // namespace

void CProgramStreamSplitter::Reset(ULONGLONG offset)
{
    m_buffer.clear();
    m_bufferOffset = offset;
    m_packOffset = FLOWKIT_NO_OFFSET;
}

void CProgramStreamSplitter::Feed(const BYTE* data, size_t length, IPesSink& sink)
{
    m_buffer.insert(m_buffer.end(), data, data + length);
    const BYTE* b = m_buffer.data();
    const size_t size = m_buffer.size();
    size_t p = 0;
    // Every turn either moves p on or waits for more input.
    while (size - p >= 4) {
        // The search stops at a zero among the last two bytes, so a start code cut by the end of
        // the input is still found next time.
        if (b[p] != 0 || b[p + 1] != 0 || b[p + 2] != 1) {
            const BYTE* next = b + p + 1;
            const BYTE* end = b + size;
            while (next + 3 <= end && (next[0] != 0 || next[1] != 0 || next[2] != 1))
                next = std::find(next + 1, end, BYTE { 0 });
            p = std::min(static_cast<size_t>(next - b), size);
            continue;
        }
        const BYTE code = b[p + 3];
        const size_t available = size - p;
        if (code == 0xBA) {
            if (available < 5)
                break;
            size_t packLength = 0;
            if ((b[p + 4] & 0xC0) == 0x40) {
                if (available < 14)
                    break;
                // The low three bits of byte 13 count stuffing bytes: a value of 3 makes the
                // header 17 bytes long.
                packLength = 14 + (b[p + 13] & 7);
            } else if ((b[p + 4] & 0xF0) == 0x20) {
                packLength = 12;
            } else {
                p += 1; // not a pack header after all
                continue;
            }
            if (available < packLength)
                break;
            m_packOffset = m_bufferOffset + p;
            p += packLength;
        } else if (code == 0xB9) {
            p += 4;
        } else if (code >= 0xBB) {
            if (available < 6)
                break;
            const size_t packetLength = 6 + ((static_cast<size_t>(b[p + 4]) << 8) | b[p + 5]);
            if (available < packetLength)
                break;
            CPesPiece piece;
            if (WantedStream(code) && ParsePesPacket(b + p, packetLength, piece)) {
                if (code == 0xBD)
                    SplitPrivateStream(piece);
                // Before the first pack has been seen, the packet's own offset has to do.
                piece.unitOffset = m_packOffset != FLOWKIT_NO_OFFSET ? m_packOffset : m_bufferOffset + p;
                sink.OnPes(piece);
            }
            p += packetLength;
        } else {
            p += 1; // a start code that has no place at this level
        }
    }
    // Used bytes go only after the loop, because b and the pieces point into the buffer. The
    // offset moves along to keep matching its first byte.
    m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(p));
    m_bufferOffset += p;
}
