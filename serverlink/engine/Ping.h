#pragma once
// The reachability check before an FTP connection: one ICMP echo host.

#include "platform/base/CString.h"
#include "platform/base/WinError.h"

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

private:
    void Close();

    HANDLE m_icmp { INVALID_HANDLE_VALUE };
    DWORD m_address { 0 };
    CString m_host;
};

// Open, then up to two echoes of `timeout` ms each.
HRESULT PingHost(LPCWSTR host, DWORD timeout);
