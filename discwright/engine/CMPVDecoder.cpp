/*
 * Feeds gathered video packets to Picdec and turns the pictures it hands back into cached frames
 * and a bitmap. Data runs from a demultiplexer callback through GatherMpvPacket to DecodeMpv;
 * Picdec calls the picture callback from inside that call, passing the context given to
 * OpenMpvDecoder. A slot is opened before its packets arrive, and slot 0 is flushed when its
 * stream ends. Exceptions from decoding or conversion mark the slot and go on to the caller.
 */
#include "discwright/engine/CMPVDecoder.h"

#include "discwright/engine/EngineExceptions.h"
#include "platform/base/WinError.h"
#include "platform/gdi/Bitmaps.h"
#include "platform/kernel/DelayLoad.h"

#include <cstring>
#include <memory>
#include <vector>

namespace {

// Keeps the size arithmetic within 32 bits: at the limit a row takes 49152 bytes and the picture
// 805306368.
constexpr LONG kMaxPictureSide = 16384;

CDelayLoadLibrary& PicdecLibrary()
{
    static CDelayLoadLibrary library("Picdec.dll");
    return library;
}

// An entry by ordinal, cast through void (*)(), the type that stands for any function.
template <class Fn>
Fn PicdecEntry(WORD ordinal)
{
    return EntryAs<Fn>(PicdecLibrary().Resolve(ordinal));
}

HPICDEC CallOpen(const PicdecOpenParams& params)
{
    // decltype takes only the signature from the library's header; the function itself is not
    // referenced, so no import is needed.
    return PicdecEntry<decltype(&PicdecOpen)>(PICDEC_ORDINAL_OPEN)(&params);
}

void CallClose(HPICDEC decoder) { PicdecEntry<decltype(&PicdecClose)>(PICDEC_ORDINAL_CLOSE)(decoder); }

LONG CallEndOfStream(HPICDEC decoder)
{
    return PicdecEntry<decltype(&PicdecEndOfStream)>(PICDEC_ORDINAL_END_OF_STREAM)(decoder);
}

LONG CallConvert(HPICDEC decoder, const PicdecConvertParams& params)
{
    return PicdecEntry<decltype(&PicdecConvert)>(PICDEC_ORDINAL_CONVERT)(decoder, &params);
}

// Returns 0 for skipped and gathered packets alike; a decoding failure leaves as an exception
// instead.
int DemuxToSlot(int slot, const MpegDemuxPacket* packet)
{
    if (packet == nullptr || packet->user == nullptr || packet->streamId != kMpvVideoStreamId)
        return 0;
    GatherMpvPacket(*static_cast<CMpvDecodeState*>(packet->user), slot, packet->data, packet->length,
        packet->timeStamp);
    return 0;
}

} // namespace

CMPVDecoder::~CMPVDecoder()
{
    try {
        Close();
    } catch (CException* e) {
        e->Delete(); // a library that vanished has nothing left to close
    } catch (...) {
    }
}

void CMPVDecoder::Close()
{
    if (m_hDecoder == nullptr)
        return;
    const HPICDEC decoder = m_hDecoder;
    // Cleared before the call, so that if the close throws, a later Close or the destructor does
    // not try the same handle again.
    m_hDecoder = nullptr;
    CallClose(decoder);
}

void FreeMpvBitmap(MpvDecodeContext& context)
{
    delete[] context.bitmap;
    context.bitmap = nullptr;
}

// The context must outlive the open decoder and have its owner set, since the picture callback
// reaches the state through it. The slot's target, found and error fields are not touched here.
void OpenMpvDecoder(CMpvDecodeState& state, int slot, MpvDecodeContext& context, const BYTE* sequenceHeader,
    DWORD sequenceHeaderLength, PicdecPictureCallback callback)
{
    CMPVDecoder& decoder = state.decoders[slot];
    decoder.Close();
    state.slots[slot].gatherLength = 0;
    PicdecOpenParams params;
    params.user = &context;
    params.callback = callback;
    params.sequenceHeader = sequenceHeader;
    params.sequenceHeaderLength = sequenceHeaderLength;
    params.flags = state.sse2 ? PICDEC_FLAG_SSE2 : 0;
    decoder.m_hDecoder = CallOpen(params);
}

LONG DecodeMpv(CMPVDecoder& decoder, const BYTE* data, DWORD length, LONGLONG timeStamp)
{
    return PicdecEntry<decltype(&PicdecDecode)>(PICDEC_ORDINAL_DECODE)(decoder.m_hDecoder, data, length, timeStamp);
}

void FlushMpvSlot0(CMpvDecodeState& state)
{
    MpvDecodeSlot& slot = state.slots[0];
    // The gathered bytes end with this stream, decoded or not.
    const DWORD gathered = slot.gatherLength;
    // Reset before decoding, so an exception cannot leave old bytes to be joined to the next
    // stream.
    slot.gatherLength = 0;
    try {
        if (!slot.error && gathered > 0)
            DecodeMpv(state.decoders[0], slot.gather, gathered, slot.gatherTimeStamp);
        if (state.decoders[0].m_hDecoder != nullptr)
            CallEndOfStream(state.decoders[0].m_hDecoder);
    } catch (...) {
        slot.error = TRUE;
        throw;
    }
}

void GatherMpvPacket(CMpvDecodeState& state, int slotIndex, const BYTE* data, DWORD length, LONGLONG timeStamp)
{
    MpvDecodeSlot& slot = state.slots[slotIndex];
    if (data == nullptr || length == 0)
        return;
    // 64-bit sum: a huge packet must not wrap round into the buffer's range.
    if (static_cast<ULONGLONG>(slot.gatherLength) + length < kMpvGatherBytes) {
        // The total stays at 511 or less: 300 bytes held plus 211 wait here, while 300 plus 212 go
        // to the decoder. The time stamp is taken only from the packet that starts the buffer.
        if (slot.gatherLength == 0)
            slot.gatherTimeStamp = timeStamp;
        std::memcpy(slot.gather + slot.gatherLength, data, length);
        slot.gatherLength += length;
        return;
    }
    try {
        if (slot.gatherLength > 0) {
            std::vector<BYTE> joined(slot.gather, slot.gather + slot.gatherLength);
            joined.insert(joined.end(), data, data + length);
            // The bytes are already copied into joined, so the buffer can be emptied first; a
            // throwing decode then leaves nothing to be sent twice.
            slot.gatherLength = 0;
            DecodeMpv(state.decoders[slotIndex], joined.data(), static_cast<DWORD>(joined.size()),
                slot.gatherTimeStamp);
        } else {
            DecodeMpv(state.decoders[slotIndex], data, length, timeStamp);
        }
    } catch (...) {
        slot.error = TRUE;
        throw;
    }
}

// The slot number is fixed in the function because the packet's user value carries only the shared
// state.
int MpvDemuxSlot0(void*, const MpegDemuxPacket* packet) { return DemuxToSlot(0, packet); }
int MpvDemuxSlot1(void*, const MpegDemuxPacket* packet) { return DemuxToSlot(1, packet); }
int MpvDemuxSlot2(void*, const MpegDemuxPacket* packet) { return DemuxToSlot(2, packet); }

int MpvFramePictureCallback(void*, const PicdecPicture* picture, const PicdecPlanes* planes)
{
    if (picture == nullptr || planes == nullptr || picture->user == nullptr)
        return 0;
    auto& context = *static_cast<MpvDecodeContext*>(picture->user);
    CMpvDecodeState& state = *context.owner;
    const MpvDecodeSlot& slot = state.slots[0];
    // With a GOP start of 120, picture index 5 is frame 125. For target 123, frames 120 to 122 are
    // only cached and 123 is converted; later ones are still cached, but the found flag stops
    // their conversion.
    const DWORD frame = slot.gopStartFrame + static_cast<DWORD>(picture->pictureIndex);
    state.cache.Add(frame, *picture, *planes);
    if (slot.targetFrame <= frame)
        MpvPictureToBitmap(*picture, state, *planes, context, 0, true);
    return 0;
}

void MpvPictureToBitmap(const PicdecPicture& picture, CMpvDecodeState& state, const PicdecPlanes& planes,
    MpvDecodeContext& context, int slotIndex, bool setFound)
{
    MpvDecodeSlot& slot = state.slots[slotIndex];
    if (slot.found)
        return;
    try {
        // Recorded before the checks, so the type is known even when the conversion fails.
        slot.lastPictureType = picture.pictureType;
        if (picture.width <= 0 || picture.height <= 0 || picture.width > kMaxPictureSide
            || picture.height > kMaxPictureSide)
            ThrowOsException(ERROR_INVALID_DATA);
        // A 718-pixel row needs 2154 bytes and is padded to 2156; at 480 lines the image takes
        // 1034880 bytes, with the header in front.
        const DWORD pitch = MpvRowPitch(picture.width);
        const DWORD imageSize = pitch * static_cast<DWORD>(picture.height);
        // Handed to the caller as a raw block, the way the bitmap travels on.
        std::unique_ptr<BYTE[]> buffer(new BYTE[sizeof(BITMAPINFOHEADER) + imageSize]);

        PicdecConvertParams params;
        params.destination = buffer.get() + sizeof(BITMAPINFOHEADER);
        params.destinationPitch = static_cast<LONG>(pitch);
        params.outputFormat = PICDEC_FORMAT_RGB24;
        params.chromaLayout = picture.chromaLayout;
        params.y = planes.y;
        params.lumaPitch = picture.lumaPitch;
        params.u = planes.u;
        params.v = planes.v;
        params.chromaPitch = picture.chromaPitch;
        params.width = picture.width;
        params.height = picture.height;
        // A picture the decoder could not convert must not pass as one.
        if (CallConvert(state.decoders[slotIndex].m_hDecoder, params) != PICDEC_OK)
            ThrowOsException(ERROR_INVALID_DATA);

        BITMAPINFOHEADER header;
        header.biWidth = picture.width;
        // A negative height marks the DIB as top-down, first row first.
        header.biHeight = -picture.height;
        header.biBitCount = 24;
        header.biCompression = BI_RGB;
        header.biSizeImage = imageSize;
        std::memcpy(buffer.get(), &header, sizeof header);

        FreeMpvBitmap(context); // one held before is replaced, not lost
        // Ownership passes to the context only after a successful conversion. On any earlier
        // exception the unique_ptr frees the new block and the context keeps the bitmap it had.
        context.bitmap = buffer.release();
        context.timeStamp = picture.timeStamp;
        // Without setFound the slot stays open, so each further picture passed in replaces the
        // bitmap and the last one remains.
        if (setFound)
            slot.found = TRUE;
    } catch (...) {
        slot.error = TRUE;
        throw;
    }
}
