#pragma once
// The GXF to MXF conversion: the clip is read unit by unit through the GXF
// processor, and every video frame, with the audio samples that belong to
// it, goes to Wrapkit's export, which writes the MXF file.

#include "makerlibs/wrapkit/Wrapkit.h"
#include "serverlink/engine/GxfConv.h"
#include "serverlink/engine/WrapkitLoader.h"

#include <vector>

class CGxfCoConvMxf : public CWrapkitCoConv {
public:
    CGxfCoConvMxf(const boost::shared_ptr<CByteStream>& stream, const boost::shared_ptr<TASKITEM>& item);

    // The free space is asked at the first frame and every this many.
    static constexpr ULONGLONG kSpaceCheckFrames = 30;
    // Video frames held back waiting for their samples before a frame goes
    // out with silence where its tracks have none (the unit pools hold 64).
    static constexpr size_t kMaxWaitingFrames = 32;
    // What a refill of a local source asks the file for: a few packets at a
    // time rather than one read for each packet and one for its leader.
    static constexpr UINT kLocalReadBlock = 64 * 1024;

    void Run() override;

    static CWrapkitEntries s_wrapkit;

private:
    HRESULT Convert(const boost::shared_ptr<CGxfProcessor>& processor, HWRAPKITEXPORT& handle);
};
