#pragma once
// MPEG video elementary data cut into pictures, each with the sequence and
// GOP headers that lead it, and what the muxer needs to know of each: its
// type, temporal reference, field count and whether it opens a GOP.

#include "platform/base/WinTypes.h"

#include <deque>
#include <vector>

struct CVideoSequence {
    bool valid { false };
    DWORD width { 0 };
    DWORD height { 0 };
    DWORD frameRateCode { 0 };
    bool progressive { false };
    std::vector<BYTE> header; // sequence header with its extension, for GOPs that lack one
};

struct CVideoPicture {
    std::vector<BYTE> bytes;
    int type { 0 };              // 1 I, 2 P, 3 B
    int temporalReference { 0 };
    int fields { 2 };            // display duration in fields
    bool opensGop { false };     // a GOP or sequence header leads it
    bool hasSequenceHeader { false };
    bool endsSequence { false };
    LONGLONG givenPts { 0x7FFFFFFFFFFFFFFF }; // the caller's, 27 MHz
};

// Parses the headers of one picture (up to its first slice); updates the
// sequence from a sequence header. False when the bytes hold no picture.
bool ParsePicture(CVideoPicture& picture, CVideoSequence& sequence);

// Cuts a byte stream into pictures: a picture ends where the headers of
// the next begin.
class CVideoSplitter {
public:
    void Feed(const BYTE* data, size_t size, LONGLONG givenPts);
    // The rest as a last picture, when it holds one.
    void Finish();
    bool HasPicture() const { return !m_ready.empty(); }
    std::vector<BYTE> TakePicture(LONGLONG& givenPts);
    // The bytes fed and not yet taken.
    size_t HeldBytes() const { return m_buffer.size() - m_start + m_readyBytes; }

private:
    void Emit(size_t end);
    std::vector<BYTE> m_buffer;
    size_t m_start { 0 };
    size_t m_scan { 0 };
    bool m_sawSlice { false };
    LONGLONG m_pts { 0x7FFFFFFFFFFFFFFF };
    LONGLONG m_nextPts { 0x7FFFFFFFFFFFFFFF };
    struct CReady {
        std::vector<BYTE> bytes;
        LONGLONG pts;
    };
    std::deque<CReady> m_ready;
    size_t m_readyBytes { 0 };
};
