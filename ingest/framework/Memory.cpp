/*
 * Grows the work buffer on first use and reuses it on later calls.
 */
#include "ingest/framework/Memory.h"

#include "platform/base/WinError.h"

#include <new>

namespace cmlib {

HRESULT CMemory::Allocate()
{
    if (m_capacity < kWorkSize) {
        DWORD capacity = kWorkSize;
        // Rounds up: an alignment of 3000 gives (1048575 / 3000 + 1) * 3000 = 1050000.
        if (m_alignment != 0)
            capacity = ((kWorkSize - 1) / m_alignment + 1) * m_alignment;
        std::unique_ptr<BYTE[]> buffer(new (std::nothrow) BYTE[capacity]);
        if (!buffer)
            return E_OUTOFMEMORY;
        m_buffer = std::move(buffer);
        m_capacity = capacity;
    }
    m_size = kWorkSize;
    return S_OK;
}

} // namespace cmlib
