#pragma once
// The co-processor of DV clips (video track types 13 to 16): one GXF
// media packet of the video track holds one whole DV frame, which becomes
// one video unit as it stands. The open reads ahead to the first frame
// and parses it, to tell IEC 61834 DV from DVCPRO.

#include "serverlink/engine/GxfProcessor.h"

class CGxfDvCoProcessor : public CGxfCoProcessor {
public:
    // Packets read ahead at most looking for the first video packet.
    static constexpr int kMaxReadAhead = 32;

    using CGxfCoProcessor::CGxfCoProcessor;

    // The base's open, then the read-ahead: packets before the first video
    // packet wait in the look-ahead queue, the first frame is parsed and
    // sets the parser's DV flag (IEC 61834 DV, not DVCPRO). 0; the parse's
    // failure as 0x8004F010 (our own codes as they are); S_FALSE when the
    // clip ends before a video packet.
    HRESULT Open() override;
    boost::shared_ptr<CAviHeadersBase> GetAviHeaders() override;

protected:
    // A DV frame is one unit, as it came; DV units carry no timecode (-1)
    // and the timecode queue is left to the writer's own count.
    int OnVideoPacket(IGxfMediaPacket* packet, IUnknown** out) override;
};
