#pragma once
// Runs the storage peer (the program sanstorage_peer) for a test on a free
// loopback port, and points the storage object at it (SUITE_SAN_PORT in
// the test's environment) until it stops. Commands and report lines are in
// docs/peer-sanstorage.md.

#include "peers/sessionman/LineProcess.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

class CSanStoragePeer {
public:
    CSanStoragePeer() = default;
    // Stops the peer and takes SUITE_SAN_PORT back.
    ~CSanStoragePeer();
    CSanStoragePeer(const CSanStoragePeer&) = delete;
    CSanStoragePeer& operator=(const CSanStoragePeer&) = delete;

    // Starts the peer and waits until it listens; false when it does not.
    bool Start();
    int Port() const { return m_port; }

    void Send(std::string_view command) { m_process.Send(command); }
    std::optional<std::string> WaitLine(std::string_view prefix, int milliseconds = 10000)
    {
        return m_process.WaitLine(prefix, milliseconds);
    }
    // Every command sent before has taken effect.
    bool Sync(int milliseconds = 10000);
    // The next request of the operation (by name), as its fields: the
    // name, then each argument ("(null)" for none).
    std::optional<std::vector<std::string>> WaitRequest(std::string_view op, int milliseconds = 10000);
    int Count(std::string_view prefix) const { return m_process.Count(prefix); }
    std::string Transcript() const { return m_process.Transcript(); }

private:
    CLineProcess m_process;
    int m_port { 0 };
    int m_pings { 0 };
};

// The colour of pixel (x, y), from the top left, of the peer's thumbnail
// pattern, as 0xRRGGBB.
inline unsigned PeerThumbnailColour(unsigned x, unsigned y) { return ((x * 8) & 0xFF) << 16 | ((y * 8) & 0xFF) << 8 | 0x40; }
