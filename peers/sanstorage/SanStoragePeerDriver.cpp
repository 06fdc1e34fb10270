/*
 * Drives the storage peer as a child process for a test. Start launches it and keeps the port it
 * reports. Sync and WaitRequest then turn its output lines into answers, and the destructor asks
 * it to quit.
 */
#include "peers/sanstorage/SanStoragePeerDriver.h"

#include <cstdlib>

CSanStoragePeer::~CSanStoragePeer()
{
    if (m_port != 0) {
        m_process.Send("quit");
        m_process.WaitExit(5000);
        unsetenv("SUITE_SAN_PORT");
    }
}

bool CSanStoragePeer::Start()
{
    if (!m_process.Start(SANSTORAGE_PEER_PATH, { "0" }))
        return false;
    const std::optional<std::string> ready = m_process.WaitLine("ready ", 10000);
    if (!ready)
        return false;
    // Skips the six characters of "ready ", so "ready 40123" gives 40123.
    m_port = std::atoi(ready->c_str() + 6);
    if (m_port <= 0 || m_port > 65535)
        return false;
    setenv("SUITE_SAN_PORT", std::to_string(m_port).c_str(), 1);
    return true;
}

bool CSanStoragePeer::Sync(int milliseconds)
{
    // A new number each time, so a late pong to a Sync that timed out cannot answer the next one.
    const std::string token = std::to_string(++m_pings);
    m_process.Send("ping " + token);
    return m_process.WaitLine("pong " + token, milliseconds) == "pong " + token;
}

std::optional<std::vector<std::string>> CSanStoragePeer::WaitRequest(std::string_view op, int milliseconds)
{
    const std::optional<std::string> line = m_process.WaitLine("request " + std::string(op), milliseconds);
    if (!line)
        return std::nullopt;
    std::vector<std::string> fields;
    // Drops the eight characters of "request "; the rest splits at tabs.
    std::string_view text = std::string_view(*line).substr(8);
    for (;;) {
        const size_t tab = text.find('\t');
        fields.emplace_back(text.substr(0, tab));
        if (tab == std::string_view::npos)
            break;
        text.remove_prefix(tab + 1);
    }
    if (fields.front() != op)
        return std::nullopt; // a longer name that starts alike
    return fields;
}
