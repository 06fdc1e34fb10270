/*
 * Walks the start codes of a buffer and copies header fields bit by bit into one MPEG_INFO.
 * ParseMpegHeaders drives the walk: it finds a code, hands the shared bit reader to the matching
 * header function, then looks for the next code, until the first picture and its extensions are
 * done. The reader throws when bits run out, and Guarded turns that into an HRESULT at the edge of
 * each header function. Order matters, because the display extension's layout depends on fields
 * that the sequence extension and the picture coding extension stored earlier.
 * ParseSequenceHeaderOnly is the short route for a buffer that begins with a sequence header.
 */
#include "serverlink/engine/MpegHeaders.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

// The whole 32-bit code, compared with ReadStartCode; the values below are just the last byte, as
// NextStartCodeValue gives it after the 00 00 01 prefix.
constexpr DWORD kSequenceHeaderCode = 0x000001B3;
constexpr DWORD kSequenceHeaderValue = 0xB3;
constexpr DWORD kExtensionValue = 0xB5;
constexpr DWORD kGroupValue = 0xB8;
constexpr DWORD kPictureValue = 0x00;
// The extension identifiers are the first 4 bits behind a B5 start code and tell one extension
// from another.
constexpr BYTE kPictureCodingExtension = 8;
constexpr BYTE kPictureDisplayExtension = 7;
constexpr BYTE kPredicted = 2;
constexpr BYTE kBidirectional = 3;
constexpr BYTE kFramePicture = 3;

struct Ratio {
    DWORD first;
    DWORD second;
};

// By aspect_ratio_information: the display aspect (1 is square samples).
constexpr Ratio kAspectRatios[] = { { 0, 0 }, { 1, 1 }, { 4, 3 }, { 16, 9 }, { 221, 100 } };
// By frame_rate_code.
constexpr Ratio kFrameRates[] = { { 0, 0 }, { 24000, 1001 }, { 24, 1 }, { 25, 1 }, { 30000, 1001 }, { 30, 1 },
    { 50, 1 }, { 60000, 1001 }, { 60, 1 } };

// A plain return inside the lambda ends the lambda alone and comes out as S_OK; failure has to be
// thrown. Fields stored before a throw keep their new values.
template <typename Read>
HRESULT Guarded(Read read)
{
    try {
        read();
        return S_OK;
    } catch (HRESULT hr) {
        return hr;
    } catch (...) {
        return E_FAIL;
    }
}

BYTE Bit(CMpegBitReader& reader) { return static_cast<BYTE>(reader.ReadBits(1)); }
BYTE Bits8(CMpegBitReader& reader, int n) { return static_cast<BYTE>(reader.ReadBits(n)); }

// The next start code's value; E_FAIL when the data ends before one.
HRESULT NextStartCodeValue(CMpegBitReader& reader, DWORD& value)
{
    // SkipToStartCode succeeds even when it finds no prefix, but then no bytes are left and the
    // 8-bit read below fails with E_FAIL.
    HRESULT hr = reader.SkipToStartCode(reader.BytesLeft());
    if (FAILED(hr))
        return hr;
    return Guarded([&] { value = reader.ReadBits(8); });
}

// Gives 1 to 3, the size range of the offset arrays. The sequence extension and the picture coding
// extension must be in the record first. An interlaced frame picture (structure 3) with
// repeat_first_field gives 3; a single field gives 1.
BYTE FrameCentreOffsets(const MPEG_INFO& info)
{
    if (info.progressive_sequence) {
        if (info.repeat_first_field)
            return info.top_field_first ? 3 : 2;
        return 1;
    }
    if (info.picture_structure != kFramePicture)
        return 1;
    return info.repeat_first_field ? 3 : 2;
}

// The picture header is read: its extensions up to the next start code of
// another kind. The picture stands whatever they hold.
HRESULT ReadPictureExtensions(CMpegBitReader& reader, MPEG_INFO& info)
{
    DWORD value = 0;
    if (FAILED(NextStartCodeValue(reader, value)))
        return E_FAIL;
    // The coding extension has to come first, since the display extension's offset count is worked
    // out from its fields. Any other start code, or a failed read, ends the search with S_OK.
    if (value != kExtensionValue || FAILED(ReadMpegPictureCodingExtension(reader, info)))
        return S_OK;
    for (;;) {
        if (FAILED(NextStartCodeValue(reader, value)))
            return E_FAIL;
        // With codes B5 (identifier 8), B5 (identifier 7) and then 01, the 01 ends the loop and
        // the result is S_OK. Data that ends with no further start code gives E_FAIL instead.
        if (value != kExtensionValue || FAILED(ReadMpegPictureExtension(reader, info)))
            return S_OK;
    }
}

} // namespace

// Null data counts as an empty buffer, so the first read of a bit fails. The count of bytes left
// is a signed LONG and is therefore capped at 0x7FFFFFFF, while Size() still reports the size
// given.
CMpegBitReader::CMpegBitReader(const BYTE* data, DWORD size)
    : m_start(data)
    , m_current(data)
    , m_size(data ? size : 0)
    , m_remaining(data ? static_cast<LONG>(std::min<DWORD>(size, 0x7FFFFFFF)) : 0)
{
}

DWORD CMpegBitReader::ReadBits(int n)
{
    // Tested before the first bit is taken, so a refused read leaves the position unchanged.
    // BitsLeft is 64 bits wide because bytes times 8 can overflow a DWORD.
    if (n < 0 || n > 32 || static_cast<ULONGLONG>(n) > BitsLeft())
        throw E_FAIL;
    DWORD value = 0;
    for (int k = 0; k < n; ++k) {
        // Bits enter from the right, one per step: 4 bits from the start of byte 0xB3 (1011 0011)
        // give 0xB and leave m_bit at 4.
        value = value << 1 | ((*m_current >> (7 - m_bit)) & 1);
        if (++m_bit == 8) {
            m_bit = 0;
            ++m_current;
            // A byte leaves the count once all its bits are used. A partly read byte still counts
            // as left, and BitsLeft subtracts m_bit for it.
            --m_remaining;
        }
    }
    return value;
}

// Neither searches nor aligns: the reader must already stand on the first byte of the code.
DWORD CMpegBitReader::ReadStartCode()
{
    if (BitsLeft() < 32)
        throw E_FAIL;
    return ReadBits(32);
}

HRESULT CMpegBitReader::SkipToStartCode(DWORD budget)
{
    // The bits skipped to reach the byte boundary do not count against the budget.
    return Guarded([&] {
        if (m_bit != 0)
            ReadBits(8 - m_bit);
        // A prefix is three bytes read here: none of them is assumed.
        DWORD last = 0;
        DWORD read = 0;
        while (read < budget && m_remaining > 0) {
            // The mask keeps the last three bytes. For 00 00 00 01 B3 the value is 000000 after
            // three bytes and 000001 after four, so extra zeros before a prefix do no harm and the
            // reader stops on B3.
            last = (last << 8 | ReadBits(8)) & 0xFFFFFF;
            if (++read >= 3 && last == 0x000001)
                return;
        }
    });
}

HRESULT ReadMpegSequenceHeader(CMpegBitReader& reader, MPEG_INFO& info)
{
    // The fields must be read in stream order. Without matrices they take 8 bytes; each matrix
    // adds 64, so with the start code a header is 12, 76 or 140 bytes long.
    return Guarded([&] {
        info.horizontal_size_value = static_cast<WORD>(reader.ReadBits(12));
        info.vertical_size_value = static_cast<WORD>(reader.ReadBits(12));
        info.aspect_ratio_information = Bits8(reader, 4);
        info.frame_rate_code = Bits8(reader, 4);
        info.bit_rate_value = reader.ReadBits(18);
        reader.ReadBits(1); // marker
        info.vbv_buffer_size_value = static_cast<WORD>(reader.ReadBits(10));
        info.constrained_parameters_flag = Bit(reader);
        info.load_intra_quantiser_matrix = Bit(reader);
        // When the flag is 0 the matrix in the record stays as it was; no default matrix is filled
        // in, so users of the record must look at the flag.
        if (info.load_intra_quantiser_matrix) {
            for (BYTE& entry : info.intra_quantiser_matrix)
                entry = Bits8(reader, 8);
        }
        info.load_non_intra_quantiser_matrix = Bit(reader);
        if (info.load_non_intra_quantiser_matrix) {
            for (BYTE& entry : info.non_intra_quantiser_matrix)
                entry = Bits8(reader, 8);
        }
        // The 4-bit code can reach 15, past the end of the table. Such a code leaves the two
        // fields as they were, which is 0 in a freshly zeroed record.
        if (info.aspect_ratio_information < std::size(kAspectRatios)) {
            info.aspect_horizontal = kAspectRatios[info.aspect_ratio_information].first;
            info.aspect_vertical = kAspectRatios[info.aspect_ratio_information].second;
        }
        // Code 4, for example, gives 30000/1001; codes 9 to 15 are not in the table.
        if (info.frame_rate_code < std::size(kFrameRates)) {
            info.frame_rate_numerator = kFrameRates[info.frame_rate_code].first;
            info.frame_rate_denominator = kFrameRates[info.frame_rate_code].second;
        }
    });
}

HRESULT ReadMpegSequenceExtension(CMpegBitReader& reader, MPEG_INFO& info)
{
    return Guarded([&] {
        info.sequence_extension_identifier = Bits8(reader, 4);
        info.profile_and_level_indication = Bits8(reader, 8);
        info.progressive_sequence = Bit(reader);
        info.chroma_format = Bits8(reader, 2);
        // The extension fields carry high-order bits of the sequence header's values. They are
        // stored apart, and nothing here joins them.
        info.horizontal_size_extension = Bits8(reader, 2);
        info.vertical_size_extension = Bits8(reader, 2);
        info.bit_rate_extension = static_cast<WORD>(reader.ReadBits(12));
        info.marker_bit = Bit(reader);
        info.vbv_buffer_size_extension = Bits8(reader, 8);
        info.low_delay = Bit(reader);
        info.frame_rate_extension_n = Bits8(reader, 2);
        info.frame_rate_extension_d = Bits8(reader, 5);
    });
}

HRESULT ReadMpegGopHeader(CMpegBitReader& reader, MPEG_INFO& info)
{
    return Guarded([&] {
        // The three fields take 27 bits, so the reader stops inside a byte; the next
        // SkipToStartCode moves it to the boundary.
        info.time_code = reader.ReadBits(25);
        info.closed_gop = Bit(reader);
        info.broken_link = Bit(reader);
    });
}

HRESULT ReadMpegPictureHeader(CMpegBitReader& reader, MPEG_INFO& info)
{
    return Guarded([&] {
        info.temporal_reference = static_cast<WORD>(reader.ReadBits(10));
        info.picture_coding_type = Bits8(reader, 3);
        info.vbv_delay = static_cast<WORD>(reader.ReadBits(16));
        if (info.picture_coding_type == kPredicted || info.picture_coding_type == kBidirectional) {
            info.full_pel_forward_vector = Bit(reader);
            info.forward_f_code = Bits8(reader, 3);
        }
        if (info.picture_coding_type == kBidirectional) {
            info.full_pel_backward_vector = Bit(reader);
            info.backward_f_code = Bits8(reader, 3);
        }
        // A 1 bit announces one more extra byte and a 0 bit ends the list.
        while (reader.ReadBits(1))
            reader.ReadBits(8); // extra_information_picture
    });
}

HRESULT ReadMpegPictureCodingExtension(CMpegBitReader& reader, MPEG_INFO& info)
{
    return Guarded([&] {
        // Held in a local until checked, so the record's identifier is set only for a real picture
        // coding extension.
        const BYTE identifier = Bits8(reader, 4);
        if (identifier != kPictureCodingExtension)
            throw E_FAIL;
        info.picture_coding_extension_identifier = identifier;
        info.f_code[0][0] = Bits8(reader, 4);
        info.f_code[0][1] = Bits8(reader, 4);
        info.f_code[1][0] = Bits8(reader, 4);
        info.f_code[1][1] = Bits8(reader, 4);
        info.intra_dc_precision = Bits8(reader, 2);
        info.picture_structure = Bits8(reader, 2);
        info.top_field_first = Bit(reader);
        info.frame_pred_frame_dct = Bit(reader);
        info.concealment_motion_vectors = Bit(reader);
        info.q_scale_type = Bit(reader);
        info.intra_vlc_format = Bit(reader);
        info.alternate_scan = Bit(reader);
        info.repeat_first_field = Bit(reader);
        info.chroma_420_type = Bit(reader);
        info.progressive_frame = Bit(reader);
        info.composite_display_flag = Bit(reader);
        if (info.composite_display_flag) {
            info.v_axis = Bit(reader);
            info.field_sequence = Bits8(reader, 3);
            info.sub_carrier = Bit(reader);
            info.burst_amplitude = Bits8(reader, 7);
            info.sub_carrier_phase = Bits8(reader, 8);
        }
    });
}

HRESULT ReadMpegPictureExtension(CMpegBitReader& reader, MPEG_INFO& info)
{
    return Guarded([&] {
        const BYTE identifier = Bits8(reader, 4);
        // Counts as success with just 4 bits used; the caller's search for the next start code
        // skips the rest.
        if (identifier != kPictureDisplayExtension)
            return;
        info.picture_display_extension_identifier = identifier;
        // Never more than the three the record holds.
        info.number_of_frame_centre_offsets = FrameCentreOffsets(info);
        // Each pair takes 34 bits: two signed 16-bit offsets, each followed by one marker bit. The
        // cast restores the sign, so 0xFFF0 becomes -16.
        for (BYTE k = 0; k < info.number_of_frame_centre_offsets; ++k) {
            info.frame_centre_horizontal_offset[k] = static_cast<SHORT>(reader.ReadBits(16));
            reader.ReadBits(1);
            info.frame_centre_vertical_offset[k] = static_cast<SHORT>(reader.ReadBits(16));
            reader.ReadBits(1);
        }
    });
}

HRESULT ParseMpegHeaders(const BYTE* data, DWORD size, MPEG_INFO* out)
{
    if (!out)
        return E_POINTER;
    // Headers that do not occur in the data thus read as 0.
    std::memset(out, 0, sizeof(MPEG_INFO));
    MPEG_INFO& info = *out;
    CMpegBitReader reader(data, size);
    DWORD value = 0;
    HRESULT hr = NextStartCodeValue(reader, value);
    // On each turn `value` is the start code just passed. Every case that does not return must
    // fetch the next one, or the same code would be handled again.
    while (SUCCEEDED(hr)) {
        switch (value) {
        case kSequenceHeaderValue:
            hr = ReadMpegSequenceHeader(reader, info);
            if (SUCCEEDED(hr))
                hr = NextStartCodeValue(reader, value);
            // The sequence extension is taken only as the first start code after the sequence
            // header; an extension met elsewhere falls to the default case.
            if (SUCCEEDED(hr) && value == kExtensionValue) {
                hr = ReadMpegSequenceExtension(reader, info);
                // Any further extension of the sequence is passed over.
                while (SUCCEEDED(hr) && value == kExtensionValue)
                    hr = NextStartCodeValue(reader, value);
            }
            break;
        case kGroupValue:
            hr = ReadMpegGopHeader(reader, info);
            if (SUCCEEDED(hr))
                hr = NextStartCodeValue(reader, value);
            break;
        case kPictureValue:
            hr = ReadMpegPictureHeader(reader, info);
            return FAILED(hr) ? hr : ReadPictureExtensions(reader, info);
        default:
            hr = NextStartCodeValue(reader, value);
            break;
        }
    }
    // Reached only with a failure in hr, since success returns from the picture case.
    return hr;
}

bool IsSequenceHeaderStart(const BYTE* data, DWORD size)
{
    if (!data || size < kMpegSequenceStartSize)
        return false;
    CMpegBitReader reader(data, size);
    try {
        return reader.ReadStartCode() == kSequenceHeaderCode;
    } catch (...) {
        return false;
    }
}

HRESULT ParseSequenceHeaderOnly(const BYTE* data, DWORD size, MPEG_INFO* out)
{
    if (!out || !IsSequenceHeaderStart(data, size))
        return E_FAIL;
    CMpegBitReader reader(data, size);
    // Read into a local record so that a header that breaks off leaves `out` unchanged.
    MPEG_INFO read;
    std::memset(&read, 0, sizeof read);
    // IsSequenceHeaderStart used a reader of its own, so this one still has to step over the four
    // code bytes.
    HRESULT hr = Guarded([&] { reader.ReadStartCode(); });
    if (SUCCEEDED(hr))
        hr = ReadMpegSequenceHeader(reader, read);
    if (FAILED(hr))
        return hr;
    // The copied part also spans the sequence extension, which is not read here, so those fields
    // become 0 in `out`.
    std::memcpy(out, &read, kMpegSequencePartSize);
    return S_OK;
}
