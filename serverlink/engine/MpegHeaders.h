#pragma once
// The headers of an MPEG-2 video elementary stream, as GXF clips carry it
// (one coded picture per media packet): the sequence header and its
// extension, the GOP header, the picture header and the picture's coding
// and display extensions, read from the caller's buffer in place. No
// picture is decoded and no slice is read. Every read checks the bits
// left: the pictures come from files.

#include "platform/base/WinError.h"

#include <cstddef>

// What the headers of one picture say; the field names are the syntax
// elements' own. One record is shared by the parser, the MPEG
// co-processor and the MXF conversion, which take its bytes as they stand:
// the sequence-header part (kMpegSequencePartSize bytes) first, then the
// GOP and picture parts, then the GXF track's GOP structure.
struct MPEG_INFO {
    // Sequence header.
    WORD horizontal_size_value;
    WORD vertical_size_value;
    BYTE aspect_ratio_information;
    BYTE frame_rate_code;
    DWORD bit_rate_value;
    WORD vbv_buffer_size_value;
    BYTE constrained_parameters_flag;
    BYTE load_intra_quantiser_matrix;
    BYTE load_non_intra_quantiser_matrix;
    BYTE intra_quantiser_matrix[64];     // in the order of the stream
    BYTE non_intra_quantiser_matrix[64];
    // Sequence extension.
    BYTE sequence_extension_identifier;  // as read, not checked
    BYTE profile_and_level_indication;
    BYTE progressive_sequence;
    BYTE chroma_format;
    BYTE horizontal_size_extension;
    BYTE vertical_size_extension;
    WORD bit_rate_extension;
    BYTE marker_bit;
    BYTE vbv_buffer_size_extension;
    BYTE low_delay;
    BYTE frame_rate_extension_n;
    BYTE frame_rate_extension_d;
    // From aspect_ratio_information and frame_rate_code; 0 for codes the
    // tables lack.
    DWORD aspect_horizontal;
    DWORD aspect_vertical;
    DWORD frame_rate_numerator;
    DWORD frame_rate_denominator;
    // GOP header.
    DWORD time_code;
    BYTE closed_gop;
    BYTE broken_link;
    // Picture header.
    WORD temporal_reference;
    BYTE picture_coding_type; // 1 I, 2 P, 3 B
    WORD vbv_delay;
    BYTE full_pel_forward_vector;
    BYTE forward_f_code;
    BYTE full_pel_backward_vector;
    BYTE backward_f_code;
    // Picture coding extension.
    BYTE picture_coding_extension_identifier; // 8 when read
    BYTE f_code[2][2];
    BYTE intra_dc_precision;
    BYTE picture_structure;
    BYTE top_field_first;
    BYTE frame_pred_frame_dct;
    BYTE concealment_motion_vectors;
    BYTE q_scale_type;
    BYTE intra_vlc_format;
    BYTE alternate_scan;
    BYTE repeat_first_field;
    BYTE chroma_420_type;
    BYTE progressive_frame;
    BYTE composite_display_flag;
    BYTE v_axis;
    BYTE field_sequence;
    BYTE sub_carrier;
    BYTE burst_amplitude;
    BYTE sub_carrier_phase;
    // Picture display extension.
    BYTE picture_display_extension_identifier; // 7 when read
    BYTE number_of_frame_centre_offsets;
    SHORT frame_centre_horizontal_offset[3];
    SHORT frame_centre_vertical_offset[3];
    BYTE reserved[2];
    // The I, P and B pictures per GOP of the GXF track (its UMF media
    // description); the parser leaves them 0.
    BYTE gop_i_pictures;
    BYTE gop_p_pictures;
    BYTE gop_b_pictures;
    BYTE reserved2[3];
};

inline constexpr size_t kMpegSequencePartSize = 176;
static_assert(sizeof(MPEG_INFO) == 236);
static_assert(offsetof(MPEG_INFO, frame_rate_denominator) + 4 == kMpegSequencePartSize);
static_assert(offsetof(MPEG_INFO, time_code) == kMpegSequencePartSize);
static_assert(offsetof(MPEG_INFO, gop_i_pictures) == 230 && offsetof(MPEG_INFO, gop_b_pictures) == 232);

// A sequence header with one quantiser matrix: what the MPEG co-processor
// keeps of a stream's start, and the least a sequence header start is
// taken from.
inline constexpr DWORD kMpegSequenceStartSize = 76;

// Reads the buffer bit by bit, the most significant bit of a byte first.
// A read past the end throws E_FAIL.
class CMpegBitReader {
public:
    CMpegBitReader(const BYTE* data, DWORD size);

    // The next n bits (n up to 32); 0 for n 0.
    DWORD ReadBits(int n);
    // The next 32 bits, which must be there.
    DWORD ReadStartCode();
    // From the next byte boundary, reads at most `budget` bytes (and no
    // more than are left) until the last three read are 00 00 01; the
    // reader then stands on the start code's value. 0 whether one was
    // found or not: the read of the value tells.
    HRESULT SkipToStartCode(DWORD budget);

    // The byte the reader stands in, from the buffer's start.
    DWORD Position() const { return static_cast<DWORD>(m_current - m_start); }
    DWORD Size() const { return m_size; }
    DWORD BytesLeft() const { return m_remaining > 0 ? static_cast<DWORD>(m_remaining) : 0; }
    ULONGLONG BitsLeft() const { return ULONGLONG { BytesLeft() } * 8 - m_bit; }

private:
    const BYTE* m_start { nullptr };
    const BYTE* m_current { nullptr };
    DWORD m_size { 0 };
    LONG m_remaining { 0 };
    int m_bit { 0 }; // 0 to 7 inside *m_current, from the top
};

// The readers of each header, the reader standing behind the start code
// value. 0, or the failure of a read (E_FAIL when the data ends).
HRESULT ReadMpegSequenceHeader(CMpegBitReader& reader, MPEG_INFO& info);
HRESULT ReadMpegSequenceExtension(CMpegBitReader& reader, MPEG_INFO& info);
HRESULT ReadMpegGopHeader(CMpegBitReader& reader, MPEG_INFO& info);
HRESULT ReadMpegPictureHeader(CMpegBitReader& reader, MPEG_INFO& info);
// E_FAIL for an extension that is not a picture coding extension (8).
HRESULT ReadMpegPictureCodingExtension(CMpegBitReader& reader, MPEG_INFO& info);
// A further extension of the picture: the display extension (7) is read,
// any other passed over.
HRESULT ReadMpegPictureExtension(CMpegBitReader& reader, MPEG_INFO& info);

// Zeroes `out` and reads the headers up to the first picture and its
// extensions. 0; E_FAIL (or a reader's failure) when the data ends first,
// `out` then holding what was read.
HRESULT ParseMpegHeaders(const BYTE* data, DWORD size, MPEG_INFO* out);
// At least kMpegSequenceStartSize bytes that begin with a sequence header
// start code.
bool IsSequenceHeaderStart(const BYTE* data, DWORD size);
// The sequence header at the start of the buffer into the sequence part of
// `out` (the rest untouched); E_FAIL, with `out` as it was, unless
// IsSequenceHeaderStart holds and the header reads.
HRESULT ParseSequenceHeaderOnly(const BYTE* data, DWORD size, MPEG_INFO* out);
