#pragma once
// The packet layer of GXF (SMPTE 360M): finding a packet's leader,
// reading its 16-byte header, and the media packet object that carries one
// media packet's preamble and payload from the parser to the processors.
// Numbers in the file are big-endian.

#include "makerlibs/vekcore/VekCore.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Unknown.h"
#include "serverlink/engine/ByteStream.h"

#include <atomic>

// Packet types.
constexpr BYTE kGxfPacketMap = 0xBC;
constexpr BYTE kGxfPacketMedia = 0xBF;
constexpr BYTE kGxfPacketEndOfStream = 0xFB;
constexpr BYTE kGxfPacketFieldLocator = 0xFC;
constexpr BYTE kGxfPacketUmf = 0xFD;

constexpr DWORD kGxfHeaderSize = 16;
constexpr DWORD kGxfPreambleSize = 16;
// The largest media packet read. A field of 1080-line MPEG-2 at the
// highest rates a server records is well under 2 MiB; a larger length is
// damage, and is refused before any memory is asked for it.
constexpr DWORD kGxfMaxMediaPacket = 16 * 1024 * 1024;

// The leader search budgets of the callers.
constexpr DWORD kGxfLeaderWindow = 1024;
constexpr DWORD kGxfTailScanWindow = 1024 * 1024;

// The packet just found.
struct GxfPacketInfo {
    ULONGLONG start { 0 }; // stream position of the first leader byte
    DWORD length { 0 };    // from the header, header included
    DWORD reserved { 0 };  // always 0
    BYTE type { 0 };
};

// Reads single bytes, at most `budget`, until the last five read are
// 00 00 00 00 01. 0 when found, the stream then standing right after the
// 01; 1 when the budget or the data ran out, or the stream failed.
int FindGxfLeader(CByteStream& stream, DWORD budget);
// After FindGxfLeader found a leader: the packet's start, type and length;
// the stream then stands after the header. Stream errors are thrown.
GxfPacketInfo ReadGxfPacketHeader(CByteStream& stream);

// Media types of the map, by what they carry.
bool IsGxfVideoType(DWORD mediaType);
bool IsGxfAudioType(DWORD mediaType);
bool IsGxfTimecodeType(DWORD mediaType);

enum GxfPacketKind : LONG {
    GxfPacketKindOther = 0,
    GxfPacketKindVideo = 1,
    GxfPacketKindAudio = 2,
    GxfPacketKindTimecode = 3,
};

// The own unknown of an object that is never aggregated, so it is also
// the controlling one: it holds the object's atomic count and frees the
// object with the last Release. The object answers AnswerInterface(iid)
// for its own ids (the interface, or null) and befriends this class.
template <class Object>
class CSelfUnknown final : public IUnknown {
public:
    explicit CSelfUnknown(Object* object)
        : m_object(object)
    {
    }
    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_INVALIDARG;
        *out = iid == IID_IUnknown ? static_cast<IUnknown*>(this) : m_object->AnswerInterface(iid);
        if (!*out)
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return static_cast<ULONG>(m_refs.fetch_add(1, std::memory_order_relaxed) + 1); }
    ULONG Release() override
    {
        const LONG left = m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
        // The one place the object is freed: its last reference is gone.
        if (left == 0)
            delete m_object;
        return static_cast<ULONG>(left);
    }

private:
    Object* m_object;
    std::atomic<LONG> m_refs { 1 };
};

inline constexpr IID IID_IGxfMediaPacket { 0xE64A42F3, 0x9407, 0x4864, { 0xA7, 0x10, 0x87, 0x82, 0x9F, 0x87, 0x90, 0x31 } };
// The second id the packets answer to.
inline constexpr IID IID_IGxfMediaPacketAlias { 0xCCC61127, 0x5EC3, 0x4C7F, { 0xA7, 0x21, 0xBD, 0x1E, 0x3C, 0x8A, 0x2E, 0xB4 } };

// A media packet as the processors hold it. The interface has no
// operations of its own: holders read the packet (GxfMediaPacketOf).
struct IGxfMediaPacket : IUnknown {
    using InterfaceBase = IUnknown;
    static constexpr const IID& InterfaceId = IID_IGxfMediaPacket;
};

// Where an audio packet's valid samples lie in its payload, in bytes.
struct GxfSampleRange {
    DWORD lead { 0 };
    DWORD trail { 0 };
};

class CGxfMediaPacket final : public IGxfMediaPacket {
public:
    // IGxfMediaPacket, passed to the controlling unknown.
    HRESULT QueryInterface(REFIID iid, void** out) override { return m_controlling->QueryInterface(iid, out); }
    ULONG AddRef() override { return m_controlling->AddRef(); }
    ULONG Release() override { return m_controlling->Release(); }

    // Kind and unit size of the media type.
    void SetKindFromMediaType();
    // Audio: the bytes before the first sample and after the end sample
    // the field information names, kept inside the payload. 0 and 0 for
    // every other kind.
    GxfSampleRange GetSampleRange() const;
    BYTE* GetPayload() const;
    DWORD GetPayloadLength() const;

    GxfPacketInfo info;
    BYTE mediaType { 0 };
    BYTE trackNumber { 0 };
    DWORD mediaFieldNumber { 0 };
    // In the file's byte order: the first sample's two bytes come first.
    DWORD fieldInformation { 0 };
    DWORD timeLineFieldNumber { 0 };
    BYTE flags { 0 };
    BYTE reservedByte { 0 };
    CComPtr<IVekCoreBuffer> buffer;
    GxfPacketKind kind { GxfPacketKindOther };
    DWORD unitSize { 1 };

private:
    friend HRESULT CreateGxfMediaPacket(IGxfMediaPacket** out);
    CGxfMediaPacket() = default;
    virtual ~CGxfMediaPacket() = default;

    friend class CSelfUnknown<CGxfMediaPacket>;
    void* AnswerInterface(REFIID iid);

    CSelfUnknown<CGxfMediaPacket> m_inner { this };
    IUnknown* m_controlling { &m_inner };
};

// A new packet holding one reference. E_INVALIDARG for a null out pointer,
// E_OUTOFMEMORY when it cannot be made.
HRESULT CreateGxfMediaPacket(IGxfMediaPacket** out);

// The packet behind the interface: every IGxfMediaPacket is one.
inline CGxfMediaPacket* GxfMediaPacketOf(IGxfMediaPacket* packet) { return static_cast<CGxfMediaPacket*>(packet); }

// The system's BCD time-code word of binary counts: frames in the low
// byte, drop frame in bit 6, colour frame in bit 7, seconds, minutes and
// hours in the bytes above. Each digit is masked to its field.
DWORD GxfBcdTimecode(DWORD frames, DWORD seconds, DWORD minutes, DWORD hours, bool dropFrame, bool colourFrame);

// An 8-byte SMPTE 12M time code of a time-code media packet: `bcd` gets
// the system's BCD word (frames in the low byte, the drop-frame flag in
// bit 6), `userBits` the eight binary groups, byte-reversed.
void ConvertGxfTimecode(const BYTE* bytes, DWORD* bcd, DWORD* userBits);
