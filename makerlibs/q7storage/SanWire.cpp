/*
 * Turns the protocol's frames, fields and BMP files into bytes and back. Incoming bytes first go
 * through TakeSanFrame, which yields whole frames; ReadSanAnswer or ReadSanEvent then walks the
 * body with a CSanReader. The reader remembers its first failure, so they read field after field
 * and ask AtEnd once at the end, which also refuses leftover bytes. Outgoing bodies are built with
 * CSanWriter and wrapped by MakeSanFrame.
 */
#include "makerlibs/q7storage/SanWire.h"

#include "platform/base/TextConv.h"

#include <cstring>

namespace {

constexpr DWORD kNoText = 0xFFFFFFFFu;

DWORD ReadWord(const BYTE* at)
{
    // Each byte is widened before the shift, so a top byte of 0x80 or more does not overflow an
    // int. The bytes 2C 01 00 00 give 300, at any alignment.
    return static_cast<DWORD>(at[0]) | static_cast<DWORD>(at[1]) << 8 | static_cast<DWORD>(at[2]) << 16
        | static_cast<DWORD>(at[3]) << 24;
}

void AppendWord(std::vector<BYTE>& out, DWORD value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<BYTE>(value >> shift));
}

} // namespace

SanTake TakeSanFrame(std::vector<BYTE>& buffer, CSanFrame& frame)
{
    if (buffer.size() < 4)
        return SanTake::NeedMore;
    const DWORD size = ReadWord(buffer.data());
    // The size word counts the kind and serial words and the body.
    if (size < kSanFrameHeader - 4 || size > kSanMaxFrame)
        return SanTake::Invalid;
    if (buffer.size() - 4 < size)
        return SanTake::NeedMore;
    frame.kind = ReadWord(buffer.data() + 4);
    frame.serial = ReadWord(buffer.data() + 8);
    frame.body.assign(buffer.begin() + kSanFrameHeader, buffer.begin() + 4 + size);
    // Bytes of the next frame move to the front, ready for the next call.
    buffer.erase(buffer.begin(), buffer.begin() + 4 + size);
    return SanTake::Frame;
}

std::vector<BYTE> MakeSanFrame(DWORD kind, DWORD serial, std::span<const BYTE> body)
{
    std::vector<BYTE> out;
    out.reserve(kSanFrameHeader + body.size());
    AppendWord(out, static_cast<DWORD>(kSanFrameHeader - 4 + body.size()));
    AppendWord(out, kind);
    AppendWord(out, serial);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

CSanWriter& CSanWriter::Int(LONG value)
{
    AppendWord(m_body, static_cast<DWORD>(value));
    return *this;
}

CSanWriter& CSanWriter::Text(std::optional<std::string_view> utf8)
{
    // No text and an empty text stay distinct: the first writes the all-ones count, the second a
    // count of 0.
    if (!utf8) {
        AppendWord(m_body, kNoText);
        return *this;
    }
    AppendWord(m_body, static_cast<DWORD>(utf8->size()));
    m_body.insert(m_body.end(), utf8->begin(), utf8->end());
    return *this;
}

bool CSanWriter::WideText(const char16_t* text, std::size_t units, bool isNull)
{
    // Tested before the pointer is used, so a null text is fine here.
    if (isNull) {
        Text(std::nullopt);
        return true;
    }
    const std::u16string_view wide(text, units);
    std::string utf8;
    if (wide.find(u'\0') != std::u16string_view::npos || (units != 0 && !Utf16ToUtf8(wide, utf8)))
        return false;
    Text(utf8);
    return true;
}

CSanWriter& CSanWriter::Bytes(std::span<const BYTE> bytes)
{
    AppendWord(m_body, static_cast<DWORD>(bytes.size()));
    m_body.insert(m_body.end(), bytes.begin(), bytes.end());
    return *this;
}

bool CSanReader::Take(std::size_t count, const BYTE*& at)
{
    // m_at never passes the size, so the subtraction cannot wrap, while adding count to m_at
    // might. With 10 bytes and m_at 4, a count of 6 passes and 7 fails.
    if (!m_ok || m_body.size() - m_at < count) {
        m_ok = false;
        return false;
    }
    at = m_body.data() + m_at;
    m_at += count;
    return true;
}

bool CSanReader::Int(LONG& value)
{
    const BYTE* at = nullptr;
    if (!Take(4, at))
        return false;
    value = static_cast<LONG>(ReadWord(at));
    return true;
}

bool CSanReader::Text(std::optional<std::string>& utf8, std::size_t cap)
{
    utf8.reset();
    const BYTE* at = nullptr;
    if (!Take(4, at))
        return false;
    const DWORD count = ReadWord(at);
    // Comes before the cap test, which the all-ones count would fail.
    if (count == kNoText)
        return true;
    if (count > cap || !Take(count, at)) {
        m_ok = false;
        return false;
    }
    std::string text(reinterpret_cast<const char*>(at), count);
    // Converted only to learn whether the UTF-8 is valid; the result is thrown away.
    std::u16string check;
    // A zero byte would cut the text short for every reader of a C string.
    if (text.find('\0') != std::string::npos || (!text.empty() && !Utf8ToUtf16(text, check))) {
        m_ok = false;
        return false;
    }
    utf8 = std::move(text);
    return true;
}

bool CSanReader::WideText(std::optional<std::u16string>& text, std::size_t cap)
{
    // The cap counts UTF-8 bytes, not UTF-16 units.
    text.reset();
    std::optional<std::string> utf8;
    if (!Text(utf8, cap))
        return false;
    if (utf8) {
        std::u16string wide;
        Utf8ToUtf16(*utf8, wide); // checked by Text
        text = std::move(wide);
    }
    return true;
}

bool CSanReader::Bytes(std::vector<BYTE>& bytes, std::size_t cap)
{
    bytes.clear();
    const BYTE* at = nullptr;
    if (!Take(4, at))
        return false;
    const DWORD count = ReadWord(at);
    // Nothing is copied until the count is within both the cap and the rest of the body.
    if (count > cap || !Take(count, at)) {
        m_ok = false;
        return false;
    }
    bytes.assign(at, at + count);
    return true;
}

bool ReadSanAnswer(SanOp op, std::span<const BYTE> body, CSanAnswer& answer)
{
    answer = CSanAnswer {};
    CSanReader reader(body);
    LONG result = 0;
    if (!reader.Int(result))
        return false;
    answer.result = static_cast<HRESULT>(result);
    // The fields are read whatever the result says, so a failed GetProperty still needs its text
    // count: 4 bytes of result and 4 of all ones. Operations under default must have a body of
    // exactly 4 bytes.
    switch (op) {
    case SanOp::GetProperty:
        reader.WideText(answer.text);
        break;
    case SanOp::GetListing:
        reader.WideText(answer.text, kSanMaxListing);
        break;
    case SanOp::SaveThumbnail:
        reader.Bytes(answer.bytes, kSanMaxThumbnail);
        break;
    default:
        break;
    }
    // Catches a failure of the reads above, whose return values are not looked at; the caller then
    // gets an empty answer, not half of one.
    if (!reader.AtEnd()) {
        answer = CSanAnswer {};
        return false;
    }
    return true;
}

bool ReadSanEvent(std::span<const BYTE> body, CSanEvent& event)
{
    event = CSanEvent {};
    CSanReader reader(body);
    reader.Int(event.eventKind);
    reader.Int(event.objectKind);
    for (auto& text : event.texts) {
        std::optional<std::u16string> read;
        reader.WideText(read);
        // A missing text becomes an empty one, so the pointers made from these texts are not null.
        // The shortest valid event is 20 bytes: two words and three counts.
        text = read.value_or(std::u16string());
    }
    if (!reader.AtEnd()) {
        event = CSanEvent {};
        return false;
    }
    return true;
}

bool IsBmpFile(std::span<const BYTE> bytes)
{
    constexpr std::size_t kFileHeader = 14;
    // 54 bytes cover every fixed offset read below.
    if (bytes.size() < kFileHeader + 40 || bytes[0] != 'B' || bytes[1] != 'M')
        return false;
    const DWORD fileSize = ReadWord(&bytes[2]);
    const DWORD pixelsAt = ReadWord(&bytes[10]);
    const DWORD infoSize = ReadWord(&bytes[14]);
    const LONG width = static_cast<LONG>(ReadWord(&bytes[18]));
    const LONG height = static_cast<LONG>(ReadWord(&bytes[22]));
    const WORD planes = static_cast<WORD>(bytes[26] | bytes[27] << 8);
    const WORD bits = static_cast<WORD>(bytes[28] | bytes[29] << 8);
    const DWORD compression = ReadWord(&bytes[30]);
    // The smallest LONG is refused as a height because its positive counterpart does not fit a
    // LONG.
    if (fileSize != bytes.size() || infoSize < 40 || kFileHeader + infoSize > bytes.size() || width <= 0
        || height == 0 || height == static_cast<LONG>(0x80000000u) || planes != 1)
        return false;
    if (compression != 0 || (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32))
        return false;
    // Rows are padded to 4 bytes: 3 pixels of 24 bits are 72 bits, rounded up to 96, so 12 bytes.
    // In 64 bits neither this nor stride times rows can overflow, even at the largest width and
    // height.
    const unsigned long long stride = (static_cast<unsigned long long>(width) * bits + 31) / 32 * 4;
    const unsigned long long rows = height < 0 ? -static_cast<long long>(height) : height;
    // Subtracting is sound because pixelsAt was just found to be within the file.
    return pixelsAt >= kFileHeader + infoSize && pixelsAt <= bytes.size()
        && stride * rows <= bytes.size() - pixelsAt;
}

std::vector<BYTE> MakeBmpFile(LONG width, LONG height, WORD bits)
{
    const std::size_t stride = width > 0 ? (static_cast<std::size_t>(width) * bits + 31) / 32 * 4 : 0;
    // Widened before the sign is turned, so the smallest LONG does not overflow.
    const std::size_t rows = height > 0 ? static_cast<std::size_t>(height) : static_cast<std::size_t>(-static_cast<long long>(height));
    // Starts zeroed, so fields not put below, compression among them, are 0. A 3 by 2 image of 24
    // bits takes 54 + 24 = 78 bytes.
    std::vector<BYTE> file(54 + stride * rows);
    const auto put = [&](std::size_t at, DWORD value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            file[at + static_cast<std::size_t>(i)] = static_cast<BYTE>(value >> (8 * i));
    };
    file[0] = 'B';
    file[1] = 'M';
    put(2, static_cast<DWORD>(file.size()), 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, static_cast<DWORD>(width), 4);
    // Keeps its sign, which marks the rows as top-down; only the row count above drops it.
    put(22, static_cast<DWORD>(height), 4);
    put(26, 1, 2);
    put(28, bits, 2);
    put(34, static_cast<DWORD>(file.size() - 54), 4);
    return file;
}
