#pragma once
// The frames the message bus exchanges over its Unix sockets.
//
// A frame is a 4-byte type and a 4-byte payload length (host order: both
// ends run on the same machine) followed by the payload. Payload fields are
// fixed-size numbers, and byte blocks and UTF-16 strings with a 4-byte
// length before them. Payloads above kMaxBusPayload, unknown types and
// fields that run past the payload are refused; the bus then drops the
// connection.

#include "platform/base/WinTypes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

constexpr std::uint32_t kMaxBusPayload = 64u << 20;

enum class EBusFrame : std::uint32_t {
    ListWindows = 1,   // () -> WindowList
    WindowList = 2,    // count, then per window: hwnd, thread, style, class, title
    Post = 3,          // hwnd, message, wParam, lParam -> Reply
    Send = 4,          // hwnd, message, wParam, lParam, timeout, copy data? -> Reply
    Reply = 5,         // error (0: done), result
    ShowWindow = 6,    // hwnd, command -> Reply
    SetForeground = 7, // hwnd -> Reply
    Request = 8,       // command, bytes -> Response
    Response = 9,      // error (0: done), bytes
    DataRequest = 10,  // hwnd, message, command, capacity, timeout, payload -> DataAnswer
    DataAnswer = 11,   // error (0: done), reply, length, answer bytes
    GetProp = 12,      // hwnd, atom (0: by name), name -> Reply (the value)
    LastActivePopup = 13, // hwnd -> Reply (the popup's handle)
};

struct CBusFrame {
    EBusFrame type { EBusFrame::Reply };
    std::vector<BYTE> payload;
};

bool IsKnownBusFrame(std::uint32_t type);

// Appends fields to a payload.
class CBusWriter {
public:
    CBusWriter& U32(std::uint32_t value);
    CBusWriter& U64(std::uint64_t value);
    CBusWriter& Bytes(const void* data, std::size_t size);
    CBusWriter& Text(std::u16string_view text);
    // Hands the payload over; the writer is empty afterwards.
    CBusFrame Frame(EBusFrame type);

private:
    std::vector<BYTE> m_payload;
};

// Reads fields back; any read past the end fails this and every later read.
class CBusReader {
public:
    explicit CBusReader(const std::vector<BYTE>& payload)
        : m_payload(payload)
    {
    }
    std::optional<std::uint32_t> U32();
    std::optional<std::uint64_t> U64();
    std::optional<std::vector<BYTE>> Bytes();
    std::optional<std::u16string> Text();
    // Every byte was read and nothing failed.
    bool Done() const { return m_ok && m_at == m_payload.size(); }

private:
    bool Take(void* out, std::size_t size);

    const std::vector<BYTE>& m_payload;
    std::size_t m_at { 0 };
    bool m_ok { true };
};
