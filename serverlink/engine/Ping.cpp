/*
 * Sends ICMP echoes to one IPv4 host and reports whether a reply came. Open gets the handle and
 * the address, Echo needs both, and Close drops them. Cut is meant to work while another call is
 * busy: it sets m_cut and cuts the handle under m_lock, which the slow calls do not hold. Nothing
 * here clears m_cut, so after a cut Open gives E_ABORT.
 */
#include "serverlink/engine/Ping.h"

#include "platform/net/Icmp.h"

#include <arpa/inet.h>
#include <netdb.h>

#include <cstring>
#include <memory>
#include <new>

namespace {

const char kEchoPayload[] = "Data Buffer"; // 12 bytes with its terminator
constexpr DWORD kReplyBufferSize = 320;

} // namespace

CPing::~CPing() { Close(); }

void CPing::Close()
{
    std::lock_guard lock(m_lock);
    // Done under the lock so that Cut cannot be using the handle while it is closed.
    if (m_icmp != INVALID_HANDLE_VALUE)
        IcmpCloseHandle(m_icmp);
    m_icmp = INVALID_HANDLE_VALUE;
    m_host.Empty();
    m_address = 0;
}

void CPing::Cut()
{
    std::lock_guard lock(m_lock);
    m_cut = true;
    if (m_icmp != INVALID_HANDLE_VALUE)
        IcmpCutHandle(m_icmp);
}

HRESULT CPing::Open(LPCWSTR host)
{
    Close();
    if (m_cut)
        return E_ABORT;
    // Kept in a local until the address is known, so each failure path below must close it itself.
    HANDLE icmp = IcmpCreateFile();
    if (icmp == INVALID_HANDLE_VALUE)
        return PING_E_NO_ICMP;
    std::string name;
    if (host == nullptr || !CString(host).ToUtf8(name)) {
        IcmpCloseHandle(icmp);
        return PING_E_UNKNOWN_HOST;
    }
    in_addr dotted {};
    DWORD address = 0;
    if (inet_pton(AF_INET, name.c_str(), &dotted) == 1) {
        address = dotted.s_addr;
    } else {
        addrinfo hints {};
        // Asking for IPv4 alone is what makes the sockaddr_in cast below valid; the first address
        // found is used.
        hints.ai_family = AF_INET;
        addrinfo* found = nullptr;
        if (name.empty() || getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
            IcmpCloseHandle(icmp);
            return PING_E_UNKNOWN_HOST;
        }
        address = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
        freeaddrinfo(found);
    }
    // Taken only after the lookup, which can be slow, so that Cut never waits for it.
    std::lock_guard lock(m_lock);
    m_icmp = icmp;
    m_address = address;
    m_host = host;
    // A cut that came while the name was looked up.
    if (m_cut)
        IcmpCutHandle(m_icmp);
    return S_OK;
}

HRESULT CPing::Echo(DWORD timeout)
{
    if (m_icmp == INVALID_HANDLE_VALUE)
        return PING_E_NOT_OPEN;
    std::unique_ptr<BYTE[]> reply(new (std::nothrow) BYTE[kReplyBufferSize]);
    if (!reply)
        return E_OUTOFMEMORY;
    char payload[sizeof kEchoPayload];
    std::memcpy(payload, kEchoPayload, sizeof payload);
    DWORD replies = IcmpSendEcho2(m_icmp, nullptr, nullptr, nullptr, m_address, payload,
        static_cast<WORD>(sizeof payload), nullptr, reply.get(), kReplyBufferSize, timeout);
    // A reply that did arrive counts as success even if a cut came meanwhile.
    if (replies == 0 && m_cut)
        return E_ABORT;
    return replies != 0 ? S_OK : PING_E_NO_REPLY;
}

HRESULT PingHost(CPing& ping, LPCWSTR host, DWORD timeout)
{
    HRESULT hr = ping.Open(host);
    if (FAILED(hr))
        return hr;
    // Each try has the full timeout, so a timeout of 1000 can wait for about 2000 in all. A cut
    // ends the loop at once; otherwise the last try's result is returned.
    for (int attempt = 0; attempt < 2; ++attempt) {
        hr = ping.Echo(timeout);
        if (SUCCEEDED(hr) || hr == E_ABORT)
            break;
    }
    return hr;
}

HRESULT PingHost(LPCWSTR host, DWORD timeout)
{
    // The local object closes its handle when it goes out of scope.
    CPing ping;
    return PingHost(ping, host, timeout);
}
