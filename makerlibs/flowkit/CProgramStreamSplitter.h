#pragma once
// Packs and PES packets of MPEG-1 system streams and MPEG-2 program
// streams. Foreign bytes between units are skipped up to the next start
// code. Only the PES of audio, video and private stream 1 come out; system
// headers, padding, private stream 2 (DVD navigation) and maps do not.

#include "makerlibs/flowkit/CPesSplitter.h"

#include <vector>

class CProgramStreamSplitter : public CPesSplitter {
public:
    void Reset(ULONGLONG offset) override;
    void Feed(const BYTE* data, size_t length, IPesSink& sink) override;

private:
    std::vector<BYTE> m_buffer;     // input not yet used up
    ULONGLONG m_bufferOffset { 0 }; // stream offset of m_buffer[0]
    ULONGLONG m_packOffset { FLOWKIT_NO_OFFSET };
};
