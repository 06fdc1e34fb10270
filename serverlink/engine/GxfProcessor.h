#pragma once
// The GXF processor of a conversion: it opens the clip with the GXF
// parser, picks the co-processor of the clip's video track type and hands
// the converter finished output units (CAviPacket): one a video frame, one
// an audio packet set (a packet of each audio track, PCM interleaved for
// the AVI writer unless the output is MXF). A video unit carries a
// timecode, from the clip's time-code track or counted from its start,
// except a DV unit, which has none (-1).
// The processor and its co-processor run on the conversion thread and
// lock nothing; only Abort comes from another thread.

#include "makerlibs/vekcore/VekCore.h"
#include "serverlink/engine/AviHeaders.h"
#include "serverlink/engine/ByteStream.h"
#include "serverlink/engine/GxfPacket.h"
#include "serverlink/engine/GxfParserLight.h"

#include <boost/shared_array.hpp>
#include <boost/shared_ptr.hpp>

#include <atomic>
#include <deque>

inline constexpr IID IID_IAviPacket { 0x05654FDF, 0x3739, 0x4FE6, { 0xA0, 0x22, 0xA3, 0x6C, 0xF9, 0xB3, 0x0D, 0x8E } };

// An output unit as the converter receives it; the converter reads the
// unit's fields (AviPacketOf).
struct IAviPacket : IUnknown {
    using InterfaceBase = IUnknown;
    static constexpr const IID& InterfaceId = IID_IAviPacket;
};

class CAviPacket final : public IAviPacket {
public:
    HRESULT QueryInterface(REFIID iid, void** out) override { return m_controlling->QueryInterface(iid, out); }
    ULONG AddRef() override { return m_controlling->AddRef(); }
    ULONG Release() override { return m_controlling->Release(); }

    // The bytes of the packet the unit forwards, else of its own buffer.
    BYTE* GetData() const;
    DWORD GetSize() const;

    BYTE isVideo { 0 };
    // The bytes are in the own buffer (interleaved PCM).
    BYTE ownData { 0 };
    CComPtr<IVekCoreBuffer> ownBuffer;
    // The media buffer of the packet forwarded; null for own data.
    CComPtr<IVekCoreBuffer> sourceBuffer;
    // The packets the unit is made of: one for video and AC-3, one a
    // track for PCM.
    std::deque<CComPtr<IGxfMediaPacket>> packets;
    // Video and AC-3: payload bytes; PCM: samples per channel.
    DWORD count { 0 };
    // PCM: bytes per sample times channels; AC-3: 1.
    DWORD blockSize { 0 };
    // -1 for none; else the BCD timecode in the low 32 bits and the
    // time-code track's user bits above, all ones for a counted one.
    LONGLONG timecode { -1 };

private:
    friend HRESULT CreateAviPacket(CAviPacket** out);
    CAviPacket() = default;
    virtual ~CAviPacket() = default;

    friend class CSelfUnknown<CAviPacket>;
    void* AnswerInterface(REFIID iid) { return iid == IID_IAviPacket ? static_cast<IAviPacket*>(this) : nullptr; }

    CSelfUnknown<CAviPacket> m_inner { this };
    IUnknown* m_controlling { &m_inner };
};

// A new unit holding one reference. E_INVALIDARG for a null out pointer,
// E_OUTOFMEMORY when it cannot be made.
HRESULT CreateAviPacket(CAviPacket** out);
// The unit behind what ReadUnit gave out.
inline CAviPacket* AviPacketOf(IUnknown* unit) { return static_cast<CAviPacket*>(static_cast<IAviPacket*>(unit)); }

// A codec's private bytes (the MPEG co-processor's sequence header).
struct GxfCodecInfo {
    boost::shared_array<BYTE> data;
    DWORD size { 0 };
};

class CGxfCoProcessor {
public:
    static constexpr size_t kUnitCount = 64;
    // More queued time-code values than this: the track runs ahead of the
    // pictures, and the units count their own.
    static constexpr size_t kMaxQueuedTimecodes = 5040;

    // The handlers' results: a unit is ready, more packets are needed, or
    // (ours) no free unit could take a video packet, which went back to
    // the look-ahead queue. Any other value is a failure.
    static constexpr int kUnitReady = 0;
    static constexpr int kNeedMore = 1;
    static constexpr int kNoFreeUnit = 2;

    CGxfCoProcessor(const boost::shared_ptr<CGxfParserLight>& parser, const boost::shared_ptr<CByteStream>& source,
        DWORD flags);
    virtual ~CGxfCoProcessor();
    CGxfCoProcessor(const CGxfCoProcessor&) = delete;
    CGxfCoProcessor& operator=(const CGxfCoProcessor&) = delete;

    // Makes the 64 units with their buffers and takes the descriptions.
    // 0x8004F010 when a creation failed with an HRESULT, 0x8004F011 for
    // any other failure; the units made stay in the pools.
    virtual HRESULT Open();
    // Releases everything; the packets held go back to the parser first.
    virtual HRESULT Close();
    // The next unit, given out with a reference: 0, S_FALSE at the end of
    // the clip, 0x8004F00C without a free unit, 0x8004F012 when the
    // packets cannot be had, 0x8004F013 when a handler failed.
    virtual HRESULT ReadUnit(IUnknown** out);
    // Gives the unit's packets back to the parser and the unit to the pool.
    virtual HRESULT ReleaseUnit(CAviPacket* unit);
    virtual boost::shared_ptr<CAviHeadersBase> GetAviHeaders() = 0;
    virtual GxfCodecInfo GetCodecInfo(int kind);

    // What the co-processors share; protected for them, public for the
    // converters and the tests that read the pools.
    boost::shared_ptr<CGxfParserLight> m_parser;
    boost::shared_ptr<CByteStream> m_source;
    std::deque<CComPtr<IGxfMediaPacket>> m_lookAhead;
    std::deque<ULONGLONG> m_timecodes;
    std::deque<CAviPacket*> m_allUnits;
    std::deque<CAviPacket*> m_freeUnits;
    CComPtr<IVekCoreVideoDescription> m_video;
    CComPtr<IVekCoreAudioDescription> m_audio;
    BYTE m_computedTimecodes { 0 };
    DWORD m_flags { 0 };
    ULONGLONG m_videoUnits { 0 };

protected:
    virtual int OnVideoPacket(IGxfMediaPacket* packet, IUnknown** out);
    // The packet as one video unit, given out: with the next timecode, or
    // with none (-1).
    int GiveVideoUnit(IGxfMediaPacket* packet, IUnknown** out, bool withTimecode);
    // What GiveVideoUnit does before the unit's bytes are set: the unit off
    // the pool with the packet, counted, its timecode and count set. Null,
    // the packet back at the front of the look-ahead queue, when no free
    // unit can take it.
    CAviPacket* TakeVideoUnit(IGxfMediaPacket* packet, bool withTimecode);
    // `headers` reset to their template and built from the descriptions
    // (the build's result is not asked).
    boost::shared_ptr<CAviHeadersBase> BuildAviHeaders(const boost::shared_ptr<CAviHeadersBase>& headers);
    virtual int OnAudioPacket(IGxfMediaPacket* packet, IUnknown** out);
    virtual int OnTimecodePacket(IGxfMediaPacket* packet, IUnknown** out);
    virtual int OnOtherPacket(IGxfMediaPacket* packet, IUnknown** out);
    virtual HRESULT NextPacket(IGxfMediaPacket** out);

    // The timecode of the next video unit.
    LONGLONG NextUnitTimecode();
    // Off the pool: the first free unit that is not gathering an audio
    // set; null when there is none.
    CAviPacket* TakeFreeVideoUnit();
    // Hands a finished unit to `out` with a reference, or puts it straight
    // back when nobody asked for it.
    void GiveOut(CAviPacket* unit, IUnknown** out);
    void ReturnPacket(IGxfMediaPacket* packet);

private:
    int FinishPcmUnit(CAviPacket& unit, IUnknown** out);
    HRESULT InterleavePcm(CAviPacket& unit, DWORD sampleBytes, DWORD samples, DWORD channels);
    void TakeBackPackets(CAviPacket& unit);
};

// The application's setting MXF (1 without an application): 1 when GXF
// clips become MXF, 0 when they become AVI.
DWORD ApplicationMxfSetting();

// Which co-processor a video track type calls for.
enum class GxfCoProcessorKind { None, Dv, Mpeg };
GxfCoProcessorKind CoProcessorKindOf(DWORD videoType);

// Whether a conversion that wrote `frames` frames and met the end of its
// data holds the whole clip: the clip's end-of-stream packet was read and
// no frame the map declares is missing. A clip still being written, or one
// a server cut short, is not whole.
bool ClipIsWhole(const CGxfParserLight& clip, IVekCoreVideoDescription* video, LONGLONG frames);

class CGxfProcessor {
public:
    // flags: 1 for AVI output, 2 for MXF (PCM gathered, not interleaved).
    CGxfProcessor(const boost::shared_ptr<CByteStream>& source, DWORD flags);
    virtual ~CGxfProcessor();
    CGxfProcessor(const CGxfProcessor&) = delete;
    CGxfProcessor& operator=(const CGxfProcessor&) = delete;

    // Opens the clip and the co-processor of its video: the parser's
    // failure, 0x8004F01B without a video track, 0x8004F00F for a type
    // without a co-processor, else the co-processor's Open.
    HRESULT Open();
    HRESULT ReadUnit(IUnknown** out);
    HRESULT ReleaseUnit(CAviPacket* unit);
    // The parser, whose members hold the clip's material information.
    HRESULT GetMaterialInfo(const CGxfParserLight** out) const;
    HRESULT GetDescriptions(IVekCoreVideoDescription** video, IVekCoreAudioDescription** audio);
    boost::shared_ptr<CAviHeadersBase> GetAviHeaders();
    GxfCodecInfo GetCodecInfo();
    HRESULT Close();
    // From another thread: the parser stops at its next packet.
    void Abort();

protected:
    // The co-processor of `kind`; empty where none exists.
    virtual boost::shared_ptr<CGxfCoProcessor> CreateCoProcessor(GxfCoProcessorKind kind,
        const boost::shared_ptr<CGxfParserLight>& parser);

    boost::shared_ptr<CByteStream> m_source;
    boost::shared_ptr<CGxfCoProcessor> m_coProcessor;
    DWORD m_flags { 0 };

private:
    // Read by Abort on another thread: kept through atomic loads.
    boost::shared_ptr<CGxfParserLight> m_parser;
    std::atomic<bool> m_abort { false };
};
