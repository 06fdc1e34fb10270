#pragma once
// The copy's work buffer: 1 MiB, shared by reference count.

#include "ingest/framework/RefObject.h"

#include "platform/base/WinTypes.h"

#include <memory>

namespace cmlib {

class CMemory : public CRefObject {
public:
    static constexpr DWORD kWorkSize = 1048576;

    // Makes the buffer hold kWorkSize bytes (the capacity a multiple of the
    // alignment, when one is set); E_OUTOFMEMORY keeps the old buffer.
    HRESULT Allocate();

    BYTE* Buffer() const { return m_buffer.get(); }
    DWORD Size() const { return m_size; }
    DWORD Capacity() const { return m_capacity; }
    void SetAlignment(DWORD alignment) { m_alignment = alignment; }

private:
    std::unique_ptr<BYTE[]> m_buffer;
    DWORD m_size { 0 };
    DWORD m_capacity { 0 };
    DWORD m_alignment { 0 };
};

} // namespace cmlib
