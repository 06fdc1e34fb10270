#pragma once
// The MXF copy: an MXF source goes to Wrapkit block by block, which writes
// it to the output. The source is not parsed here.

#include "makerlibs/wrapkit/Wrapkit.h"
#include "serverlink/engine/GxfConv.h"
#include "serverlink/engine/WrapkitLoader.h"

class CMxfCoConvMxf : public CGxfCoConv {
public:
    using CGxfCoConv::CGxfCoConv;

    static constexpr UINT kBlockBytes = 65536;
    // The free space is asked at the first block and every this many (128 MiB).
    static constexpr ULONGLONG kSpaceCheckBlocks = 2048;

    // Loads Wrapkit's copy entries, then starts the thread. A library that
    // cannot be loaded ends the conversion with its failure.
    HRESULT Start() override;
    // The base's Close, then the library is freed.
    HRESULT Close() override;
    // Also wakes a read that waits for a growing source.
    HRESULT Abort() override;
    void Run() override;

    // The library of the running copy (one conversion runs at a time).
    static CWrapkitEntries s_wrapkit;

private:
    // The entries as Run calls them, taken when Start loaded them.
    PfnWrapkitCreateFile m_createFile { nullptr };
    PfnWrapkitWriteFile m_writeFile { nullptr };
    PfnWrapkitCloseFile m_closeFile { nullptr };

    HRESULT Copy(bool& aborted);
};
