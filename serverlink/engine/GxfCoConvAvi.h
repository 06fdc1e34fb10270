#pragma once
// The GXF to AVI conversion: the clip's units from a GXF processor made for
// AVI output, written through VekCore's AVI writer with the header set of
// the clip's co-processor, the pending audio before each video frame; the
// finished file carries the source's time.

#include "serverlink/engine/GxfConv.h"

#include "makerlibs/vekcore/VekCore.h"
#include "platform/com/ComPtr.h"

// The frames after which the audio's samples per frame repeat, for the
// video's frame rate and the audio's sample rate; 32 when either
// description is missing or its rate cannot be divided.
LONG AviAudioPeriod(IVekCoreVideoDescription* video, IVekCoreAudioDescription* audio);
// The most samples of interleaved PCM one audio chunk takes, from the
// sample rate and the video stream header's scale and rate.
DWORD AviLargestAudioChunk(bool hasAudio, DWORD sampleRate, DWORD scale, DWORD rate);

class CGxfCoConvAvi : public CGxfCoConv {
public:
    using CGxfCoConv::CGxfCoConv;

    // Every 30 video units or 5 audio units, until the output is ready.
    static constexpr LONGLONG kVideoUnitsBetweenLooks = 30;
    static constexpr LONGLONG kAudioUnitsBetweenLooks = 5;

    void Run() override;

protected:
    // The processor of the conversion; tests give one of their own.
    virtual boost::shared_ptr<CGxfProcessor> CreateProcessor();

private:
    HRESULT Convert();
    // Ready once: the task's Open returns.
    void MarkReady();
    // True once the writer's side file exists and has content.
    bool SideFileHasContent() const;
    // Writes at most `limit` samples of the pending audio unit (all of
    // an AC-3 unit), from the first sample not written yet.
    HRESULT WritePendingAudio(bool all);
    void DropPendingAudio();
    void SetFieldValue();
    // The most audio samples the clip's frames take; all ones when unknown.
    ULONGLONG AudioSampleLimit() const;

    CComPtr<IVekCoreAviWriter> m_writer;
    CComPtr<IVekCoreVideoDescription> m_video;
    CComPtr<IVekCoreAudioDescription> m_audio;
    CComPtr<IUnknown> m_pending;
    DWORD m_pendingWritten { 0 };
    DWORD m_largestChunk { 1 };
    LONGLONG m_videoUnits { 0 };
    LONGLONG m_audioUnits { 0 };
    ULONGLONG m_samplesWritten { 0 };
    LONGLONG m_declaredFrames { 0 };
    DWORD m_sampleRate { 0 };
    DWORD m_rateNumerator { 0 };
    DWORD m_rateDenominator { 0 };
    bool m_ended { false }; // the clip's units have all been read
    bool m_isReady { false };
};
