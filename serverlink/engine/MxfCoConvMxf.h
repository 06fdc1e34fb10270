#pragma once
// The MXF copy: an MXF source goes to Wrapkit block by block, which writes
// it to the output. The source is not parsed here.

#include "makerlibs/wrapkit/Wrapkit.h"
#include "serverlink/engine/GxfConv.h"
#include "serverlink/engine/WrapkitLoader.h"

class CMxfCoConvMxf : public CWrapkitCoConv {
public:
    CMxfCoConvMxf(const boost::shared_ptr<CByteStream>& stream, const boost::shared_ptr<TASKITEM>& item);

    static constexpr UINT kBlockBytes = 65536;
    // The free space is asked at the first block and every this many (128 MiB).
    static constexpr ULONGLONG kSpaceCheckBlocks = 2048;

    // Also wakes a read that waits for a growing source.
    HRESULT Abort() override;
    void Run() override;

    // The library of the running copy (one conversion runs at a time).
    static CWrapkitEntries s_wrapkit;

private:
    HRESULT Copy(bool& aborted);
};
