#pragma once
// The system layer of a stream cut into PES payload pieces. The parser and
// the demultiplexer share it, so both see the same packets at the same
// offsets. Input comes in pieces of any size; a splitter keeps only what an
// unfinished packet needs.

#include "platform/base/WinTypes.h"

#include <cstddef>

constexpr ULONGLONG FLOWKIT_NO_OFFSET = ~0ULL;

struct CPesPiece {
    BYTE streamId { 0 };
    BYTE subStreamId { 0 };        // private stream 1 of a program stream
    WORD pid { 0 };                // transport streams
    LONGLONG pts { 0x7FFFFFFFFFFFFFFF };
    LONGLONG dts { 0x7FFFFFFFFFFFFFFF };
    const BYTE* data { nullptr };
    size_t length { 0 };
    const BYTE* subHeader { nullptr }; // the stripped sub-stream header (after its id)
    size_t subHeaderLength { 0 };
    // Where a reader must start so that this PES comes out: the pack that
    // holds it (program streams), the TS packet that began it, the byte.
    ULONGLONG unitOffset { 0 };
};

class IPesSink {
public:
    virtual void OnPes(const CPesPiece& piece) = 0;

protected:
    ~IPesSink() = default;
};

class CPesSplitter {
public:
    virtual ~CPesSplitter() = default;
    // Offsets of the pieces count from `offset` on.
    virtual void Reset(ULONGLONG offset) = 0;
    virtual void Feed(const BYTE* data, size_t length, IPesSink& sink) = 0;
    // Hands out what unbounded packets gathered so far.
    virtual void EndOfInput(IPesSink&) { }
};

// PTS or DTS from its five coded bytes.
LONGLONG ReadTimeStamp(const BYTE* p);

// PTS or DTS into its five coded bytes, behind the four bits of `marker`
// (2: a PTS alone, 3: a PTS a DTS follows, 1: that DTS).
void WriteTimeStamp(BYTE* p, BYTE marker, LONGLONG stamp);

// The system clock reference (27 MHz) into bytes 4 to 9 of an MPEG-2 pack
// header, with their marker bits; the base keeps its low 33 bits.
void WriteSystemClock(BYTE* packHeader, LONGLONG scr);

// A padding packet of `length` bytes (at least 6) at `p`.
void WritePaddingPacket(BYTE* p, size_t length);

// One PES packet from its start code (the whole packet, `length` bytes):
// fills the stream id, time stamps and payload of `piece`. False when the
// header does not fit.
bool ParsePesPacket(const BYTE* packet, size_t length, CPesPiece& piece);

// Private stream 1 of a program stream: takes the sub-stream id and header
// off the payload.
void SplitPrivateStream(CPesPiece& piece);
