#pragma once
// The storage server's protocol on its TCP connection: frames of a request
// and its answer per operation, and the server's events, which come on the
// same connection. Both ends (the storage object and the storage peer)
// build and read frames here; docs/makerlib-q7storage.md has the layout.
//
// Everything read here comes from the other end: every length is checked
// against its cap before anything is kept, and texts must be valid UTF-8
// without zero bytes.

#include "platform/base/WinTypes.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The operations, in the order of the object's table.
enum class SanOp : DWORD {
    Connect = 1,
    Disconnect = 2,
    OpenStorage = 3,
    SaveThumbnail = 4,
    GetProperty = 5,
    SetProperty = 6,
    GetListing = 7,
};
constexpr DWORD kSanAnswerFlag = 0x80000000u; // an answer's kind: the request's with this bit
constexpr DWORD kSanEventKind = 0x100;        // an event: serial 0

// Caps. A frame is the size word and what it counts; a text or byte field
// inside one has its own cap.
constexpr std::size_t kSanFrameHeader = 12;          // size, kind, serial
constexpr std::size_t kSanMaxFrame = 16u << 20;      // what the size word may claim
constexpr std::size_t kSanMaxText = 32u << 10;       // paths, names, property values, event texts
constexpr std::size_t kSanMaxListing = 8u << 20;     // one listing document
constexpr std::size_t kSanMaxThumbnail = 12u << 20;  // one thumbnail file

struct CSanFrame {
    DWORD kind { 0 };
    DWORD serial { 0 };
    std::vector<BYTE> body;
};

// The next whole frame from the front of `buffer`, which it then leaves.
enum class SanTake { Frame, NeedMore, Invalid };
SanTake TakeSanFrame(std::vector<BYTE>& buffer, CSanFrame& frame);

// A frame's bytes, the size word first.
std::vector<BYTE> MakeSanFrame(DWORD kind, DWORD serial, std::span<const BYTE> body);

// Builds a body: 32-bit little-endian words, texts as a byte count (all
// ones for none) and UTF-8, byte fields as a count and the bytes.
class CSanWriter {
public:
    CSanWriter& Int(LONG value);
    CSanWriter& Text(std::optional<std::string_view> utf8);
    // False when the text is not valid UTF-16 or holds a zero unit
    // (nothing is written then).
    bool WideText(const char16_t* text, std::size_t units, bool isNull);
    CSanWriter& Bytes(std::span<const BYTE> bytes);
    const std::vector<BYTE>& Body() const { return m_body; }

private:
    std::vector<BYTE> m_body;
};

// Reads a body; each call fails (false) once the body is short, a field is
// over its cap or a text is not valid, and every later call fails too.
class CSanReader {
public:
    explicit CSanReader(std::span<const BYTE> body)
        : m_body(body)
    {
    }
    bool Int(LONG& value);
    // A missing text (the all-ones count) gives nullopt.
    bool Text(std::optional<std::string>& utf8, std::size_t cap = kSanMaxText);
    bool WideText(std::optional<std::u16string>& text, std::size_t cap = kSanMaxText);
    bool Bytes(std::vector<BYTE>& bytes, std::size_t cap);
    // True when every byte was read and nothing failed.
    bool AtEnd() const { return m_ok && m_at == m_body.size(); }

private:
    bool Take(std::size_t count, const BYTE*& at);

    std::span<const BYTE> m_body;
    std::size_t m_at { 0 };
    bool m_ok { true };
};

// What an answer carries after its HRESULT, by operation: a text for
// GetProperty (none for a missing property) and GetListing (the document),
// the file for SaveThumbnail, nothing for the others.
struct CSanAnswer {
    HRESULT result { 0 };
    std::optional<std::u16string> text;
    std::vector<BYTE> bytes;
};
// False when the body is not a whole, valid answer to `op`.
bool ReadSanAnswer(SanOp op, std::span<const BYTE> body, CSanAnswer& answer);

// An event: its kind, the kind of object it concerns, and three texts of
// which the second is the object's server path.
struct CSanEvent {
    LONG eventKind { 0 };
    LONG objectKind { 0 };
    std::u16string texts[3];
};
bool ReadSanEvent(std::span<const BYTE> body, CSanEvent& event);

// Whether `bytes` is a whole BMP file: the file header, an information
// header of 40 bytes or more, a positive width, a height other than 0, one
// plane, and uncompressed pixel rows that lie inside the file.
bool IsBmpFile(std::span<const BYTE> bytes);
// A BMP file of that size and depth (a negative height: rows top-down),
// every pixel byte 0, the pixels from byte 54; a width of 0 or less gives
// the header alone.
std::vector<BYTE> MakeBmpFile(LONG width, LONG height, WORD bits);
