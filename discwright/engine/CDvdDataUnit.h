#pragma once
// One unit of stream data on its way to the DVD-Video builder: a copy of
// the bytes with their presentation and decoding time stamps (90 kHz),
// reference-counted so that a work queue and its consumer can share it.

#include "discwright/engine/CQueue.h"
#include "makerlibs/flowkit/Flowkit.h"
#include "platform/base/WinTypes.h"

#include <memory>

constexpr LONGLONG DVD_NO_TIME_STAMP = FLOWKIT_NO_TIME_STAMP;

class CDvdDataUnit : public pino::CQueueItem {
public:
    // A unit with count 1 (the caller's reference) and a copy of the bytes.
    static CDvdDataUnit* Create(const BYTE* data, DWORD length, LONGLONG pts = DVD_NO_TIME_STAMP,
        LONGLONG dts = DVD_NO_TIME_STAMP);

    // Frees the old buffer and copies the new bytes.
    void Set(const BYTE* data, DWORD length, LONGLONG pts, LONGLONG dts);

    const BYTE* GetData() const { return m_pData.get(); }
    DWORD GetLength() const { return m_dwLength; }
    LONGLONG GetPts() const { return m_llPts; }
    LONGLONG GetDts() const { return m_llDts; }

protected:
    CDvdDataUnit() = default;
    ~CDvdDataUnit() override = default;

private:
    std::unique_ptr<BYTE[]> m_pData;
    DWORD m_dwLength { 0 };
    LONGLONG m_llPts { DVD_NO_TIME_STAMP };
    LONGLONG m_llDts { DVD_NO_TIME_STAMP };
};

using CDvdDataUnitQueue = pino::CTypedQueue<CDvdDataUnit>;
