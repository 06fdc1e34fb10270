#pragma once
// The GXF to MXF conversion: the clip is read unit by unit through the GXF
// processor, and every video frame, with the audio samples that belong to
// it, goes to Wrapkit's export, which writes the MXF file.

#include "makerlibs/wrapkit/Wrapkit.h"
#include "serverlink/engine/GxfConv.h"
#include "serverlink/engine/WrapkitLoader.h"

#include <vector>

class CGxfCoConvMxf : public CGxfCoConv {
public:
    using CGxfCoConv::CGxfCoConv;

    // The free space is asked at the first frame and every this many.
    static constexpr ULONGLONG kSpaceCheckFrames = 30;
    // Video frames held back waiting for their samples before a frame goes
    // out with silence where its tracks have none (the unit pools hold 64).
    static constexpr size_t kMaxWaitingFrames = 32;

    // Loads Wrapkit's export entries, then starts the thread.
    HRESULT Start() override;
    // The base's Close, then the library is freed.
    HRESULT Close() override;
    void Run() override;

    static CWrapkitEntries s_wrapkit;

private:
    PfnWrapkitExportBegin m_exportBegin { nullptr };
    PfnWrapkitExportUnit m_exportUnit { nullptr };
    PfnWrapkitExportEnd m_exportEnd { nullptr };

    HRESULT Convert(const boost::shared_ptr<CGxfProcessor>& processor, HWRAPKITEXPORT& handle);
};
