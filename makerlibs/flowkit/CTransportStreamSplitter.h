#pragma once
// 188-byte transport packets: the PAT and PMT name the elementary streams,
// whose PES are gathered per PID. A lost sync byte is found again; packets
// flagged with transport errors are dropped.

#include "makerlibs/flowkit/CPesSplitter.h"

#include <map>
#include <vector>

class CTransportStreamSplitter : public CPesSplitter {
public:
    struct CStreamEntry {
        WORD pid { 0 };
        BYTE streamType { 0 }; // the PMT's stream_type
        bool ac3 { false };    // AC-3, by stream type or descriptor
        bool Video() const { return streamType == 0x01 || streamType == 0x02; }
        bool Audio() const { return streamType == 0x03 || streamType == 0x04 || ac3; }
    };

    void Reset(ULONGLONG offset) override;
    void Feed(const BYTE* data, size_t length, IPesSink& sink) override;
    void EndOfInput(IPesSink& sink) override;

    // With a PID set, only it goes out for its kind; 0 lets every stream of
    // that kind the PMT lists go out.
    void SetVideoPid(WORD pid) { m_videoPid = pid; }
    void SetAudioPid(WORD pid) { m_audioPid = pid; }
    // In PMT order.
    const std::vector<CStreamEntry>& Streams() const { return m_streams; }

private:
    struct CPesState {
        std::vector<BYTE> bytes;       // the PES header until parsed, then payload not yet out
        bool active { false };
        bool headerDone { false };
        bool timeGiven { false };
        size_t remaining { 0 };        // payload bytes still due; 0 = unbounded
        bool bounded { false };
        CPesPiece piece;               // stream id and time stamps once parsed
    };

    void OnPacket(const BYTE* packet, ULONGLONG offset, IPesSink& sink);
    void OnSection(WORD pid, const BYTE* payload, size_t length);
    bool Wanted(WORD pid) const;
    void Emit(CPesState& state, IPesSink& sink);
    void Finish(CPesState& state, IPesSink& sink);

    std::vector<BYTE> m_buffer;
    ULONGLONG m_bufferOffset { 0 };
    std::vector<WORD> m_pmtPids;
    std::vector<CStreamEntry> m_streams;
    std::map<WORD, CPesState> m_pes;
    WORD m_videoPid { 0 };
    WORD m_audioPid { 0 };
};
