#pragma once
// Walks a video elementary stream, given in pieces as the demultiplexer
// cuts it, and keeps what the parser reports: the first sequence header
// (with its extensions) and the video description it gives, and one entry
// per GOP with the frames it covers and where a reader must start for it.
//
// Frame numbers: a GOP's first frame is the sum of the pictures of the
// GOPs before it (pictures before the first GOP header are not counted); a
// picture's frame is its GOP's first frame plus its temporal reference.
// The two fields of a field-coded frame count once.

#include "makerlibs/flowkit/MpegRecords.h"
#include "platform/base/WinTypes.h"

#include <cstddef>
#include <vector>

class CVideoEsScanner {
public:
    struct CGop {
        ULONGLONG esOffset { 0 };    // of its first header: the sequence header right before it, else itself
        ULONGLONG demuxOffset { 0 }; // the unit offset of the piece that header began in
        LONG firstFrame { 0 };
        LONG pictures { 0 };
        LONG intraFrame { -1 };      // frame of its first I picture, -1 when it has none
        bool closed { false };
    };

    // `unitOffset` as CPesPiece gives it; `pts` for the first picture that
    // begins in this piece.
    void Feed(const BYTE* data, size_t length, ULONGLONG unitOffset, LONGLONG pts);
    void Finish();

    bool HasSequence() const { return m_haveSequence; }
    const MpegVideoInfo& Info() const { return m_info; }
    const std::vector<BYTE>& SequenceHeader() const { return m_sequenceHeader; }
    const std::vector<CGop>& Gops() const { return m_gops; }
    LONG Frames() const;
    // PTS of the first picture in display order, 0 when not known.
    LONGLONG FirstPts() const { return m_firstPts; }

private:
    void StartUnit(BYTE code);
    void FinishUnit(bool trimPrefix);
    void OnPicture();
    void CloseGop();

    // Start code search.
    int m_zeros { 0 };
    bool m_expectCode { false };
    ULONGLONG m_esPosition { 0 };      // bytes seen so far
    ULONGLONG m_tailOffset[2] { 0, 0 }; // unit offsets of the last two bytes seen before this piece
    ULONGLONG m_prefixEs { 0 };
    ULONGLONG m_prefixOffset { 0 };
    bool m_prefixInPiece { false };     // its first byte lies in the piece being fed
    ULONGLONG m_prefixSerial { 0 };
    ULONGLONG m_pieceSerial { 0 };
    LONGLONG m_piecePts { 0x7FFFFFFFFFFFFFFF };
    bool m_piecePtsUsed { false };

    // The unit being read.
    int m_code { -1 };
    std::vector<BYTE> m_unit;
    size_t m_unitLimit { 0 };
    ULONGLONG m_unitSeen { 0 };
    ULONGLONG m_unitEs { 0 };
    ULONGLONG m_unitOffset { 0 };
    LONGLONG m_unitPts { 0x7FFFFFFFFFFFFFFF };

    // What the units told.
    MpegVideoInfo m_info;
    bool m_haveSequence { false };
    bool m_haveSequenceExtension { false };
    bool m_progressiveSequence { true };
    bool m_haveFieldOrder { false };
    std::vector<BYTE> m_sequenceHeader;
    int m_copy { 0 }; // 0 not begun, 1 copying, 2 done
    bool m_headerPending { false }; // a sequence header followed so far only by extensions
    ULONGLONG m_headerEs { 0 };
    ULONGLONG m_headerOffset { 0 };

    std::vector<CGop> m_gops;
    LONG m_gopCoded { 0 };
    LONG m_gopMaxReference { -1 };
    bool m_gopOpen { false };
    int m_lastReference { -1 };
    bool m_lastWasField { false };   // the last picture was a first field
    bool m_pictureIsSecondField { false };
    bool m_firstPictureSeen { false };
    LONGLONG m_firstPts { 0 };
};
