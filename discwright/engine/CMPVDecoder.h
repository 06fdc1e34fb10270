#pragma once
// The binding of the video decoder library Picdec for single-frame
// decoding: the holder of a decoder handle, the demultiplexer callbacks
// that gather video packets into decoder input, the picture callback that
// keeps pictures in the decoded-frame cache and turns the wanted one into
// a 24-bit packed DIB. Everything runs on the thread of the decode run:
// Picdec calls back from inside its decode and flush calls.
//
// Picdec is delay-loaded ("Picdec.dll") and its entries are resolved by
// ordinal on every call.

#include "discwright/engine/CpuFeature.h"
#include "discwright/engine/DecodedFrameCache.h"
#include "discwright/engine/MpegRecords.h"
#include "makerlibs/picdec/Picdec.h"
#include "platform/base/WinTypes.h"

#include <cstddef>

class CMPVDecoder {
public:
    CMPVDecoder() = default;
    CMPVDecoder(const CMPVDecoder&) = delete;
    CMPVDecoder& operator=(const CMPVDecoder&) = delete;
    virtual ~CMPVDecoder();

    // PicdecClose when a decoder is open; the handle is 0 after.
    void Close();

    HPICDEC m_hDecoder { nullptr };
};

constexpr int kMpvDecodeSlots = 3;
constexpr DWORD kMpvGatherBytes = 512; // the decoder is fed at least this much per call
constexpr BYTE kMpvVideoStreamId = 0xE0;

// One decode slot's run: which frame is wanted, whether it came, and the
// bytes gathered for the next decoder call.
struct MpvDecodeSlot {
    DWORD gopStartFrame { 0 }; // frame of the first picture (display order) of the GOP the run starts at
    DWORD targetFrame { 0 };
    BOOL found { FALSE };
    BOOL error { FALSE };      // an exception in gathering or conversion: stop stepping back
    BYTE gather[kMpvGatherBytes] {};
    DWORD gatherLength { 0 };
    LONGLONG gatherTimeStamp { 0 };
    BYTE lastPictureType { 0 };
};

struct CMpvDecodeState;

// Handed to Picdec as the user value of a slot's decoder.
struct MpvDecodeContext {
    LONGLONG timeStamp { 0 };     // of the picture delivered
    BYTE* bitmap { nullptr };     // packed DIB (new[]); the caller frees it with FreeMpvBitmap
    CMpvDecodeState* owner { nullptr };
};

// The decode state the stream object keeps: three slots with their
// decoders, the cache of the current run, and the processor's SSE2 answer.
struct CMpvDecodeState {
    explicit CMpvDecodeState(CpuFeatureProbe probe = &GetCpuFeature)
        : sse2(probe(30) != 0 ? TRUE : FALSE)
    {
    }

    CMPVDecoder decoders[kMpvDecodeSlots];
    MpvDecodeSlot slots[kMpvDecodeSlots];
    CDecodedFrameCache cache;
    BOOL sse2 { FALSE };
};

void FreeMpvBitmap(MpvDecodeContext& context);

// Closes the slot's decoder, then opens one that calls `callback` with
// `context` and is primed with the stream's sequence header; flag 0x10000
// when the processor has SSE2. The handle stays 0 when Picdec cannot open.
// The slot's gathered bytes belong to the stream before and are dropped.
void OpenMpvDecoder(CMpvDecodeState& state, int slot, MpvDecodeContext& context, const BYTE* sequenceHeader,
    DWORD sequenceHeaderLength, PicdecPictureCallback callback);

LONG DecodeMpv(CMPVDecoder& decoder, const BYTE* data, DWORD length, LONGLONG timeStamp);

// Slot 0's end of stream: its gathered bytes (when it had no error), then
// the pictures Picdec still holds back.
void FlushMpvSlot0(CMpvDecodeState& state);

// Gathers a video packet for the slot's decoder: below 512 bytes together
// it waits in the gather buffer (stamped with its first packet's time);
// else the gathered bytes and the packet go to the decoder as one piece.
// An exception from decoding sets the slot's error flag and passes on.
void GatherMpvPacket(CMpvDecodeState& state, int slot, const BYTE* data, DWORD length, LONGLONG timeStamp);

// The demultiplexer callbacks of the three slots; `packet->user` is the
// CMpvDecodeState. Only stream 0xE0 reaches the decoder.
int MpvDemuxSlot0(void* flowkit, const MpegDemuxPacket* packet);
int MpvDemuxSlot1(void* flowkit, const MpegDemuxPacket* packet);
int MpvDemuxSlot2(void* flowkit, const MpegDemuxPacket* packet);

// The standard picture callback (slot 0): frame = GOP-start frame +
// picture index; every picture goes into the cache, and the first at or
// after the target frame becomes the result.
int MpvFramePictureCallback(void* library, const PicdecPicture* picture, const PicdecPlanes* planes);

// 24-bit row pitch of a DIB: whole 32-bit words.
constexpr DWORD MpvRowPitch(LONG width) { return ((3 * static_cast<DWORD>(width) + 3) / 4) * 4; }

// The picture as a top-down 24-bit packed DIB in context.bitmap (replacing
// one held there), with its time stamp; nothing when the slot has found
// its picture already. A failed conversion, or an exception, sets the
// slot's error flag and throws (COsException for a failed conversion).
void MpvPictureToBitmap(const PicdecPicture& picture, CMpvDecodeState& state, const PicdecPlanes& planes,
    MpvDecodeContext& context, int slot, bool setFound);
