#include "makerlibs/wrapkit/CMxfByteCopy.h"

#include "makerlibs/wrapkit/Wrapkit.h"

#include <cstring>

namespace {

// A partition pack's key up to its kind byte; byte 13 is 2 for the header
// partition, byte 14 its status, byte 15 zero.
constexpr BYTE kPartitionPackKey[13] = { 0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, 0x01 };
constexpr BYTE kHeaderPartition = 0x02;
constexpr std::size_t kKeyBytes = 16;
// A pack holds 88 bytes and 16 for each essence container it names.
constexpr std::uint64_t kMaxPackBytes = 1 << 20;
constexpr std::size_t kHeaderByteCountAt = 32; // in the pack's value
// A fill item's key; byte 7 (its version) differs between writers.
constexpr BYTE kFillKey[16] = { 0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x00, 0x03, 0x01, 0x02, 0x10, 0x01, 0x00, 0x00, 0x00 };

std::uint64_t BigEndian(const BYTE* bytes, std::size_t count)
{
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < count; ++i)
        value = (value << 8) | bytes[i];
    return value;
}

struct CBerLength {
    std::size_t bytes { 0 }; // 0 while more bytes are needed
    std::uint64_t value { 0 };
};

// The BER length at `at`: short form, or 0x8n and n bytes. False when it is
// no length.
bool ReadBerLength(const std::vector<BYTE>& bytes, std::size_t at, CBerLength& length)
{
    length = {};
    if (bytes.size() <= at)
        return true;
    const BYTE first = bytes[at];
    if ((first & 0x80) == 0) {
        length = { 1, first };
        return true;
    }
    const std::size_t count = first & 0x7F;
    if (count == 0 || count > 8)
        return false;
    if (bytes.size() < at + 1 + count)
        return true;
    length = { 1 + count, BigEndian(&bytes[at + 1], count) };
    return true;
}

} // namespace

HRESULT CWrapkitCopy::Create(const char16_t* path) { return m_file.Create(path); }

HRESULT CWrapkitCopy::Fail(HRESULT failure)
{
    if (m_failure == S_OK)
        m_failure = failure;
    return m_failure;
}

HRESULT CWrapkitCopy::ReadStart()
{
    if (!m_keyChecked) {
        if (m_start.size() < kKeyBytes)
            return S_OK;
        if (std::memcmp(m_start.data(), kPartitionPackKey, sizeof kPartitionPackKey) != 0
            || m_start[13] != kHeaderPartition || m_start[15] != 0)
            return WRAPKIT_E_NOT_MXF;
        m_keyChecked = true;
    }
    CBerLength pack;
    if (!ReadBerLength(m_start, kKeyBytes, pack))
        return WRAPKIT_E_NOT_MXF;
    if (pack.bytes == 0)
        return S_OK;
    if (pack.value < kHeaderByteCountAt + 8 || pack.value > kMaxPackBytes)
        return WRAPKIT_E_NOT_MXF;
    const std::size_t packEnd = kKeyBytes + pack.bytes + static_cast<std::size_t>(pack.value);
    // The header metadata the pack counts starts with the primer pack, after
    // the fill item that may follow the pack to the next KAG boundary.
    if (m_start.size() < packEnd + kKeyBytes)
        return S_OK;
    std::size_t metadataStart = packEnd;
    if (std::memcmp(&m_start[packEnd], kFillKey, 7) == 0 && std::memcmp(&m_start[packEnd + 8], kFillKey + 8, 8) == 0) {
        CBerLength fill;
        if (!ReadBerLength(m_start, packEnd + kKeyBytes, fill) || fill.value > kMaxPackBytes)
            return WRAPKIT_E_NOT_MXF;
        if (fill.bytes == 0)
            return S_OK;
        metadataStart = packEnd + kKeyBytes + fill.bytes + static_cast<std::size_t>(fill.value);
    }
    const std::uint64_t headerBytes = BigEndian(&m_start[kKeyBytes + pack.bytes + kHeaderByteCountAt], 8);
    if (headerBytes > (std::uint64_t { 1 } << 40))
        return WRAPKIT_E_NOT_MXF;
    m_readyAt = static_cast<std::int64_t>(metadataStart + headerBytes);
    m_start.clear();
    m_start.shrink_to_fit();
    return S_OK;
}

HRESULT CWrapkitCopy::Write(const BYTE* bytes, DWORD count)
{
    if (m_failure != S_OK)
        return WRAPKIT_E_FAILED;
    if (bytes == nullptr && count > 0)
        return Fail(WRAPKIT_E_PARAMETER);
    if (m_readyAt < 0) {
        // Until the key is known the bytes stay here, so that nothing of a
        // source that is not MXF reaches the output.
        const bool keyWasChecked = m_keyChecked;
        const std::vector<BYTE> held = keyWasChecked ? std::vector<BYTE>() : m_start;
        m_start.insert(m_start.end(), bytes, bytes + count);
        const HRESULT start = ReadStart();
        if (start != S_OK)
            return Fail(start);
        if (!m_keyChecked)
            return WRAPKIT_S_NOT_READY;
        if (!keyWasChecked && !held.empty()) {
            if (const HRESULT written = m_file.Write(held.data(), held.size()); written != S_OK)
                return Fail(written);
            m_written += static_cast<std::int64_t>(held.size());
        }
    }
    if (const HRESULT written = m_file.Write(bytes, count); written != S_OK)
        return Fail(written);
    m_written += count;
    return m_readyAt >= 0 && m_written >= m_readyAt ? WRAPKIT_S_READY : WRAPKIT_S_NOT_READY;
}

HRESULT CWrapkitCopy::Close()
{
    HRESULT result = m_file.Finish();
    if (m_failure != S_OK)
        return m_failure;
    if (result == S_OK && (m_readyAt < 0 || m_written < m_readyAt))
        result = WRAPKIT_E_INCOMPLETE;
    return result;
}
