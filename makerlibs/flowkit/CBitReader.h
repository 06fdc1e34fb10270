#pragma once
// Big-endian bit fields of a header held in memory; reads past the end give
// zero bits, so a short header cannot be read out of bounds.

#include "platform/base/WinTypes.h"

#include <cstddef>

class CBitReader {
public:
    CBitReader(const BYTE* data, size_t length) : m_data(data), m_length(length) { }

    DWORD Read(int bits)
    {
        DWORD value = 0;
        for (int i = 0; i < bits; ++i, ++m_bit) {
            const size_t byte = m_bit / 8;
            const DWORD bit = byte < m_length ? (m_data[byte] >> (7 - m_bit % 8)) & 1 : 0;
            value = (value << 1) | bit;
        }
        return value;
    }
    void Skip(int bits) { m_bit += static_cast<size_t>(bits); }
    // True while no read went past the end.
    bool Within() const { return m_bit <= m_length * 8; }

private:
    const BYTE* m_data { nullptr };
    size_t m_length { 0 };
    size_t m_bit { 0 };
};
