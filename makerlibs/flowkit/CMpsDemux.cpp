/*
 * Splits one kind of MPEG stream and passes each payload to a callback. The constructor picks the
 * splitter by stream type; elementary types get none, and Demux then builds a single piece itself.
 * Either way the piece arrives in OnPes, which turns it into the caller's packet.
 */
#include "makerlibs/flowkit/CMpsDemux.h"

#include "makerlibs/flowkit/CProgramStreamSplitter.h"
#include "makerlibs/flowkit/CTransportStreamSplitter.h"

CMpsDemux::CMpsDemux(MpegStreamType type, FlowkitPacketCallback callback) : m_type(type), m_callback(callback)
{
    if (type == MPEG_STREAM_TRANSPORT) {
        auto transport = std::make_unique<CTransportStreamSplitter>();
        // Second, non-owning pointer to the same splitter, since PIDs are set on the transport
        // type. It stays null otherwise, which makes the PID setters do nothing.
        m_transport = transport.get();
        m_splitter = std::move(transport);
    } else if (type == MPEG_STREAM_PROGRAM || type == MPEG_STREAM_PROGRAM_2) {
        m_splitter = std::make_unique<CProgramStreamSplitter>();
    }
    Reset();
}

void CMpsDemux::SetVideoPid(WORD pid)
{
    if (m_transport != nullptr)
        m_transport->SetVideoPid(pid);
}

void CMpsDemux::SetAudioPid(WORD pid)
{
    if (m_transport != nullptr)
        m_transport->SetAudioPid(pid);
}

void CMpsDemux::Reset()
{
    if (m_splitter != nullptr)
        m_splitter->Reset(0);
}

void CMpsDemux::Demux(const BYTE* data, size_t length, void* user)
{
    // Stored before any piece is produced, because OnPes copies it into each packet.
    m_user = user;
    if (m_splitter == nullptr) {
        if (length == 0)
            return;
        CPesPiece piece;
        piece.streamId = m_type == MPEG_STREAM_VIDEO_ES ? 0xE0 : m_type == MPEG_STREAM_AUDIO_ES ? 0xC0 : 0xBD;
        piece.subStreamId = m_type == MPEG_STREAM_AUDIO_ES_2 ? 0x80 : 0;
        piece.data = data;
        piece.length = length;
        OnPes(piece);
        return;
    }
    m_splitter->Feed(data, length, *this);
    m_splitter->EndOfInput(*this);
}

void CMpsDemux::OnPes(const CPesPiece& piece)
{
    MpegDemuxPacket packet;
    packet.timeStamp = piece.pts;
    packet.secondTime = piece.dts;
    packet.streamId = piece.streamId;
    packet.subStreamId = piece.subStreamId;
    packet.data = piece.data;
    packet.length = static_cast<DWORD>(piece.length);
    packet.user = m_user;
    m_callback(this, &packet);
}
