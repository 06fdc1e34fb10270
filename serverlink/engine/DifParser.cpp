/*
 * Finds the 5-byte packs of a DV frame at their fixed places and turns them into a format row, a
 * content rate and one audio record per channel half. Parse drives it all: it resets the object,
 * derives the channel layout from the size, stores pointers to the packs, then decodes audio
 * before video. DecodeFormat has to succeed before CorrectVariantCode and ReadContentRate, which
 * refine the row it copied. Audio decoding also depends on the VAUX source pack, so that must be
 * located first.
 */
#include "serverlink/engine/DifParser.h"

#include <algorithm>

namespace {

constexpr size_t kBlockSize = 80;
constexpr size_t kPackSize = 5;
constexpr size_t kAauxFirst = 483; // byte 3 of the first audio block
constexpr size_t kAauxStep = 16 * kBlockSize;
constexpr size_t kVauxFirst = 243; // byte 3 of the first VAUX block
constexpr size_t kSubcodeFirst = 86;

// 483 is byte 3 of block 6, and the next audio block follows 16 blocks later; k runs from 0 to 8
// within a sequence.
constexpr size_t AauxOffset(int k) { return kAauxFirst + kAauxStep * static_cast<size_t>(k); }
// Three blocks hold 15 packs each. Pack 39 is number 9 of the third block: 243 + 160 + 45 = 448.
constexpr size_t VauxOffset(int j) { return kVauxFirst + kBlockSize * static_cast<size_t>(j / 15) + kPackSize * static_cast<size_t>(j % 15); }
// Two blocks hold six packs each, 8 bytes apart, so j runs from 0 to 11 and ends at 86 + 80 + 40 =
// 206.
constexpr size_t SubcodeOffset(int j) { return kSubcodeFirst + kBlockSize * static_cast<size_t>(j / 6) + 8 * static_cast<size_t>(j % 6); }

// The first letter becomes the lowest byte: "ABCD" gives 0x44434241.
constexpr int32_t FourCC(const char (&text)[5])
{
    return static_cast<int32_t>(uint32_t { BYTE(text[0]) } | uint32_t { BYTE(text[1]) } << 8
        | uint32_t { BYTE(text[2]) } << 16 | uint32_t { BYTE(text[3]) } << 24);
}

// The pack at `offset` when it lies within the frame and carries `id`.
const BYTE* PackAt(const BYTE* frame, size_t length, size_t offset, BYTE id)
{
    // The first test keeps the unsigned subtraction in the second from wrapping.
    if (offset > length || length - offset < kPackSize)
        return nullptr;
    return frame[offset] == id ? frame + offset : nullptr;
}

// The VAUX pack `id` at its usual places: `evenOffset` in even sequences,
// `oddOffset` in odd ones; else anywhere.
const BYTE* FindVauxPack(const BYTE* frame, size_t length, int sequences, size_t evenOffset, size_t oddOffset, BYTE id)
{
    for (int s = 0; s < sequences; ++s) {
        const size_t base = CVekDifParser::kSequenceSize * static_cast<size_t>(s);
        if (const BYTE* pack = PackAt(frame, length, base + (s % 2 == 0 ? evenOffset : oddOffset), id))
            return pack;
    }
    // This search also covers the AAUX and subcode places and compares just the ID byte, so it
    // comes after the usual places.
    return CVekDifParser::FindPack(frame, length, id);
}

struct FormatRow {
    int32_t code, fieldRate, frameSize;
    int32_t fourCC;
    int32_t rateNum, rateDen, displayWidth, width, height, fieldOrder, scan;
};

// Fills the table cells that have no format; DecodeFormat knows it by the negative code.
constexpr FormatRow kNone { -1, -1, -1, 0, -1, -1, -1, -1, -1, 0, -1 };

// [system][variant][aspect]: 525/60 then 625/50; DV25, DVCPRO 25, DV50,
// DVCPRO HD 1080 (two codes), DVCPRO HD 720; 4:3 then 16:9.
constexpr FormatRow kFormats[2][5][2] = {
    { { { 0, 60, 120000, FourCC("RJQA"), 30000, 1001, 648, 720, 480, 1, 1 },
          { 0, 60, 120000, FourCC("RJQA"), 30000, 1001, 864, 720, 480, 1, 1 } },
        { { 3, 60, 240000, FourCC("RJQ5"), 30000, 1001, 648, 720, 480, 1, 1 },
            { 3, 60, 240000, FourCC("RJQ5"), 30000, 1001, 864, 720, 480, 1, 1 } },
        { kNone, { 4, 60, 480000, FourCC("RJQW"), 30000, 1001, 1920, 1280, 1080, 0, 1 } },
        { kNone, { 5, 60, 480000, FourCC("RJQW"), 30000, 1001, 1920, 1280, 1080, 0, 1 } },
        { { 6, 60, 240000, FourCC("RJQW"), 60000, 1001, 1280, 960, 720, 2, 0 },
            { 6, 60, 240000, FourCC("RJQW"), 60000, 1001, 1280, 960, 720, 2, 0 } } },
    { { { 0, 50, 144000, FourCC("RJQA"), 25, 1, 768, 720, 576, 1, 1 }, { 0, 50, 144000, FourCC("RJQA"), 25, 1, 1024, 720, 576, 1, 1 } },
        { { 3, 50, 288000, FourCC("RJQ5"), 25, 1, 768, 720, 576, 1, 1 }, { 3, 50, 288000, FourCC("RJQ5"), 25, 1, 1024, 720, 576, 1, 1 } },
        { kNone, { 4, 50, 576000, FourCC("RJQW"), 25, 1, 1920, 1440, 1080, 0, 1 } },
        { kNone, { 5, 50, 576000, FourCC("RJQW"), 25, 1, 1920, 1440, 1080, 0, 1 } },
        { { 6, 50, 288000, FourCC("RJQW"), 50, 1, 1280, 960, 720, 2, 0 }, { 6, 50, 288000, FourCC("RJQW"), 50, 1, 1280, 960, 720, 2, 0 } } }
};

constexpr int32_t kSampleRates[3] = { 48000, 44100, 32000 };
// Indexed by system and frequency code. The pack stores only the excess over these: at 625/50 and
// 48000 Hz, 24 stands for 1896 + 24 = 1920 samples.
constexpr int32_t kMinimumSamples[2][3] = { { 1580, 1452, 1053 }, { 1896, 1742, 1264 } };

} // namespace

const BYTE* CVekDifParser::FindPack(const BYTE* frame, size_t length, BYTE id)
{
    if (!frame)
        return nullptr;
    // A cut-off last sequence is searched too, as PackAt turns down packs that cross the end.
    for (size_t base = 0; base < length; base += kSequenceSize) {
        for (int k = 0; k < 9; ++k)
            if (const BYTE* pack = PackAt(frame, length, base + AauxOffset(k), id))
                return pack;
        for (int j = 0; j < 45; ++j)
            if (const BYTE* pack = PackAt(frame, length, base + VauxOffset(j), id))
                return pack;
        for (int j = 0; j < 12; ++j)
            if (const BYTE* pack = PackAt(frame, length, base + SubcodeOffset(j), id))
                return pack;
    }
    return nullptr;
}

HRESULT CVekDifParser::Parse(const BYTE* data, size_t size)
{
    *this = CVekDifParser();
    frame = data;
    length = size;
    for (VekDifTimecode& slot : timecodes)
        slot = VekDifTimecode();
    // Less than one DIF sequence holds neither the header nor the packs.
    if (!data || size < kSequenceSize)
        return E_FAIL;

    const size_t count = size / kSequenceSize;
    sequences = static_cast<int32_t>(count);
    // 480000 bytes are 40 sequences, thus 4 channels of 10; 576000 bytes are 48, thus 4 channels
    // of 12. At other sizes channelCount stays 0, and no audio is decoded while the video packs
    // still are.
    if (size % 120000 == 0) {
        sequencesPerChannel = 10;
        channelCount = sequences / 10;
    } else if (size % 144000 == 0) {
        sequencesPerChannel = 12;
        channelCount = sequences / 12;
    }
    // Keeps 2 * channelCount within kAudioRecords, the size of the arrays indexed below.
    if (channelCount > kMaxChannels)
        return E_FAIL;

    // The value 7 counts as not given and falls back to the header block. Both bytes exist because
    // a whole sequence was required above.
    applicationId = (data[203] >> 4) & 7;
    if (applicationId == 7)
        applicationId = data[4] & 7;

    // Pack 39 or 0 holds the source and pack 40 or 1 the source control, for even and odd
    // sequences in turn.
    vauxSource = FindVauxPack(data, size, sequences, VauxOffset(2 * 15 + 9), VauxOffset(0), 0x60);
    vauxSourceControl = FindVauxPack(data, size, sequences, VauxOffset(2 * 15 + 10), VauxOffset(1), 0x61);
    vauxRecordDate = FindPack(data, size, 0x62);
    vauxRecordTime = FindPack(data, size, 0x63);
    vauxContentRate = FindPack(data, size, 0x64);
    aauxSourceControl = FindPack(data, size, 0x51);
    aauxRecordDate = FindPack(data, size, 0x52);
    aauxRecordTime = FindPack(data, size, 0x53);
    subcodeTimecode = FindPack(data, size, 0x13);
    subcodeBinaryGroup = FindPack(data, size, 0x14);

    // Each channel half covers five sequences (six when the count is no
    // multiple of ten); a half's AAUX source pack sits in audio block 3 of
    // its even sequences and audio block 0 of its odd ones.
    const int perHalf = sequences % 10 == 0 ? 5 : 6;
    // With 10 sequences, record 1 starts at sequence 5, or byte 60000; with 12 it starts at
    // sequence 6, or byte 72000.
    for (int record = 0; record < 2 * channelCount; ++record) {
        const size_t first = static_cast<size_t>(record) * static_cast<size_t>(perHalf);
        const size_t begin = first * kSequenceSize;
        const size_t end = std::min(size, (first + static_cast<size_t>(perHalf)) * kSequenceSize);
        if (begin >= end)
            break;
        const BYTE* pack = nullptr;
        // Parity is that of the sequence within the whole frame, not within the half. Passing end
        // as the length keeps the search from running into the next half.
        for (size_t s = first; !pack && s * kSequenceSize < end; ++s)
            pack = PackAt(data, end, s * kSequenceSize + AauxOffset(s % 2 == 0 ? 3 : 0), 0x50);
        // Only this half is searched, so a half without a source pack never borrows that of
        // another.
        if (!pack)
            pack = FindPack(data + begin, end - begin, 0x50);
        aauxSource[record] = pack;
    }

    bool audioOk = true;
    int lockedMode = 1;
    int frequencyBits = -1;
    for (int record = 0; record < kAudioRecords; ++record) {
        const BYTE* pack = aauxSource[record];
        if (record >= 2 * channelCount) {
            // The zeros matter: a default record has -1 channels, which would lower the total
            // summed below.
            audio[record] = VekDifAudio { 0, 0, 0, 0, 0 };
            continue;
        }
        if (pack) {
            // Runs opposite to the locked field of a record: one pack with this bit clear turns
            // lockedMode to 0 for the whole frame.
            if ((pack[1] & 0x80) == 0)
                lockedMode = 0;
            if (frequencyBits < 0)
                frequencyBits = (pack[4] >> 3) & 7;
        }
        if (!DecodeAudio(record, pack))
            audioOk = false;
    }
    for (const VekDifAudio& record : audio) {
        audioChannelTotal += record.channels;
        largestSampleCount = std::max(largestSampleCount, record.samples);
    }
    // Rounds up to an even number: 3 becomes 4, and 4 stays 4.
    audioChannelTotalEven = (audioChannelTotal + 1) & ~1;

    // Runs even when the audio failed, so the format fields can be filled although E_FAIL is
    // returned.
    const bool recognised = DecodeFormat();
    if (recognised) {
        CorrectVariantCode(lockedMode, frequencyBits);
        ReadContentRate();
    }
    return recognised && audioOk ? 1 : E_FAIL;
}

// False means a pack with codes that cannot be decoded. A missing or blank pack, or one whose
// system bit differs from the video's, is a silent half: true, with a record of zeros. After a bad
// code the remaining fields are still decoded.
bool CVekDifParser::DecodeAudio(int record, const BYTE* pack)
{
    VekDifAudio& out = audio[record];
    out = VekDifAudio { 0, 0, 0, 0, 0 };
    if (!pack || !vauxSource)
        return true;
    if (pack[1] == 0xFF && pack[2] == 0xFF && pack[3] == 0xFF && pack[4] == 0xFF)
        return true;
    const int system = (pack[3] >> 5) & 1;
    if (system != ((vauxSource[3] >> 5) & 1))
        return true;

    bool ok = true;
    out.locked = (pack[1] & 0x80) == 0 ? 1 : 0;
    const int quantisation = pack[4] & 7;
    // 12-bit audio is taken as 32000 Hz, whatever the frequency bits say.
    const int frequency = quantisation == 1 ? 2 : (pack[4] >> 3) & 7;
    if (frequency > 2) {
        ok = false; // no rate and no sample minimum for the code
    } else {
        out.sampleRate = kSampleRates[frequency];
        // At 525/60 and 48000 Hz, an offset of 20 gives 1580 + 20 = 1600 samples. 63 is taken as
        // no count.
        const int offset = pack[1] & 0x3F;
        if (offset == 63)
            ok = false;
        else
            out.samples = offset + kMinimumSamples[system][frequency];
    }

    // For example, 0x20 is chn 1 with mode 0, two channels; 0x2F is chn 1 with mode 15, none.
    const int chn = (pack[2] >> 5) & 3;
    const int mode = pack[2] & 0x0F;
    if (chn == 0 && mode <= 2)
        out.channels = 1;
    else if (chn == 1 && (mode == 0 || (mode >= 2 && mode <= 4)))
        out.channels = 2;
    else if (chn == 1 && (mode == 1 || mode == 5))
        out.channels = 1;
    else if ((chn == 0 || chn == 1) && mode == 15)
        out.channels = 0;
    else
        ok = false;

    switch (quantisation) {
    case 0: out.bitsPerSample = 16; break;
    case 1: out.bitsPerSample = 12; break;
    case 2: out.bitsPerSample = 20; break;
    default: ok = false; break;
    }
    return ok;
}

// Writes format only after every check has passed, so on failure it keeps its defaults. Example: a
// source byte 3 of 0x20 selects 625/50 and variant 0; control bytes 2 and 3 of 0x02 and 0x08
// select 16:9, giving the row with display width 1024.
bool CVekDifParser::DecodeFormat()
{
    if (!vauxSource || !vauxSourceControl)
        return false;
    const int system = (vauxSource[3] >> 5) & 1;
    int variant = -1;
    switch (vauxSource[3] & 0x1F) {
    case 0x00: variant = 0; break;
    case 0x04: variant = 1; break;
    case 0x14: variant = 2; break;
    case 0x15: variant = 3; break;
    case 0x18: variant = 4; break;
    default: return false;
    }
    const int bcsys = vauxSourceControl[3] & 3;
    const int disp = vauxSourceControl[2] & 7;
    int aspect = -1;
    // The meaning of disp depends on bcsys. A value that no branch takes leaves aspect at -1, and
    // the frame is refused.
    if (bcsys == 0) {
        if (disp <= 1)
            aspect = 0;
        else if (disp == 2)
            aspect = 1;
        else if (disp == 7)
            aspect = variant > 1 ? 1 : 0;
    } else if (bcsys == 1) {
        if (disp <= 5)
            aspect = 0;
        else if (disp == 7)
            aspect = 1;
        // 6 is 14:9, which no row describes
    } else {
        aspect = disp == 0 ? 0 : 1;
    }
    if (aspect < 0)
        return false;
    const FormatRow& row = kFormats[system][variant][aspect];
    if (row.code < 0)
        return false;
    format.variantCode = row.code;
    format.fieldRate = row.fieldRate;
    format.frameSize = row.frameSize;
    format.fourCC = row.fourCC;
    format.rateNum = row.rateNum;
    format.rateDen = row.rateDen;
    format.displayWidth = row.displayWidth;
    format.codedWidth = row.width;
    format.storedWidth = row.width;
    format.height = row.height;
    format.fieldOrder = row.fieldOrder;
    format.scan = row.scan;
    format.contentRateNum = row.rateNum;
    format.contentRateDen = row.rateDen;
    format.pulldownPhase = 15;
    // For this code a clear bit 3 marks a progressive frame, which overrides the row's interlaced
    // values.
    if (format.fourCC == FourCC("RJQA") && (vauxSourceControl[3] & 0x08) == 0) {
        format.fieldOrder = 2;
        format.scan = 0;
    }
    return true;
}

// Splits code 0, which the VAUX packs cannot tell apart: application ID 1 makes it 2, and ID 0 can
// make it 1, when the first audio pack has frequency code 0 or 2 and lockedMode is 0. Without an
// audio pack, ID 0 leaves it at 0.
void CVekDifParser::CorrectVariantCode(int lockedMode, int frequencyBits)
{
    if (format.variantCode != 0)
        return; // the other variants' codes come from the table
    if (applicationId == 1) {
        format.variantCode = 2;
    } else if (applicationId == 0) {
        if (frequencyBits == 0 || frequencyBits == 2)
            format.variantCode = lockedMode == 0 ? 1 : 0;
        else if (frequencyBits == 1)
            format.variantCode = 0;
    }
}

void CVekDifParser::ReadContentRate()
{
    const BYTE* pack = vauxContentRate;
    if (!pack) {
        format.contentRateNum = format.rateNum;
        format.contentRateDen = format.rateDen;
        format.pulldownPhase = 15;
        format.scan = format.fieldOrder == 2 ? 0 : 1;
        return;
    }
    // The last byte is a checksum: 80 24 00 needs 0xA4 ^ 0x55 = 0xF1. On a mismatch the values set
    // by DecodeFormat stay.
    if (pack[4] != static_cast<BYTE>((pack[1] + pack[2] + pack[3]) ^ 0x55))
        return;
    // The rate is two decimal digits, one in each half of the byte: 0x24 is 24. With bit 0x20 of
    // pack[1] clear it becomes 24000/1001.
    int32_t rate = ((pack[2] >> 4) & 0x0F) * 10 + (pack[2] & 0x0F);
    int32_t den = 1;
    if ((pack[1] & 0x20) == 0) {
        rate *= 1000;
        den = 1001;
    }
    const bool progressive = (pack[1] & 0x80) != 0;
    // An interlaced rate counts fields, two to a frame: 60000/1001 becomes 30000/1001.
    if (!progressive)
        rate /= 2;
    format.contentRateNum = rate;
    format.contentRateDen = den;
    format.pulldownPhase = pack[3] & 0x0F;
    if (!progressive) {
        // Compares the content with the row's rate. In a 60000/1001 row, progressive content of
        // 60000 gives scan 0 and 30000 gives 6; 24000 fits neither and gives 2 or 3 by bit 6 of
        // pack[1].
        format.scan = 1;
    } else if (rate == format.rateNum) {
        format.scan = 0;
        format.fieldOrder = 2;
    } else if (2 * rate == format.rateNum) {
        format.scan = 6;
        format.fieldOrder = 2;
    } else {
        format.scan = 2 + ((pack[1] >> 6) & 1);
    }
}
