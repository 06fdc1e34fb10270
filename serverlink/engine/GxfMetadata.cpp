/*
 * Turns the bytes of a clip's map and UMF data into plain records and words, with no state kept
 * but a cursor's offset. ReadGxfMap walks two length-prefixed sections through WalkItems and sends
 * a track's text items by way of ItemText to AnsiText or ReadGxfMpegAuxiliary. The media type it
 * gives a track is then the key into the lookups for class, video row and audio format. The two
 * readers end differently on damage: the map walk stops and returns what it has, while UmfCursor
 * throws an HRESULT that its caller must catch.
 */
#include "serverlink/engine/GxfMetadata.h"

#include "platform/base/TextConv.h"
#include "platform/base/WinError.h"
#include "serverlink/engine/GxfPacket.h"

#include <algorithm>

namespace {

DWORD Be32(const BYTE* p) { return DWORD { p[0] } << 24 | DWORD { p[1] } << 16 | DWORD { p[2] } << 8 | p[3]; }

// A text of the map: its bytes up to a NUL, or the whole value without one.
std::string_view ItemText(const BYTE* value, size_t length)
{
    const char* text = reinterpret_cast<const char*>(value);
    // std::find gives the end pointer when there is no NUL, so the difference is then the whole
    // length. The view points into the packet's bytes and must not outlive them.
    return std::string_view(text, std::find(text, text + length, '\0') - text);
}

CString AnsiText(std::string_view bytes)
{
    CString wide;
    const int length = static_cast<int>(bytes.size());
    // The first call has no output buffer and gives the number of UTF-16 units needed; the second
    // fills them. Empty input or a failed conversion gives 0 here and so an empty string.
    const int chars = MultiByteToWideChar(CP_ACP, 0, bytes.data(), length, nullptr, 0);
    if (chars > 0) {
        LPWSTR into = wide.GetBuffer(chars);
        MultiByteToWideChar(CP_ACP, 0, bytes.data(), length, into, chars);
        // The count is passed because the converted text has no NUL of its own: its length went in
        // without one.
        wide.ReleaseBuffer(chars);
    }
    return wide;
}

// A decimal number of 64 bits, as the C library reads one: blanks, a sign,
// digits up to the first other character.
ULONGLONG Decimal(std::string_view text)
{
    size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\r'))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '-' || text[at] == '+'))
        negative = text[at++] == '-';
    ULONGLONG value = 0;
    // Too many digits wrap modulo 2^64; text without digits gives 0.
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at)
        value = value * 10 + static_cast<ULONGLONG>(text[at] - '0');
    // The negation wraps as well: "-1" becomes 2^64 - 1, which the cast to a BYTE key turns into
    // 255.
    return negative ? ULONGLONG { 0 } - value : value;
}

// A number of `digits` hexadecimal digits at most, ending at the first
// character that is none.
ULONGLONG Hex(const CString& text, int from, int digits)
{
    ULONGLONG value = 0;
    // Stops at the end of the text too, so a start beyond it gives 0. For example "1G34" from 0
    // with 4 digits gives 1.
    for (int i = from; i < from + digits && i < text.GetLength(); ++i) {
        const char16_t c = text[i];
        int digit;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        else
            break;
        value = value << 4 | static_cast<ULONGLONG>(digit);
    }
    return value;
}

// Walks the items of `size` bytes at `items`; false when one passes them.
template <typename OnItem>
bool WalkItems(const BYTE* items, size_t size, OnItem&& onItem)
{
    size_t at = 0;
    while (at < size) {
        // An item is a tag byte, a length byte and that many value bytes. The room for the two
        // leading bytes is tested first, so that the second subtraction can't wrap. With 6 bytes
        // left, a length of 4 just fits and 5 ends the walk; items already handed to onItem stay
        // handled.
        if (size - at < 2 || size - at - 2 < items[at + 1])
            return false;
        onItem(items[at], items + at + 2, items[at + 1]);
        // An item of length 0 still moves on by two, so the loop ends.
        at += 2 + items[at + 1];
    }
    return true;
}

} // namespace

void ReadGxfMpegAuxiliary(std::string_view text, GxfMpegAuxiliary& keys)
{
    while (!text.empty()) {
        // Without a newline, find gives npos and the minimum takes the rest of the text; the same
        // cap on remove_prefix then empties it and ends the loop.
        const size_t end = std::min(text.find('\n'), text.size());
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        const size_t space = line.find(' ');
        if (space == std::string_view::npos)
            continue;
        const std::string_view key = line.substr(0, space);
        // A carriage return at the line's end does no harm, as Decimal stops there. The casts
        // below keep the low bits: 256 for a BYTE key is stored as 0.
        const ULONGLONG value = Decimal(line.substr(space + 1));
        if (key == "Ver")
            keys.version = static_cast<BYTE>(value);
        else if (key == "Br")
            keys.bitRate = value;
        else if (key == "Ipg")
            keys.ipg = static_cast<WORD>(value);
        else if (key == "Ppi")
            keys.ppi = static_cast<WORD>(value);
        else if (key == "Bpiop")
            keys.bpiop = static_cast<WORD>(value);
        else if (key == "Pix")
            keys.pix = static_cast<BYTE>(value);
        else if (key == "Cf")
            keys.cf = static_cast<BYTE>(value);
        else if (key == "Cg")
            keys.cg = static_cast<BYTE>(value);
        else if (key == "SI")
            keys.si = static_cast<BYTE>(value);
        else if (key == "nl16")
            keys.nl16 = static_cast<BYTE>(value);
        else if (key == "Vi")
            keys.vi = static_cast<BYTE>(value);
        else if (key == "f1")
            keys.f1 = static_cast<BYTE>(value);
    }
}

GxfMap ReadGxfMap(const BYTE* payload, size_t size)
{
    GxfMap map;
    // The map header, then the material data's length.
    if (size < 4)
        return map;
    // A section is walked as far as the packet holds it.
    size_t at = 2;
    // The declared length is capped at what follows the four bytes already counted, so at stays
    // within size after the section and the later size - at can't wrap.
    const size_t material = std::min<size_t>(DWORD { payload[at] } << 8 | payload[at + 1], size - 4);
    at += 2;
    const bool materialWhole = WalkItems(payload + at, material, [&](BYTE tag, const BYTE* value, BYTE length) {
        // Too short for a 32-bit value: the item is passed over, but the walk goes on.
        if (length < 4)
            return;
        if (tag == 0x41) {
            map.firstField = Be32(value);
            map.hasFirstField = true;
        } else if (tag == 0x42) {
            map.lastField = Be32(value);
            map.hasLastField = true;
        }
    });
    // A broken item ends the whole map: the fields found before it are returned, with no tracks.
    if (!materialWhole)
        return map;
    at += material;

    if (size - at < 2)
        return map;
    const size_t sectionSize = std::min<size_t>(DWORD { payload[at] } << 8 | payload[at + 1], size - at - 2);
    at += 2;
    const BYTE* section = payload + at;
    for (size_t t = 0; t < sectionSize;) {
        if (sectionSize - t < 4)
            break;
        GxfTrackRecord track;
        // Both bytes carry a fixed offset that wraps within a BYTE: a type byte of 0x8B gives 11,
        // and a number byte of 0xC1 gives 1.
        track.mediaType = static_cast<BYTE>(section[t] - 0x80);
        track.number = static_cast<BYTE>(section[t + 1] + 0x40);
        const size_t itemsSize = DWORD { section[t + 2] } << 8 | section[t + 3];
        t += 4;
        if (sectionSize - t < itemsSize)
            break;
        const bool whole = WalkItems(section + t, itemsSize, [&](BYTE tag, const BYTE* value, BYTE length) {
            switch (tag) {
            case 0x4C:
                track.name = AnsiText(ItemText(value, length));
                break;
            case 0x4D:
                // At most the record's 8 bytes are copied. A shorter value leaves the others as
                // they were, which is zero in a fresh record.
                std::copy(value, value + std::min<size_t>(length, 8), track.auxiliary);
                break;
            case 0x4F:
                ReadGxfMpegAuxiliary(ItemText(value, length), track.mpeg);
                break;
            case 0x4E:
            case 0x50:
            case 0x51:
            case 0x52:
                if (length >= 4) {
                    // The four tags share one form, so the conditional below picks the field
                    // itself as the target of the assignment.
                    const DWORD number = Be32(value);
                    (tag == 0x4E ? track.version
                        : tag == 0x50 ? track.frameRateCode
                        : tag == 0x51 ? track.linesPerFrame
                                      : track.fieldsPerFrame) = number;
                }
                break;
            default:
                break;
            }
        });
        // The record joins the map after this test, so a track with a broken item is dropped
        // whole.
        if (!whole)
            break;
        t += itemsSize;
        map.tracks.push_back(std::move(track));
    }
    return map;
}

GxfTrackClass GxfClassOf(DWORD mediaType)
{
    if (IsGxfVideoType(mediaType))
        return GxfTrackClass::Video;
    if (IsGxfAudioType(mediaType))
        return GxfTrackClass::Audio;
    if (IsGxfTimecodeType(mediaType))
        return GxfTrackClass::Timecode;
    return GxfTrackClass::None;
}

GxfVideoType GxfVideoTypeOf(DWORD mediaType)
{
    // A row lists the code, the DVCAM code, dv, hd, sized, height, rate and aspect. The second
    // code differs for types 13 and 14 alone; type 20 has height 0 because its size is worked out
    // from nl16.
    const DWORD mpeg = GxfFourCC("RKWA");
    const DWORD dv25 = GxfFourCC("RJQA");
    const DWORD dv50 = GxfFourCC("RJQ5");
    switch (mediaType) {
    case 11:
        return { mpeg, mpeg, false, false, true, 480, 30000, 1001, 4, 3 };
    case 12:
        return { mpeg, mpeg, false, false, true, 576, 25, 1, 4, 3 };
    case 13:
        return { dv25, GxfFourCC("RJQ2"), true, false, true, 480, 30000, 1001, 0, 0 };
    case 14:
        return { dv25, GxfFourCC("RJQZ"), true, false, true, 576, 25, 1, 0, 0 };
    case 15:
        return { dv50, dv50, true, false, true, 480, 30000, 1001, 0, 0 };
    case 16:
        return { dv50, dv50, true, false, true, 576, 25, 1, 0, 0 };
    case 20:
        return { mpeg, mpeg, false, true, true, 0, 30000, 1001, 16, 9 };
    default:
        // 3 and 4: nothing but the code and the field order.
        return {};
    }
}

bool GxfFrameRate(DWORD code, DWORD* numerator, DWORD* denominator)
{
    static constexpr DWORD kRates[8][2] = { { 60, 1 }, { 60000, 1001 }, { 50, 1 }, { 30, 1 }, { 30000, 1001 },
        { 25, 1 }, { 24, 1 }, { 24000, 1001 } };
    // The outputs stay untouched on false. ApplyMap relies on that: it passes in the type's
    // default rate and keeps it when the track has no valid code.
    if (code < 1 || code > 8)
        return false;
    *numerator = kRates[code - 1][0];
    *denominator = kRates[code - 1][1];
    return true;
}

LPCWSTR GxfAudioName(DWORD mediaType)
{
    switch (mediaType) {
    case 9:
        return u"24-bit PCM";
    case 10:
        return u"16-bit PCM";
    case 17:
        return u"AC-3 16-bit Audio";
    case 18:
        return u"Compressed 24-bit Audio";
    default:
        return u"";
    }
}

LONG GxfAudioBits(DWORD mediaType) { return mediaType == 9 || mediaType == 18 ? 24 : 16; }

DWORD GxfTimecodeWordOf(const BYTE* bytes)
{
    // The first byte counts fields, so 24 and 25 both give frame 12. The 0x80 mark in the hours
    // byte is not looked at here; ApplyMap tests it before it calls.
    return GxfBcdTimecode(bytes[0] / 2u, bytes[1], bytes[2], bytes[3] & 0x1Fu, (bytes[3] & 0x20) != 0,
        (bytes[3] & 0x40) != 0);
}

const BYTE* UmfCursor::Take(ULONGLONG n)
{
    // Compares with what is left instead of adding n to the offset, which could wrap for a huge n.
    // The throw comes before the move, so m_offset never passes m_size. The pointer returned lies
    // in the caller's data and is no copy.
    if (GetRemaining() < n)
        throw HRESULT { E_FAIL };
    const BYTE* at = m_data + m_offset;
    m_offset += n;
    return at;
}

WORD UmfCursor::ReadU16()
{
    const BYTE* p = Take(2);
    return static_cast<WORD>(p[0] | p[1] << 8);
}

DWORD UmfCursor::ReadU32()
{
    const BYTE* p = Take(4);
    return DWORD { p[0] } | DWORD { p[1] } << 8 | DWORD { p[2] } << 16 | DWORD { p[3] } << 24;
}

DWORD UmfCursor::ReadU32Swapped() { return Be32(Take(4)); }

void UmfCursor::Skip(LONGLONG n)
{
    // MoveTo depends on this test: from offset 48 to a target of 40 its unsigned difference wraps
    // and arrives here as -8.
    if (n < 0)
        throw HRESULT { E_FAIL };
    Take(static_cast<ULONGLONG>(n));
}

GUID ReadGxfMovieId(const CString& text)
{
    GUID id;
    // The parts sit at fixed places, 0, 8, 12 and 16, with no room for braces or hyphens. The last
    // byte is read from digits 30 and 31.
    id.Data1 = static_cast<DWORD>(Hex(text, 0, 8));
    id.Data2 = static_cast<WORD>(Hex(text, 8, 4));
    id.Data3 = static_cast<WORD>(Hex(text, 12, 4));
    for (int i = 0; i < 8; ++i)
        id.Data4[i] = static_cast<BYTE>(Hex(text, 16 + 2 * i, 2));
    return id;
}
