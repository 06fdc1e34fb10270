/*
 * Cuts an MPEG-1 or MPEG-2 video stream, fed in pieces of whatever size, into coded pictures and
 * hands each to the caller's sink. Push appends a piece and scans on from where the last scan
 * stopped; a picture goes out once the start code that ends it has arrived, and Finish gives out
 * the one still open. The buffer's first byte sits at stream position m_bufferStart, which ties a
 * picture header to the time stamp of the piece it began in. Sequence and GOP headers found
 * between pictures stay in the buffer and so lead the bytes of the next picture.
 */
#include "makerlibs/picdec/MpegPictureSplitter.h"

namespace {

constexpr BYTE kPictureStart = 0x00;
constexpr BYTE kLastSliceStart = 0xAF;
constexpr BYTE kSequenceHeader = 0xB3;
constexpr BYTE kExtensionStart = 0xB5;
constexpr BYTE kSequenceEnd = 0xB7;
constexpr BYTE kGopHeader = 0xB8;
constexpr BYTE kPictureCodingExtension = 8;

// Bytes after the start code that the splitter reads for each code.
size_t HeaderBytes(BYTE code)
{
    switch (code) {
    case kPictureStart:
        return 2;
    case kGopHeader:
        // The two flags follow a 25-bit time code, so they lie in the fourth byte.
        return 4;
    case kExtensionStart:
        return 3;
    default:
        return 0;
    }
}

} // namespace

void CMpegPictureSplitter::Push(const BYTE* data, size_t length, LONGLONG timeStamp, const Sink& sink)
{
    if (data == nullptr || length == 0)
        return;
    m_pieces.emplace_back(m_streamLength, timeStamp);
    m_streamLength += length;
    m_buffer.insert(m_buffer.end(), data, data + length);
    Scan(sink);
}

void CMpegPictureSplitter::Finish(const Sink& sink)
{
    CMpegCodedPicture last;
    const bool hasLast = m_hasPicture;
    if (hasLast) {
        last = std::move(m_current);
        last.bytes = std::move(m_buffer);
    }
    // Reset comes before the sink, so the splitter can take a new stream even if the sink throws.
    // Headers with no picture after them are discarded here.
    Reset();
    if (hasLast)
        sink(std::move(last));
}

void CMpegPictureSplitter::Reset()
{
    *this = CMpegPictureSplitter();
}

void CMpegPictureSplitter::Scan(const Sink& sink)
{
    size_t i = m_scanned;
    for (;;) {
        // Read anew each round, because Emit shortens the buffer.
        const size_t size = m_buffer.size();
        while (i + 3 < size && !(m_buffer[i] == 0 && m_buffer[i + 1] == 0 && m_buffer[i + 2] == 1))
            ++i;
        if (i + 3 >= size) {
            m_scanned = i; // the last bytes may begin a start code
            break;
        }
        const BYTE code = m_buffer[i + 3];
        if (i + 4 + HeaderBytes(code) > size) {
            m_scanned = i; // its header is still to come
            break;
        }
        const BYTE* header = m_buffer.data() + i + 4;

        if (code == kPictureStart) {
            if (m_hasPicture) {
                // Two field pictures make one coded picture: a second header joins the first only
                // if that one was a field with slices already seen. A third header always starts a
                // new picture.
                const bool secondField = m_sawSlice && m_pictureStructure != 3 && m_pictureHeaders == 1;
                if (!secondField) {
                    Emit(i, sink);
                    i = 0; // look at this picture again as the start of the next one
                    continue;
                }
                m_pictureHeaders = 2;
                m_sawSlice = false;
            } else {
                m_hasPicture = true;
                m_pictureHeaders = 1;
                m_sawSlice = false;
                m_pictureStructure = 3; // MPEG-1 and pictures without the extension are frames
                m_current.pictureOffset = i;
                // Ten bits of reference, then three of type: bytes 0x01 0x50 give reference 5 and
                // type 2.
                m_current.temporalReference = (header[0] << 2) | (header[1] >> 6);
                m_current.codingType = (header[1] >> 3) & 7;
                m_current.timeStamp = StampAt(m_bufferStart + i);
            }
        } else if (code == kSequenceHeader || code == kGopHeader) {
            if (m_hasPicture) {
                Emit(i, sink);
                i = 0;
                continue;
            }
            if (code == kSequenceHeader) {
                m_current.hasSequenceHeader = true;
            } else {
                m_current.hasGopHeader = true;
                m_current.closedGop = (header[3] & 0x40) != 0;
                m_current.brokenLink = (header[3] & 0x20) != 0;
            }
        } else if (code == kExtensionStart) {
            // Only the first header's extension counts, so a second field does not change the
            // structure.
            if (m_hasPicture && m_pictureHeaders == 1 && !m_sawSlice && (header[0] >> 4) == kPictureCodingExtension)
                m_pictureStructure = header[2] & 3;
        } else if (code == kSequenceEnd) {
            if (m_hasPicture) {
                // The end code's own four bytes stay with the picture it closes.
                Emit(i + 4, sink);
                i = 0;
                continue;
            }
        } else if (code <= kLastSliceStart) {
            if (m_hasPicture)
                m_sawSlice = true;
        }
        i += 4;
    }

    if (m_buffer.size() > kMaxPictureBytes) {
        // No picture ends in this much data: it is not a stream we can cut.
        const size_t keep = 3;
        // The last three bytes are kept because a start code may have begun in them.
        const size_t drop = m_buffer.size() - keep;
        m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(drop));
        m_bufferStart += drop;
        m_current = CMpegCodedPicture();
        m_hasPicture = false;
        m_sawSlice = false;
        m_pictureHeaders = 0;
        m_scanned = 0;
    }
}

void CMpegPictureSplitter::Emit(size_t end, const Sink& sink)
{
    CMpegCodedPicture picture = std::move(m_current);
    picture.bytes.assign(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(end));
    m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(end));
    m_bufferStart += end;
    size_t obsolete = 0;
    // The piece that covers the new buffer start must stay: with pieces at 0, 1000 and 2000 and a
    // start of 1500, only the first goes.
    while (obsolete + 1 < m_pieces.size() && m_pieces[obsolete + 1].first <= m_bufferStart)
        ++obsolete;
    m_pieces.erase(m_pieces.begin(), m_pieces.begin() + static_cast<std::ptrdiff_t>(obsolete));

    // The state is that of the next picture before the sink runs, so that an
    // exception from it leaves the splitter ready for the next piece.
    m_current = CMpegCodedPicture();
    m_hasPicture = false;
    m_sawSlice = false;
    m_pictureStructure = 3;
    m_pictureHeaders = 0;
    m_scanned = 0;
    sink(std::move(picture));
}

LONGLONG CMpegPictureSplitter::StampAt(ULONGLONG position) const
{
    // The last piece starting at or before the position wins, so a start code split across two
    // pieces takes the earlier one's stamp.
    LONGLONG stamp = 0;
    for (const auto& [start, timeStamp] : m_pieces) {
        if (start > position)
            break;
        stamp = timeStamp;
    }
    return stamp;
}
