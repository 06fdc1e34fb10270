#pragma once
// ICMP echo over IPv4, with the IP helper calls the programs use. A handle
// holds an ICMP datagram socket where the system allows one
// (net.ipv4.ping_group_range), else a raw ICMP socket; where neither opens,
// IcmpCreateFile fails. Replies are matched by type, identifier and
// sequence number, and must come from the address asked.

#include "platform/base/WinTypes.h"

#include <functional>

using IPAddr = ULONG; // network byte order

struct IP_OPTION_INFORMATION {
    BYTE Ttl { 0 };
    BYTE Tos { 0 };
    BYTE Flags { 0 };
    BYTE OptionsSize { 0 };
    BYTE* OptionsData { nullptr };
};

struct ICMP_ECHO_REPLY {
    IPAddr Address { 0 };
    ULONG Status { 0 };
    ULONG RoundTripTime { 0 };
    USHORT DataSize { 0 };
    USHORT Reserved { 0 };
    void* Data { nullptr };
    IP_OPTION_INFORMATION Options;
};

constexpr ULONG IP_SUCCESS = 0;
constexpr DWORD IP_REQ_TIMED_OUT = 11010;
constexpr DWORD ERROR_CANCELLED = 1223;

HANDLE IcmpCreateFile();
BOOL IcmpCloseHandle(HANDLE icmp);
// The one call another thread may make on a handle: an echo waiting on it
// returns at once, and every later echo on it, with no reply and
// ERROR_CANCELLED as the last error. The owner still closes the handle.
BOOL IcmpCutHandle(HANDLE icmp);
// One echo; waits up to `timeout` ms for its reply. Returns the number of
// replies in `reply` (0 or 1); 0 with IP_REQ_TIMED_OUT as the last error
// when none came. No event or callback is supported (they must be null).
DWORD IcmpSendEcho2(HANDLE icmp, HANDLE event, void* apcRoutine, void* apcContext, IPAddr destination,
    LPVOID requestData, WORD requestSize, IP_OPTION_INFORMATION* options, LPVOID reply, DWORD replySize,
    DWORD timeout);

// For tests: replaces the sockets. While set, IcmpCreateFile always
// succeeds and every echo calls `transport` with the destination and the
// time-out; it answers the number of replies (0 or 1), waiting as a
// network would. An empty function restores the sockets.
using IcmpEchoTransport = std::function<DWORD(IPAddr destination, DWORD timeout)>;
void SetIcmpEchoTransport(IcmpEchoTransport transport);
// For transports: waits `milliseconds` as a network would; false as soon
// as the echo's handle is cut meanwhile.
bool IcmpTransportWait(DWORD milliseconds);

// Whether this process can open an ICMP socket of either kind.
bool IcmpSocketAvailable();
