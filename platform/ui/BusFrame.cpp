/*
 * Packs the fields of a bus message into bytes and takes them out again. The payload carries no
 * field names or types, so a reader must ask for the same fields in the order they were written.
 * The reader remembers its position and its first failure, which lets a caller read several fields
 * and then ask Done.
 */
#include "platform/ui/BusFrame.h"

#include <cstring>

namespace {

// Copies the value's own bytes, so T must be a plain type without pointers or padding.
template <typename T>
void Append(std::vector<BYTE>& out, T value)
{
    const auto* p = reinterpret_cast<const BYTE*>(&value);
    out.insert(out.end(), p, p + sizeof value);
}

} // namespace

bool IsKnownBusFrame(std::uint32_t type)
{
    // Relies on the types being numbered without gaps from the first to the last. A type added
    // after LastActivePopup is refused until this bound moves.
    return type >= static_cast<std::uint32_t>(EBusFrame::ListWindows)
        && type <= static_cast<std::uint32_t>(EBusFrame::LastActivePopup);
}

CBusWriter& CBusWriter::U32(std::uint32_t value)
{
    Append(m_payload, value);
    return *this;
}

CBusWriter& CBusWriter::U64(std::uint64_t value)
{
    Append(m_payload, value);
    return *this;
}

CBusWriter& CBusWriter::Bytes(const void* data, std::size_t size)
{
    Append(m_payload, static_cast<std::uint32_t>(size));
    const auto* p = static_cast<const BYTE*>(data);
    if (size)
        m_payload.insert(m_payload.end(), p, p + size);
    return *this;
}

CBusWriter& CBusWriter::Text(std::u16string_view text)
{
    // The length in front counts bytes, not characters: "ab" is written as 4 and then 4 bytes.
    return Bytes(text.data(), text.size() * sizeof(char16_t));
}

CBusFrame CBusWriter::Frame(EBusFrame type)
{
    return CBusFrame { type, std::move(m_payload) };
}

bool CBusReader::Take(void* out, std::size_t size)
{
    // Compares with what is left instead of adding to m_at, so a huge size cannot wrap around.
    if (!m_ok || m_payload.size() - m_at < size) {
        m_ok = false;
        return false;
    }
    if (size)
        std::memcpy(out, m_payload.data() + m_at, size);
    m_at += size;
    return true;
}

std::optional<std::uint32_t> CBusReader::U32()
{
    std::uint32_t value = 0;
    return Take(&value, sizeof value) ? std::optional(value) : std::nullopt;
}

std::optional<std::uint64_t> CBusReader::U64()
{
    std::uint64_t value = 0;
    return Take(&value, sizeof value) ? std::optional(value) : std::nullopt;
}

std::optional<std::vector<BYTE>> CBusReader::Bytes()
{
    const std::optional<std::uint32_t> size = U32();
    // The length is checked before the vector is built, so a false one allocates nothing.
    if (!size || m_payload.size() - m_at < *size) {
        m_ok = false;
        return std::nullopt;
    }
    std::vector<BYTE> out(m_payload.begin() + static_cast<std::ptrdiff_t>(m_at),
        m_payload.begin() + static_cast<std::ptrdiff_t>(m_at + *size));
    m_at += *size;
    return out;
}

std::optional<std::u16string> CBusReader::Text()
{
    const std::optional<std::vector<BYTE>> bytes = Bytes();
    // An odd number of bytes cannot be UTF-16 and fails the reader for good.
    if (!bytes || bytes->size() % sizeof(char16_t)) {
        m_ok = false;
        return std::nullopt;
    }
    std::u16string text(bytes->size() / sizeof(char16_t), u'\0');
    if (!text.empty())
        std::memcpy(text.data(), bytes->data(), bytes->size());
    return text;
}
