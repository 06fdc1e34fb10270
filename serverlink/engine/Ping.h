#pragma once
// The reachability check before an FTP connection: one ICMP echo host.

#include "platform/base/CString.h"
#include "platform/base/WinError.h"

#include <atomic>
#include <mutex>

constexpr HRESULT PING_E_NOT_OPEN = MakeHResult(0x8004F000);
constexpr HRESULT PING_E_UNKNOWN_HOST = MakeHResult(0x8004F001);
constexpr HRESULT PING_E_NO_REPLY = MakeHResult(0x8004F002);
constexpr HRESULT PING_E_NO_ICMP = MakeHResult(0x8004F003);

class CPing {
public:
    CPing() = default;
    virtual ~CPing();
    CPing(const CPing&) = delete;
    CPing& operator=(const CPing&) = delete;

    // S_OK, PING_E_NO_ICMP or PING_E_UNKNOWN_HOST. A dotted address is
    // used as it is.
    HRESULT Open(LPCWSTR host);
    // S_OK when a reply came within `timeout` ms, else PING_E_NO_REPLY;
    // PING_E_NOT_OPEN before Open.
    HRESULT Echo(DWORD timeout);
    // The one call another thread may make: an echo waiting now ends at
    // once, and this object's later opens and echoes fail (E_ABORT).
    void Cut();

private:
    void Close();

    std::mutex m_lock; // the handle, between the owner's open and close and a cut
    std::atomic<bool> m_cut { false };
    HANDLE m_icmp { INVALID_HANDLE_VALUE };
    DWORD m_address { 0 };
    CString m_host;
};

// Open, then up to two echoes of `timeout` ms each.
HRESULT PingHost(LPCWSTR host, DWORD timeout);
// The same on a ping object another thread may cut.
HRESULT PingHost(CPing& ping, LPCWSTR host, DWORD timeout);
