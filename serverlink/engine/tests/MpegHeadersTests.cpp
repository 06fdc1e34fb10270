// The MPEG-2 header parser on headers a test writes bit by bit: the
// fields of each header kind, the start-code scan, the reads that would
// pass the buffer's end.

#include "serverlink/engine/MpegHeaders.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Writes fields most significant bit first, as the stream has them.
class BitWriter {
public:
    // Appends the low `bits` bits of value, at most 32, highest first. Put(720, 12) and Put(480,
    // 12) are 0x2D0 and 0x1E0 and so give the bytes 2D 01 E0. A count of 0 writes nothing.
    BitWriter& Put(DWORD value, int bits)
    {
        for (int k = bits - 1; k >= 0; --k) {
            if (m_bit == 0)
                m_bytes.push_back(0);
            if (value >> k & 1)
                m_bytes.back() = static_cast<char>(m_bytes.back() | (0x80 >> m_bit));
            m_bit = (m_bit + 1) % 8;
        }
        return *this;
    }
    // Fills the current byte with zero bits before the prefix, since start codes are byte-aligned.
    // The writers of the single headers may therefore stop anywhere inside a byte.
    BitWriter& StartCode(BYTE value)
    {
        while (m_bit != 0)
            Put(0, 1);
        return Put(0x000001, 24).Put(value, 8);
    }
    std::string Bytes() const { return m_bytes; }

private:
    std::string m_bytes;
    // Bits used in the last byte. It is 0 both at the start and after a full byte, and in both
    // cases the next bit opens a new byte.
    int m_bit { 0 };
};

// The defaults are a 720x480 picture with aspect code 2 (4:3) and rate code 4 (30000/1001). Aspect
// and rate are codes, not values.
struct Sequence {
    DWORD width { 720 };
    DWORD height { 480 };
    DWORD aspect { 2 };
    DWORD rate { 4 };
    DWORD bitRate { 10000 };
    bool intraMatrix { false };
    bool nonIntraMatrix { false };
};

// Without matrices the fields make 64 bits, so the header is 12 bytes with its start code. Each
// matrix adds 64 bytes. The first matrix starts one bit before a byte boundary, so its values
// straddle bytes in the stream.
void PutSequence(BitWriter& w, const Sequence& s)
{
    w.StartCode(0xB3).Put(s.width, 12).Put(s.height, 12).Put(s.aspect, 4).Put(s.rate, 4);
    w.Put(s.bitRate, 18).Put(1, 1).Put(112, 10).Put(0, 1);
    w.Put(s.intraMatrix, 1);
    // The flag is part of the loop condition, so a cleared flag writes no values. They run upwards
    // from 8 to 71 here and downwards from 200 to 137 below, which tells the two matrices apart.
    for (int k = 0; s.intraMatrix && k < 64; ++k)
        w.Put(8 + k, 8);
    w.Put(s.nonIntraMatrix, 1);
    for (int k = 0; s.nonIntraMatrix && k < 64; ++k)
        w.Put(200 - k, 8);
}

// The leading 1 is the identifier that makes this extension a sequence extension. The odd values,
// such as 0x123 and 0x45, are there to be recognised again in EachHeaderKindFillsItsFields.
void PutSequenceExtension(BitWriter& w, bool progressive, DWORD chroma = 1)
{
    w.StartCode(0xB5).Put(1, 4).Put(0x48, 8).Put(progressive, 1).Put(chroma, 2).Put(0, 2).Put(0, 2);
    w.Put(0x123, 12).Put(1, 1).Put(0x45, 8).Put(0, 1).Put(1, 2).Put(3, 5);
}

// The length depends on the type: type 2 adds a forward flag and code, type 3 a backward pair as
// well. Reading the wrong set shifts everything behind it. Codes 5 and 6 tell forward from
// backward.
void PutPicture(BitWriter& w, DWORD type)
{
    w.StartCode(0x00).Put(0x155, 10).Put(type, 3).Put(0xFFFF, 16);
    if (type == 2 || type == 3)
        w.Put(1, 1).Put(5, 3);
    if (type == 3)
        w.Put(0, 1).Put(6, 3);
    w.Put(1, 1).Put(0xAB, 8).Put(0, 1); // one byte of extra information
}

// Identifier 8 is the one the parser takes as a coding extension. Structure 3 is a whole frame, 1
// a single field.
struct Coding {
    DWORD identifier { 8 };
    DWORD structure { 3 };
    bool topFirst { true };
    bool repeat { false };
    bool progressive { false };
};

// The four motion codes are 1 to 4, so each place in f_code has its own value. Behind them the
// fixed flags mix ones and zeros, so that a read one bit off gives wrong results.
void PutCodingExtension(BitWriter& w, const Coding& c)
{
    w.StartCode(0xB5).Put(c.identifier, 4).Put(1, 4).Put(2, 4).Put(3, 4).Put(4, 4);
    w.Put(2, 2).Put(c.structure, 2).Put(c.topFirst, 1).Put(1, 1).Put(0, 1).Put(1, 1).Put(0, 1).Put(1, 1);
    w.Put(c.repeat, 1).Put(0, 1).Put(c.progressive, 1).Put(0, 1);
}

// Ends the header part: the parser needs a start code behind the picture's headers. The payload is
// all ones and so cannot look like another start code.
void PutSlice(BitWriter& w) { w.StartCode(0x01).Put(0xFFFFFFFF, 32); }

// Returns the record even when the parser fails, so that a test can look at what was read before
// the failure. It does not clear the record itself; tests that expect zeros in unwritten fields
// hold the parser to that.
MPEG_INFO Parse(const std::string& bytes, HRESULT expected)
{
    MPEG_INFO info;
    EXPECT_EQ(ParseMpegHeaders(reinterpret_cast<const BYTE*>(bytes.data()), DWORD(bytes.size()), &info), expected);
    return info;
}

TEST(MpegHeaders, TheWorkedSequenceHeaderAloneIsReadButNoPicture)
{
    // 2D0 is 720 and 1E0 is 480; the byte 24 holds aspect code 2 and rate code 4. The next 18
    // bits, 00 9C and the top two bits of 60, are 625. After a marker bit, ten bits give 7.
    const std::string bytes("\x00\x00\x01\xB3\x2D\x01\xE0\x24\x00\x9C\x60\x38", 12);
    const MPEG_INFO info = Parse(bytes, E_FAIL);
    EXPECT_EQ(info.horizontal_size_value, 720);
    EXPECT_EQ(info.vertical_size_value, 480);
    EXPECT_EQ(info.aspect_ratio_information, 2);
    EXPECT_EQ(info.frame_rate_code, 4);
    EXPECT_EQ(info.aspect_horizontal, 4u);
    EXPECT_EQ(info.aspect_vertical, 3u);
    EXPECT_EQ(info.frame_rate_numerator, 30000u);
    EXPECT_EQ(info.frame_rate_denominator, 1001u);
    EXPECT_EQ(info.bit_rate_value, 625u);
    EXPECT_EQ(info.vbv_buffer_size_value, 7u);
}

TEST(MpegHeaders, ASequenceStartNeedsItsSeventySixBytes)
{
    BitWriter w;
    PutSequence(w, { 1920, 1088, 3, 3, 0x3FFFF, false, false });
    // The written header is 12 bytes long, so 64 zero bytes bring it to exactly 76, and the calls
    // with 75 test the limit from below.
    std::string bytes = w.Bytes() + std::string(76 - 12, '\0');
    const BYTE* data = reinterpret_cast<const BYTE*>(bytes.data());
    MPEG_INFO out;
    // A recognisable filling: a 16-bit field that was not touched reads 0x5A5A and a 32-bit one
    // 0x5A5A5A5A. A zero therefore proves that the parser wrote there.
    std::memset(&out, 0x5A, sizeof out);
    EXPECT_FALSE(IsSequenceHeaderStart(data, 75));
    EXPECT_EQ(ParseSequenceHeaderOnly(data, 75, &out), E_FAIL);
    EXPECT_EQ(out.horizontal_size_value, 0x5A5A); // untouched
    ASSERT_TRUE(IsSequenceHeaderStart(data, 76));
    // On success the whole sequence part is written, including a zero for the profile that belongs
    // to the extension. Fields behind that part keep the filling.
    ASSERT_EQ(ParseSequenceHeaderOnly(data, 76, &out), S_OK);
    EXPECT_EQ(out.horizontal_size_value, 1920);
    EXPECT_EQ(out.vertical_size_value, 1088);
    EXPECT_EQ(out.aspect_horizontal, 16u);
    EXPECT_EQ(out.frame_rate_numerator, 25u);
    EXPECT_EQ(out.bit_rate_value, 0x3FFFFu);
    EXPECT_EQ(out.profile_and_level_indication, 0); // the extension is not read
    EXPECT_EQ(out.time_code, 0x5A5A5A5Au);          // past the sequence part: untouched
    // Another start code first is no sequence start.
    bytes[3] = '\xB8';
    EXPECT_FALSE(IsSequenceHeaderStart(data, 76));
    EXPECT_EQ(ParseSequenceHeaderOnly(data, 76, &out), E_FAIL);
}

TEST(MpegHeaders, QuantiserMatricesAreReadWhereTheirFlagsStand)
{
    // With both matrices the second flag stands behind the first matrix; with just the second, the
    // values follow both flags directly. The three cases cover each way the positions shift.
    const std::pair<bool, bool> cases[] = { { true, true }, { true, false }, { false, true } };
    for (const auto& [intra, nonIntra] : cases) {
        SCOPED_TRACE(std::to_string(intra) + std::to_string(nonIntra));
        BitWriter w;
        PutSequence(w, { 352, 288, 1, 3, 100, intra, nonIntra });
        PutSequenceExtension(w, true);
        PutPicture(w, 1);
        PutSlice(w);
        const MPEG_INFO info = Parse(w.Bytes(), S_OK);
        EXPECT_EQ(info.load_intra_quantiser_matrix, intra);
        EXPECT_EQ(info.load_non_intra_quantiser_matrix, nonIntra);
        // The first and last values show that all 64 were read in order: 8 + 63 = 71, and 200 - 63
        // = 137 below.
        EXPECT_EQ(info.intra_quantiser_matrix[0], intra ? 8 : 0);
        EXPECT_EQ(info.intra_quantiser_matrix[63], intra ? 71 : 0);
        EXPECT_EQ(info.non_intra_quantiser_matrix[0], nonIntra ? 200 : 0);
        EXPECT_EQ(info.non_intra_quantiser_matrix[63], nonIntra ? 137 : 0);
        // The extension behind the matrices is found and read.
        EXPECT_EQ(info.profile_and_level_indication, 0x48);
        EXPECT_EQ(info.picture_coding_type, 1);
    }
}

TEST(MpegHeaders, EachHeaderKindFillsItsFields)
{
    BitWriter w;
    PutSequence(w, {});
    PutSequenceExtension(w, false, 2);
    w.StartCode(0xB5).Put(2, 4).Put(0xFFFF, 16); // a display extension: passed over
    // The bytes 00 00 B3 lack the 01 of a prefix, so the scan must not take them for a sequence
    // header.
    w.StartCode(0xB2).Put(0x0000B3, 24); // user data: passed over
    // 0x1ABCDEF fills the 25 bits of the time code. closed_gop is 0 and broken_link 1, so swapping
    // the two would show.
    w.StartCode(0xB8).Put(0x1ABCDEF, 25).Put(0, 1).Put(1, 1);
    PutPicture(w, 3);
    PutCodingExtension(w, { 8, 3, true, true, true });
    PutSlice(w);
    const MPEG_INFO info = Parse(w.Bytes(), S_OK);
    EXPECT_EQ(info.sequence_extension_identifier, 1);
    EXPECT_EQ(info.chroma_format, 2);
    EXPECT_EQ(info.bit_rate_extension, 0x123);
    EXPECT_EQ(info.marker_bit, 1);
    EXPECT_EQ(info.vbv_buffer_size_extension, 0x45);
    EXPECT_EQ(info.frame_rate_extension_n, 1);
    EXPECT_EQ(info.frame_rate_extension_d, 3);
    EXPECT_EQ(info.time_code, 0x1ABCDEFu);
    EXPECT_EQ(info.closed_gop, 0);
    EXPECT_EQ(info.broken_link, 1);
    EXPECT_EQ(info.temporal_reference, 0x155);
    EXPECT_EQ(info.vbv_delay, 0xFFFF);
    EXPECT_EQ(info.picture_coding_extension_identifier, 8);
    EXPECT_EQ(info.f_code[0][0], 1);
    EXPECT_EQ(info.f_code[1][1], 4);
    EXPECT_EQ(info.intra_dc_precision, 2);
    EXPECT_EQ(info.picture_structure, 3);
    EXPECT_EQ(info.top_field_first, 1);
    EXPECT_EQ(info.frame_pred_frame_dct, 1);
    EXPECT_EQ(info.q_scale_type, 1);
    EXPECT_EQ(info.alternate_scan, 1);
    EXPECT_EQ(info.repeat_first_field, 1);
    EXPECT_EQ(info.progressive_frame, 1);
    EXPECT_EQ(info.composite_display_flag, 0);
    EXPECT_EQ(info.picture_display_extension_identifier, 0);
}

TEST(MpegHeaders, MotionFieldsAreReadByPictureType)
{
    struct Case {
        DWORD type;
        BYTE forward;
        BYTE backward;
    };
    // No sequence header is written: a picture with a coding extension and a following start code
    // is enough for S_OK.
    for (const Case c : { Case { 1, 0, 0 }, Case { 2, 5, 0 }, Case { 3, 5, 6 } }) {
        SCOPED_TRACE(c.type);
        BitWriter w;
        PutPicture(w, c.type);
        PutCodingExtension(w, {});
        PutSlice(w);
        const MPEG_INFO info = Parse(w.Bytes(), S_OK);
        EXPECT_EQ(info.picture_coding_type, c.type);
        EXPECT_EQ(info.full_pel_forward_vector, c.forward ? 1 : 0);
        EXPECT_EQ(info.forward_f_code, c.forward);
        EXPECT_EQ(info.full_pel_backward_vector, 0);
        EXPECT_EQ(info.backward_f_code, c.backward);
        // The extra information byte is passed: the extension behind is found.
        EXPECT_EQ(info.f_code[0][1], 2);
    }
}

TEST(MpegHeaders, AnExtensionThatIsNoCodingExtensionLeavesThePictureStanding)
{
    BitWriter w;
    PutPicture(w, 2);
    // All but the identifier is as in a good extension, with values that are not zero. The zeros
    // expected below thus show that its contents were not taken over.
    PutCodingExtension(w, { 9, 3, true, true, true });
    PutSlice(w);
    const MPEG_INFO info = Parse(w.Bytes(), S_OK);
    EXPECT_EQ(info.picture_coding_type, 2);
    EXPECT_EQ(info.picture_coding_extension_identifier, 0);
    EXPECT_EQ(info.f_code[0][0], 0);
    EXPECT_EQ(info.top_field_first, 0);
    EXPECT_EQ(info.repeat_first_field, 0);
    // A picture header with nothing behind it has no start code to end on.
    BitWriter alone;
    PutPicture(alone, 1);
    // The result is E_FAIL, but the type had been read by then and stays in the record.
    EXPECT_EQ(Parse(alone.Bytes(), E_FAIL).picture_coding_type, 1);
}

TEST(MpegHeaders, TheDisplayExtensionReadsTheOffsetsItsCountSays)
{
    // How count follows: in a progressive sequence it is 1, with repeat 2, and with repeat and top
    // first 3. Otherwise a field picture has 1, a frame 2, and a frame with repeat 3.
    struct Case {
        bool progressiveSequence;
        Coding coding;
        BYTE count;
    };
    const Case cases[] = {
        { true, { 8, 3, false, false, true }, 1 },
        { true, { 8, 3, false, true, true }, 2 },
        { true, { 8, 3, true, true, true }, 3 },
        { false, { 8, 1, true, true, false }, 1 }, // a field picture
        { false, { 8, 3, true, false, false }, 2 },
        { false, { 8, 3, true, true, false }, 3 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.count));
        BitWriter head;
        PutSequence(head, {});
        PutSequenceExtension(head, c.progressiveSequence);
        PutPicture(head, 1);
        PutCodingExtension(head, c.coding);
        head.StartCode(0xB5).Put(7, 4);
        // Each offset is 16 bits across, a marker, 16 bits down and a marker, 34 bits in all. With
        // the identifier, one offset makes 38 bits or five bytes.
        for (int k = 0; k < c.count; ++k)
            head.Put(0x8000 + k, 16).Put(1, 1).Put(0x7FF0 + k, 16).Put(1, 1);
        // A copy, so that the slice goes behind one version while head still ends with the
        // extension and can be cut below.
        BitWriter whole = head;
        PutSlice(whole);
        MPEG_INFO info = Parse(whole.Bytes(), S_OK);
        EXPECT_EQ(info.picture_display_extension_identifier, 7);
        EXPECT_EQ(info.number_of_frame_centre_offsets, c.count);
        for (int k = 0; k < 3; ++k) {
            // The cast makes the expected value negative, from -32768 upwards, so the field must
            // be read as signed. Places beyond the count must be zero.
            EXPECT_EQ(info.frame_centre_horizontal_offset[k], k < c.count ? SHORT(0x8000 + k) : 0);
            EXPECT_EQ(info.frame_centre_vertical_offset[k], k < c.count ? 0x7FF0 + k : 0);
        }
        // Cut inside the last offset: the extension fails, the picture stands.
        std::string cut = head.Bytes();
        // With one offset, three of five bytes remain: 24 bits where 38 are needed, which ends
        // inside the vertical value. With two or three offsets the cut falls inside the last
        // vertical value as well.
        cut.resize(cut.size() - 2);
        info = Parse(cut, S_OK);
        EXPECT_EQ(info.picture_coding_type, 1);
    }
}

TEST(MpegHeaders, AStartCodeIsThreeBytesRead)
{
    struct Case {
        std::string bytes;
        DWORD budget;
        int value; // -1: none found
    };
    const Case cases[] = {
        { std::string("\x01\xB3\x00\x00\x01\xB8", 6), 100, 0xB8 }, // a first 01 is no prefix
        { std::string("\x00\x01\xB3\x07", 4), 100, -1 },
        { std::string("\x00\x00\x01\xB3", 4), 100, 0xB3 },
        { std::string("\x00\x00\x00\x00\x01\xB5", 6), 100, 0xB5 },
        { std::string("\x07\x00\x00\x01\xB5", 5), 3, -1 }, // beyond the budget
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes.size());
        CMpegBitReader reader(reinterpret_cast<const BYTE*>(c.bytes.data()), DWORD(c.bytes.size()));
        // S_OK comes back whether or not a code was found. After a find the reader stands on the
        // value byte; otherwise it has reached the end or used up the budget.
        ASSERT_EQ(reader.SkipToStartCode(c.budget), S_OK);
        if (c.value < 0) {
            EXPECT_TRUE(reader.BytesLeft() == 0 || reader.Position() == c.budget);
            continue;
        }
        EXPECT_EQ(reader.ReadBits(8), DWORD(c.value));
    }
    // From inside a byte the scan starts at the next one.
    const std::string bytes("\x00\x00\x01\xB3", 4);
    CMpegBitReader reader(reinterpret_cast<const BYTE*>(bytes.data()), 4);
    // The first byte is given up, which leaves 00 01 B3. One zero before the 01 is no prefix, so
    // the scan runs to the end.
    reader.ReadBits(1);
    ASSERT_EQ(reader.SkipToStartCode(100), S_OK);
    EXPECT_EQ(reader.BytesLeft(), 0u);
}

TEST(MpegHeaders, ReadsStopAtTheEnd)
{
    const std::string bytes("\x81\x02\x03\x04\xFF", 5);
    CMpegBitReader reader(reinterpret_cast<const BYTE*>(bytes.data()), 5);
    EXPECT_EQ(reader.ReadBits(0), 0u);
    EXPECT_EQ(reader.ReadBits(1), 1u);
    // The read starts one bit into 81 and takes the top bit of FF as its last: 81 02 03 04 FF
    // moved left by one bit begins 02 04 06 09.
    EXPECT_EQ(reader.ReadBits(32), 0x02040609u);
    EXPECT_EQ(reader.BitsLeft(), 7u);
    // A read that asks for more than is left throws an HRESULT and takes nothing: the seven bits
    // are still there for the last ReadBits.
    EXPECT_THROW(reader.ReadBits(8), HRESULT);
    EXPECT_THROW(reader.ReadStartCode(), HRESULT);
    EXPECT_EQ(reader.ReadBits(7), 0x7Fu);
    // Every header cut anywhere: a result, never a read past the end.
    BitWriter w;
    PutSequence(w, { 720, 576, 3, 3, 1, true, true });
    PutSequenceExtension(w, false);
    w.StartCode(0xB8).Put(0, 27);
    PutPicture(w, 3);
    PutCodingExtension(w, {});
    w.StartCode(0xB5).Put(7, 4).Put(0xFFFFFFFF, 32).Put(0xFFFFFFFF, 32);
    PutSlice(w);
    const std::string whole = w.Bytes();
    for (size_t size = 0; size <= whole.size(); ++size) {
        // A vector of exactly the cut size, so the data really ends there instead of running on
        // into the rest of the header. For size 0 the pointer may be null.
        std::vector<BYTE> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
        MPEG_INFO info;
        const HRESULT hr = ParseMpegHeaders(cut.data(), DWORD(size), &info);
        EXPECT_TRUE(hr == S_OK || hr == E_FAIL) << size;
        // The answer does not matter here; the calls are made so that these two functions meet
        // each cut as well.
        IsSequenceHeaderStart(cut.data(), DWORD(size));
        ParseSequenceHeaderOnly(cut.data(), DWORD(size), &info);
    }
}

} // namespace
