/*
 * Cuts a video elementary stream into units at its start codes and builds the GOP table, the
 * stream info and a copy of the first sequence header. Feed takes pieces of any size and carries
 * its state across their borders. StartUnit decides how much of a unit to keep, and FinishUnit
 * evaluates it once the next start code shows where it ended. Pieces must therefore come in stream
 * order, with Finish called last to close the final unit and GOP.
 */
#include "makerlibs/flowkit/CVideoEsScanner.h"

#include "makerlibs/flowkit/MpegVideoHeaders.h"

#include <algorithm>
#include <cstring>

namespace {

// The same value that a PES piece carries when it has no time stamp.
constexpr LONGLONG kNoTime = 0x7FFFFFFFFFFFFFFF;
constexpr size_t kHeaderLimit = 65536; // bytes kept of a unit that goes into the sequence header copy

constexpr BYTE kPicture = 0x00;
constexpr BYTE kUserData = 0xB2;
constexpr BYTE kSequence = 0xB3;
constexpr BYTE kExtension = 0xB5;
constexpr BYTE kGop = 0xB8;

} // namespace

LONG CVideoEsScanner::Frames() const
{
    // OnPicture keeps the last GOP's count current, so this also holds in the middle of a scan.
    return m_gops.empty() ? 0 : m_gops.back().firstFrame + m_gops.back().pictures;
}

void CVideoEsScanner::Feed(const BYTE* data, size_t length, ULONGLONG unitOffset, LONGLONG pts)
{
    ++m_pieceSerial;
    m_piecePts = pts;
    m_piecePtsUsed = false;
    size_t i = 0;
    while (i < length) {
        if (!m_expectCode && (m_code < 0 || m_unit.size() >= m_unitLimit)) {
            // Nothing to keep: jump to the next 0x01, minding the zeros before it.
            const void* one = std::memchr(data + i, 1, length - i);
            const size_t j = one != nullptr ? static_cast<size_t>(static_cast<const BYTE*>(one) - data) : length;
            if (j > i) {
                size_t k = j;
                while (k > i && j - k < 2 && data[k - 1] == 0)
                    --k;
                int run = static_cast<int>(j - k);
                // If the zeros reach back to where the skip began, those seen before it count too:
                // a piece ending in 00 and one starting with 00 01 give a run of 2.
                if (k == i)
                    run = std::min(2, run + m_zeros);
                m_zeros = run;
                // Skipped bytes still count, because FinishUnit derives the unit's true length
                // from this.
                if (m_code >= 0)
                    m_unitSeen += j - i;
            }
            i = j;
            if (i == length)
                break;
        }
        const BYTE c = data[i];
        if (m_expectCode) {
            m_expectCode = false;
            StartUnit(c);
            // A picture's code is itself 00 and must not count as a zero of the next prefix.
            m_zeros = 0;
            ++i;
            continue;
        }
        if (m_code >= 0) {
            ++m_unitSeen;
            if (m_unit.size() < m_unitLimit)
                m_unit.push_back(c);
        }
        if (c == 0) {
            m_zeros = std::min(2, m_zeros + 1);
            ++i;
            continue;
        }
        if (c == 1 && m_zeros >= 2) {
            // i is at the 01, two bytes behind the first zero. At stream position 1000 with i = 0,
            // the prefix began at 998, in earlier input.
            m_prefixEs = m_esPosition + i - 2;
            // m_tailOffset[0] belongs to the last byte of the earlier input and [1] to the one
            // before it. With i = 0 the first zero is two bytes back, so [1] applies; with i = 1
            // it is [0].
            m_prefixOffset = i >= 2 ? unitOffset : m_tailOffset[1 - i];
            m_prefixInPiece = i >= 2;
            m_prefixSerial = m_pieceSerial;
            FinishUnit(true);
            m_expectCode = true;
        }
        m_zeros = 0;
        ++i;
    }
    if (length >= 2) {
        m_tailOffset[0] = m_tailOffset[1] = unitOffset;
    } else if (length == 1) {
        // A one-byte piece pushes the older entry back, so both tail bytes keep their own offsets.
        m_tailOffset[1] = m_tailOffset[0];
        m_tailOffset[0] = unitOffset;
    }
    m_esPosition += length;
}

void CVideoEsScanner::Finish()
{
    FinishUnit(false);
    // With no unit open and the GOP closed, a second call changes nothing.
    m_code = -1;
    CloseGop();
}

void CVideoEsScanner::StartUnit(BYTE code)
{
    // m_copy is 1 while the first sequence header is being copied and 2 once that is over. Only
    // extensions and user data directly behind the header belong to it.
    if (m_copy == 1 && code != kExtension && code != kUserData)
        m_copy = 2;
    m_code = code;
    m_unit.assign({ 0, 0, 1, code });
    m_unitSeen = 4;
    m_unitEs = m_prefixEs;
    m_unitOffset = m_prefixOffset;
    m_unitPts = kNoTime;
    // A PTS goes to the first picture whose start code begins in its piece. The serial differs
    // when the code byte came a piece later than the prefix; the PTS at hand is then the later
    // piece's.
    if (code == kPicture && m_prefixInPiece && m_prefixSerial == m_pieceSerial && m_piecePts != kNoTime
        && !m_piecePtsUsed) {
        m_unitPts = m_piecePts;
        m_piecePtsUsed = true;
    }
    switch (code) {
    case kSequence:
        m_unitLimit = m_haveSequence ? 16 : kHeaderLimit;
        break;
    case kExtension:
        m_unitLimit = m_copy == 1 ? kHeaderLimit : 16;
        break;
    case kUserData:
        m_unitLimit = m_copy == 1 ? kHeaderLimit : 0;
        break;
    case kGop:
    case kPicture:
        m_unitLimit = 8;
        break;
    default:
        m_unitLimit = 0; // slices and the rest: only their start matters
        break;
    }
}

void CVideoEsScanner::FinishUnit(bool trimPrefix)
{
    if (m_code < 0)
        return;
    // The next unit's 00 00 01 was counted (and maybe kept) as ours.
    const ULONGLONG own = trimPrefix ? m_unitSeen - 3 : m_unitSeen;
    if (m_unit.size() > own)
        m_unit.resize(static_cast<size_t>(own));
    // Complete means that no byte fell to the limit. Units with limit 0 still hold their four
    // start code bytes.
    const bool complete = own <= m_unitLimit || own <= 4;
    const BYTE* u = m_unit.data();
    const size_t n = m_unit.size();
    const BYTE code = static_cast<BYTE>(m_code);
    const auto copy = [&] {
        if (m_copy != 1)
            return;
        if (complete)
            m_sequenceHeader.insert(m_sequenceHeader.end(), m_unit.begin(), m_unit.end());
        else
            m_copy = 2; // too long to keep: the copy ends before it
    };

    if (code == kSequence) {
        if (!m_haveSequence && ParseSequenceHeader(u, n, m_info)) {
            m_haveSequence = true;
            // Must be set before copy() runs, or the sequence header itself would be missing from
            // the copy.
            m_copy = 1;
        }
        copy();
        m_headerPending = true;
        m_headerEs = m_unitEs;
        m_headerOffset = m_unitOffset;
    } else if (code == kExtension) {
        const int id = ExtensionId(u, n);
        if (id == 1 && m_copy == 1 && !m_haveSequenceExtension) {
            bool progressive = false;
            m_haveSequenceExtension = ParseSequenceExtension(u, n, m_info, progressive);
            m_progressiveSequence = progressive;
        } else if (id == 8) {
            CPictureCoding coding;
            if (ParsePictureCodingExtension(u, n, coding)) {
                // Structure 3 is a whole frame. A first field is noted here, after OnPicture has
                // run for it, so that the next picture can be recognised as its second field.
                if (coding.structure != 3 && !m_pictureIsSecondField)
                    m_lastWasField = true;
                // The first picture's coding extension settles the field order once, and it is
                // stored only for an interlaced sequence with a sequence extension.
                if (!m_haveFieldOrder && m_firstPictureSeen) {
                    m_haveFieldOrder = true;
                    if (m_haveSequenceExtension && !m_progressiveSequence)
                        m_info.fieldOrder = coding.topFieldFirst ? FIELD_ORDER_TOP_FIRST : FIELD_ORDER_BOTTOM_FIRST;
                }
            }
        }
        copy();
    } else if (code == kUserData) {
        copy();
    } else if (code == kGop) {
        CloseGop();
        CGop gop;
        // A GOP with a sequence header in front starts at that header, so reading from there gives
        // a decoder both.
        gop.esOffset = m_headerPending ? m_headerEs : m_unitEs;
        gop.demuxOffset = m_headerPending ? m_headerOffset : m_unitOffset;
        gop.closed = n >= 8 && (u[7] & 0x40) != 0;
        if (!m_gops.empty())
            gop.firstFrame = m_gops.back().firstFrame + m_gops.back().pictures;
        m_gops.push_back(gop);
        m_gopOpen = true;
        m_gopCoded = 0;
        m_gopMaxReference = -1;
        m_lastWasField = false;
        m_headerPending = false;
    } else if (code == kPicture) {
        OnPicture();
        m_headerPending = false;
    } else if (code != 0xB7) {
        m_headerPending = false;
    }
}

void CVideoEsScanner::OnPicture()
{
    CPictureHeader header;
    if (!m_gopOpen || !ParsePictureHeader(m_unit.data(), m_unit.size(), header))
        return;
    CGop& gop = m_gops.back();
    // The second field of a frame repeats the first one's temporal reference.
    m_pictureIsSecondField = m_lastWasField && header.temporalReference == m_lastReference;
    // Cleared even for a second field, so a third picture with the same reference counts as a new
    // frame.
    m_lastWasField = false;
    m_lastReference = header.temporalReference;
    if (m_pictureIsSecondField)
        return;
    ++m_gopCoded;
    m_gopMaxReference = std::max(m_gopMaxReference, static_cast<LONG>(header.temporalReference));
    // Pictures come in coded order, so the highest reference may run ahead of the count:
    // references 2, 0, 1 give 3 from the first picture on.
    gop.pictures = std::max(m_gopCoded, m_gopMaxReference + 1);
    const LONG frame = gop.firstFrame + header.temporalReference;
    if (header.codingType == 1 && gop.intraFrame < 0)
        gop.intraFrame = frame;
    if (!m_firstPictureSeen) {
        m_firstPictureSeen = true;
        // Reckons back to frame 0: a PTS of 10800 on frame 2 with 3600 ticks per frame gives 3600.
        // Only the first picture is asked; later time stamps do not replace it.
        if (m_unitPts != kNoTime && m_info.frameTicks > 0)
            m_firstPts = m_unitPts - static_cast<LONGLONG>(frame) * m_info.frameTicks;
    }
}

void CVideoEsScanner::CloseGop()
{
    if (!m_gopOpen)
        return;
    // A GOP without pictures ends up with 0, since the highest reference starts at -1.
    m_gops.back().pictures = std::max(m_gopCoded, m_gopMaxReference + 1);
    m_gopOpen = false;
}
