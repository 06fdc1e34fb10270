#pragma once
// The packets of one stream by where their bytes begin in it, for the
// passes that cut the stream into units: the packet that holds a unit's
// first byte gives that unit its time stamps, and no later unit gets them
// again.

#include "makerlibs/trimwell/Trimwell.h"

#include <deque>

// TPacket has `position` (of its first byte in the stream), `pts` and
// `used`, and whatever else its pass keeps of the packet.
template <typename TPacket>
class CPacketStamps {
public:
    // Packets come in stream order.
    void Add(const TPacket& packet) { m_packets.push_back(packet); }
    void Clear() { m_packets.clear(); }

    // The last packet that began at or before `position`, or null.
    TPacket* Holder(ULONGLONG position)
    {
        TPacket* found = nullptr;
        for (TPacket& packet : m_packets) {
            if (packet.position > position)
                break;
            found = &packet;
        }
        return found;
    }

    // The holder of `position` when its PTS has not been taken yet: taken
    // now. Null otherwise.
    TPacket* Take(ULONGLONG position)
    {
        TPacket* holder = Holder(position);
        if (holder == nullptr || holder->used || holder->pts == TRIMWELL_NO_TIME_STAMP)
            return nullptr;
        holder->used = true;
        return holder;
    }

    // The packets wholly before `position` are done with; the one holding
    // it stays.
    void Drop(ULONGLONG position)
    {
        while (m_packets.size() > 1 && m_packets[1].position <= position)
            m_packets.pop_front();
    }

private:
    std::deque<TPacket> m_packets;
};
