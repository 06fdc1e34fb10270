/*
 * Converts bytes to hex text and back, so that what PeerHex writes ParsePeerHex reads as the same
 * bytes, the empty string included.
 */
#include "peers/kavel/PeerHex.h"

#include <charconv>

std::string PeerHex(std::span<const BYTE> bytes)
{
    if (bytes.empty())
        return "-";
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (BYTE b : bytes) {
        text += kDigits[b >> 4];
        text += kDigits[b & 0xF];
    }
    return text;
}

std::optional<std::vector<BYTE>> ParsePeerHex(std::string_view text)
{
    if (text == "-")
        return std::vector<BYTE> {};
    // Empty text is malformed rather than zero bytes, which are written "-".
    if (text.empty() || text.size() % 2 != 0)
        return std::nullopt;
    std::vector<BYTE> bytes(text.size() / 2);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char* at = text.data() + 2 * i;
        const auto [end, ec] = std::from_chars(at, at + 2, bytes[i], 16);
        // from_chars stops at the first character that is no hex digit: "4g" gives 4 with end one
        // short, and is refused here.
        if (ec != std::errc {} || end != at + 2)
            return std::nullopt;
    }
    return bytes;
}
