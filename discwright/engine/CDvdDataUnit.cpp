/*
 * Makes reference-counted units that each hold their own copy of a piece of stream data, built
 * through Create and refilled through Set.
 */
#include "discwright/engine/CDvdDataUnit.h"

#include <cstring>

CDvdDataUnit* CDvdDataUnit::Create(const BYTE* data, DWORD length, LONGLONG pts, LONGLONG dts)
{
    // The count owns the unit from its making: it ends through Release only.
    CDvdDataUnit* unit = new CDvdDataUnit();
    try {
        unit->Set(data, length, pts, dts);
    } catch (...) {
        unit->Release();
        throw;
    }
    return unit;
}

void CDvdDataUnit::Set(const BYTE* data, DWORD length, LONGLONG pts, LONGLONG dts)
{
    m_pData.reset();
    m_dwLength = 0;
    // Empty or null input leaves a null buffer with length 0, but the time stamps are still taken.
    if (data != nullptr && length > 0) {
        m_pData = std::make_unique_for_overwrite<BYTE[]>(length);
        std::memcpy(m_pData.get(), data, length);
        m_dwLength = length;
    }
    m_llPts = pts;
    m_llDts = dts;
}
