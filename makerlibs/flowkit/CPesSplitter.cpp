/*
 * Reads and writes the coded fields of the system layer: time stamps, clock references, padding
 * packets and PES headers. ParsePesPacket turns a raw packet into a piece, and SplitPrivateStream
 * can then move the start of that piece's payload further on. Nothing is copied and no state is
 * kept, so a piece points into the caller's buffer and lives no longer than that. The largest
 * LONGLONG stands for a missing time stamp.
 */
#include "makerlibs/flowkit/CPesSplitter.h"

#include <cstring>

LONGLONG ReadTimeStamp(const BYTE* p)
{
    return (static_cast<LONGLONG>((p[0] >> 1) & 7) << 30) | (static_cast<LONGLONG>(p[1]) << 22)
        | (static_cast<LONGLONG>(p[2] >> 1) << 15) | (static_cast<LONGLONG>(p[3]) << 7) | (p[4] >> 1);
}

// The 33 bits go out in groups of 3, 15 and 15, with a 1 bit closing each group. With marker 2,
// 90000 becomes 21 00 05 BF 21: 90000 >> 15 is 2, the low byte of 90000 >> 7 is BF, and the low
// seven bits are 16.
void WriteTimeStamp(BYTE* p, BYTE marker, LONGLONG stamp)
{
    p[0] = static_cast<BYTE>((marker << 4) | (((stamp >> 30) & 7) << 1) | 1);
    p[1] = static_cast<BYTE>(stamp >> 22);
    p[2] = static_cast<BYTE>((((stamp >> 15) & 0x7F) << 1) | 1);
    p[3] = static_cast<BYTE>(stamp >> 7);
    p[4] = static_cast<BYTE>(((stamp & 0x7F) << 1) | 1);
}

void WriteSystemClock(BYTE* packHeader, LONGLONG scr)
{
    // The base counts 90 kHz ticks and the extension the 27 MHz remainder, 0 to 299: 27000100
    // gives base 90000 and extension 100.
    const LONGLONG base = scr / 300;
    const LONGLONG extension = scr % 300;
    BYTE* b = packHeader;
    b[4] = static_cast<BYTE>(0x44 | (((base >> 30) & 7) << 3) | ((base >> 28) & 3));
    b[5] = static_cast<BYTE>(base >> 20);
    b[6] = static_cast<BYTE>(0x04 | (((base >> 15) & 0x1F) << 3) | ((base >> 13) & 3));
    b[7] = static_cast<BYTE>(base >> 5);
    b[8] = static_cast<BYTE>(0x04 | ((base & 0x1F) << 3) | ((extension >> 7) & 3));
    b[9] = static_cast<BYTE>(((extension & 0x7F) << 1) | 1);
}

void WritePaddingPacket(BYTE* p, size_t length)
{
    // The length field has 16 bits and leaves out the first six bytes, so a packet can be at most
    // 65541 bytes long.
    const size_t data = length - 6;
    p[0] = 0;
    p[1] = 0;
    p[2] = 1;
    p[3] = 0xBE;
    p[4] = static_cast<BYTE>(data >> 8);
    p[5] = static_cast<BYTE>(data);
    std::memset(p + 6, 0xFF, data);
}

// The packet's own length field is not read; `length` alone decides where the payload ends. That
// lets a caller parse a header before the rest of the packet has arrived.
bool ParsePesPacket(const BYTE* packet, size_t length, CPesPiece& piece)
{
    if (length < 6)
        return false;
    piece.streamId = packet[3];
    piece.pts = piece.dts = 0x7FFFFFFFFFFFFFFF;
    size_t pos = 6;
    // Top bits 10 mark an MPEG-2 header. No MPEG-1 header byte accepted below starts that way, so
    // the two cannot be confused.
    if (length >= 9 && (packet[6] & 0xC0) == 0x80) {
        // MPEG-2 header: flags, then header_data_length bytes.
        const BYTE flags = packet[7];
        const size_t headerLength = packet[8];
        if (9 + headerLength > length)
            return false;
        if ((flags & 0x80) != 0 && headerLength >= 5)
            piece.pts = ReadTimeStamp(packet + 9);
        if ((flags & 0xC0) == 0xC0 && headerLength >= 10)
            piece.dts = ReadTimeStamp(packet + 14);
        // Jumps over optional fields and stuffing as well: a header length of 10 puts the payload
        // at byte 19.
        pos = 9 + headerLength;
    } else {
        // MPEG-1 header: stuffing, optional STD buffer, time stamps.
        for (int stuffing = 0; pos < length && packet[pos] == 0xFF && stuffing < 16; ++stuffing)
            ++pos;
        if (pos + 2 <= length && (packet[pos] & 0xC0) == 0x40)
            pos += 2;
        if (pos >= length)
            return false;
        const BYTE marker = packet[pos] & 0xF0;
        if (marker == 0x20) {
            if (pos + 5 > length)
                return false;
            piece.pts = ReadTimeStamp(packet + pos);
            pos += 5;
        } else if (marker == 0x30) {
            if (pos + 10 > length)
                return false;
            piece.pts = ReadTimeStamp(packet + pos);
            piece.dts = ReadTimeStamp(packet + pos + 5);
            pos += 10;
        } else if (packet[pos] == 0x0F) {
            pos += 1;
        } else {
            return false;
        }
    }
    if (piece.pts != 0x7FFFFFFFFFFFFFFF && piece.dts == 0x7FFFFFFFFFFFFFFF)
        piece.dts = piece.pts; // a DTS left out equals the PTS
    piece.data = packet + pos;
    piece.length = length - pos;
    return true;
}

void SplitPrivateStream(CPesPiece& piece)
{
    if (piece.length == 0)
        return;
    const BYTE sub = piece.data[0];
    size_t header = 1; // sub-pictures and anything unknown: the id only
    if (sub >= 0x80 && sub <= 0x9F)
        header = 4; // AC-3, DTS, SDDS: frame count and first access unit
    else if (sub >= 0xA0 && sub <= 0xAF)
        header = 7; // LPCM: the above and the three format bytes
    // A payload shorter than its header is used up entirely, so the length ends at 0 instead of
    // wrapping round.
    if (header > piece.length)
        header = piece.length;
    piece.subStreamId = sub;
    piece.subHeader = piece.data + 1;
    piece.subHeaderLength = header - 1;
    piece.data += header;
    piece.length -= header;
}
