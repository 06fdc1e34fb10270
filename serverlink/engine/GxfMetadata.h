#pragma once
// What the map and UMF packets of a GXF clip (SMPTE 360M) say, read from
// their bytes alone: the walk of a map packet's payload into track
// records, the MPEG auxiliary text, the table of media types, the time-code
// word of the map and UMF, the cursor over the collected UMF data and the
// movie id text. Every length in them comes from the file, so every walk
// stays inside the bytes it is given.

#include "platform/base/CString.h"
#include "platform/base/Guid.h"
#include "platform/base/WinTypes.h"

#include <string_view>
#include <vector>

// The audio tracks whose bits per sample the parser keeps.
constexpr size_t kGxfMaxAudioTracks = 48;
// The largest UMF data taken. A server's UMF, with its movie text, is a
// few KiB; a larger total is damage.
constexpr DWORD kGxfMaxUmfData = 1024 * 1024;
// The UMF data's preamble.
constexpr DWORD kGxfUmfPreambleSize = 48;

// A four-character code as it stands in memory: the first character first.
constexpr DWORD GxfFourCC(const char (&c)[5])
{
    return DWORD { BYTE(c[0]) } | DWORD { BYTE(c[1]) } << 8 | DWORD { BYTE(c[2]) } << 16 | DWORD { BYTE(c[3]) } << 24;
}

// The keys of an MPEG track's auxiliary text, each at its width.
struct GxfMpegAuxiliary {
    BYTE version { 0 };     // Ver
    ULONGLONG bitRate { 0 }; // Br
    WORD ipg { 0 };
    WORD ppi { 0 };
    WORD bpiop { 0 };
    BYTE pix { 0 };
    BYTE cf { 0 };
    BYTE cg { 0 };
    BYTE si { 0 };
    BYTE nl16 { 0 };        // lines of the picture / 16
    BYTE vi { 0 };
    BYTE f1 { 0 };
};

// "key value" lines; unknown keys and lines without a space are passed over.
void ReadGxfMpegAuxiliary(std::string_view text, GxfMpegAuxiliary& keys);

struct GxfTrackRecord {
    DWORD mediaType { 0 };
    DWORD number { 0 };
    CString name;
    BYTE auxiliary[8] {};
    DWORD version { 0 };
    GxfMpegAuxiliary mpeg;
    DWORD frameRateCode { 0 };
    DWORD linesPerFrame { 0 };
    DWORD fieldsPerFrame { 0 };
};

struct GxfMap {
    bool hasFirstField { false };
    bool hasLastField { false };
    DWORD firstField { 0 };
    DWORD lastField { 0 };
    std::vector<GxfTrackRecord> tracks;
};

// The largest payload a map can use: its header and two sections of at
// most 65535 bytes with their lengths.
constexpr DWORD kGxfMaxMapPayload = 2 + 2 + 0xFFFF + 2 + 0xFFFF;

// Walks a map packet's payload (the bytes after its header, as many as
// the packet holds). A section is walked as far as the packet holds it; a
// track or item whose length passes what holds it ends the walk there:
// what came before it is kept, the track being read is not.
GxfMap ReadGxfMap(const BYTE* payload, size_t size);

// What the system makes of a media type of the map.
enum class GxfTrackClass { None, Video, Audio, Timecode };
GxfTrackClass GxfClassOf(DWORD mediaType);

struct GxfVideoType {
    DWORD fourCC { 0 };
    DWORD fourCCDvcam { 0 };    // DV 25 of a DVCAM clip
    bool dv { false };          // field order 1 when not one field per frame
    bool hd { false };          // the size comes from nl16 alone
    bool sized { false };       // frame size and aspect are set
    LONG height { 0 };          // the type's own, or the default of MPEG
    DWORD rateNumerator { 0 };  // 0: no default rate
    DWORD rateDenominator { 1 };
    LONG aspectX { 0 };         // 0: not set
    LONG aspectY { 0 };
};
// The row of a video type (IsGxfVideoType).
GxfVideoType GxfVideoTypeOf(DWORD mediaType);
// The frame-rate codes 1 to 8; false for any other.
bool GxfFrameRate(DWORD code, DWORD* numerator, DWORD* denominator);
// Name and bits per sample of an audio type.
LPCWSTR GxfAudioName(DWORD mediaType);
LONG GxfAudioBits(DWORD mediaType);

// The time-code word of four bytes of the map or UMF: fields (halved to
// frames), seconds, minutes, hours with drop frame in 0x20 and colour frame
// in 0x40.
DWORD GxfTimecodeWordOf(const BYTE* bytes);
// The map marks a time code invalid with 0x80 in the hours byte.
constexpr BYTE kGxfTimecodeInvalid = 0x80;

// A read cursor over collected UMF data: little-endian reads, a swapped
// (big-endian) one, takes and skips. Fewer bytes left than asked, or a
// skip backwards, throw E_FAIL.
class UmfCursor {
public:
    UmfCursor(const BYTE* data, ULONGLONG size)
        : m_data(data)
        , m_size(size)
    {
    }
    const BYTE* Take(ULONGLONG n);
    WORD ReadU16();
    DWORD ReadU32();
    DWORD ReadU32Swapped();
    void Skip(LONGLONG n);
    // Skips to `offset` from the start: E_FAIL when that lies behind.
    void MoveTo(ULONGLONG offset) { Skip(static_cast<LONGLONG>(offset - m_offset)); }
    ULONGLONG GetOffset() const { return m_offset; }
    ULONGLONG GetRemaining() const { return m_size - m_offset; }

private:
    const BYTE* m_data;
    ULONGLONG m_size;
    ULONGLONG m_offset { 0 };
};

// A MovieId of 32 hexadecimal digits: 8 for the first part, 4 and 4 for
// the next two, then eight pairs for the bytes. Each part ends at a
// character that is no hexadecimal digit; missing digits read as 0.
GUID ReadGxfMovieId(const CString& text);
