#pragma once
// Big-endian fields into a byte buffer, as every DVD-Video structure
// stores them; the buffer grows when a field lies past its end.

#include "platform/base/WinTypes.h"

#include <cstring>
#include <string_view>
#include <vector>

class CByteWriter {
public:
    explicit CByteWriter(size_t size = 0) : m_bytes(size, 0) {}

    std::vector<BYTE>& Bytes() { return m_bytes; }
    const std::vector<BYTE>& Bytes() const { return m_bytes; }
    size_t Size() const { return m_bytes.size(); }

    void Put8(size_t at, DWORD value) { Fit(at, 1); m_bytes[at] = static_cast<BYTE>(value); }
    void Put16(size_t at, DWORD value)
    {
        Fit(at, 2);
        m_bytes[at] = static_cast<BYTE>(value >> 8);
        m_bytes[at + 1] = static_cast<BYTE>(value);
    }
    void Put32(size_t at, DWORD value)
    {
        Fit(at, 4);
        for (int i = 0; i < 4; ++i)
            m_bytes[at + i] = static_cast<BYTE>(value >> (24 - 8 * i));
    }
    void PutBytes(size_t at, const void* data, size_t size)
    {
        Fit(at, size);
        if (size != 0)
            std::memcpy(m_bytes.data() + at, data, size);
    }
    void PutText(size_t at, std::string_view text) { PutBytes(at, text.data(), text.size()); }
    // Pads with zeros to a multiple of `unit`.
    void Align(size_t unit) { m_bytes.resize((m_bytes.size() + unit - 1) / unit * unit, 0); }

private:
    void Fit(size_t at, size_t size)
    {
        if (m_bytes.size() < at + size)
            m_bytes.resize(at + size, 0);
    }
    std::vector<BYTE> m_bytes;
};
