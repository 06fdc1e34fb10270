#pragma once
// The byte copy of an MXF file: the source's bytes go to the output as they
// come. Only the start is read, to refuse a source that is not MXF and to
// know when the header partition (its partition pack and the header
// metadata the pack declares) is all in the output.

#include "makerlibs/wrapkit/CMxfOutputFile.h"

#include <cstdint>
#include <vector>

struct CWrapkitCopy {
    HRESULT Create(const char16_t* path);
    // WRAPKIT_S_NOT_READY until the header partition is written, then WRAPKIT_S_READY.
    HRESULT Write(const BYTE* bytes, DWORD count);
    HRESULT Close();

private:
    // Looks at the start gathered so far: S_OK when more is needed or it is
    // known; WRAPKIT_E_NOT_MXF for a start that is no header partition pack.
    HRESULT ReadStart();
    HRESULT Fail(HRESULT failure);

    CMxfOutputFile m_file;
    std::vector<BYTE> m_start;      // the first bytes, up to the end of the partition pack
    bool m_keyChecked { false };
    std::int64_t m_readyAt { -1 };  // bytes after which the header partition is complete
    std::int64_t m_written { 0 };
    HRESULT m_failure { S_OK };
};
