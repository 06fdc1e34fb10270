/*
 * Checks the echo calls twice: over the real loopback, and with a replaced transport that needs no
 * network. IcmpSendEcho2 returns the number of replies and puts the answer into the caller's
 * buffer, and on 0 the reason is in the thread's last error.
 */
#include "platform/net/Icmp.h"

#include "platform/base/WinError.h"
#include "platform/net/tests/NetNamespace.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>

namespace {

IPAddr Address(const char* dotted)
{
    in_addr a {};
    inet_pton(AF_INET, dotted, &a);
    // Already in network byte order, the form in which the calls and replies carry an address.
    return a.s_addr;
}

} // namespace

TEST(Icmp, LoopbackAnswersWithThePayload)
{
    SUITE_NEEDS_ICMP();
    HANDLE icmp = IcmpCreateFile();
    ASSERT_NE(icmp, INVALID_HANDLE_VALUE);
    char payload[] = "Data Buffer";
    BYTE reply[320];
    for (int i = 0; i < 3; ++i) { // each echo gets its own sequence number
        ASSERT_EQ(IcmpSendEcho2(icmp, nullptr, nullptr, nullptr, Address("127.0.0.1"), payload, sizeof payload, nullptr,
                      reply, sizeof reply, 1000),
            1u);
        auto* answer = reinterpret_cast<ICMP_ECHO_REPLY*>(reply);
        EXPECT_EQ(answer->Status, IP_SUCCESS);
        EXPECT_EQ(answer->Address, Address("127.0.0.1"));
        ASSERT_EQ(answer->DataSize, sizeof payload);
        EXPECT_EQ(std::memcmp(answer->Data, payload, sizeof payload), 0);
    }
    // 20 bytes cannot hold the reply with its payload, so the call must fail rather than cut the
    // answer.
    EXPECT_EQ(IcmpSendEcho2(icmp, nullptr, nullptr, nullptr, Address("127.0.0.1"), payload, sizeof payload, nullptr,
                  reply, 20, 1000),
        0u);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_TRUE(IcmpCloseHandle(icmp));
    EXPECT_FALSE(IcmpCloseHandle(icmp));
}

TEST(Icmp, ReplacedTransportAnswersInsteadOfTheNetwork)
{
    int calls = 0;
    // The first call returns 0, which must surface as a time-out, and the second returns 1, a
    // reply.
    SetIcmpEchoTransport([&](IPAddr to, DWORD timeout) -> DWORD {
        ++calls;
        EXPECT_EQ(to, Address("192.0.2.1"));
        EXPECT_EQ(timeout, 50u);
        return calls == 2 ? 1 : 0;
    });
    HANDLE icmp = IcmpCreateFile();
    ASSERT_NE(icmp, INVALID_HANDLE_VALUE);
    char payload[] = "x";
    BYTE reply[320];
    EXPECT_EQ(IcmpSendEcho2(icmp, nullptr, nullptr, nullptr, Address("192.0.2.1"), payload, 2, nullptr, reply, 320, 50), 0u);
    EXPECT_EQ(GetLastError(), IP_REQ_TIMED_OUT);
    EXPECT_EQ(IcmpSendEcho2(icmp, nullptr, nullptr, nullptr, Address("192.0.2.1"), payload, 2, nullptr, reply, 320, 50), 1u);
    IcmpCloseHandle(icmp);
    // The replacement is global and refers to the local calls, so it must be removed before this
    // test returns.
    SetIcmpEchoTransport({});
    EXPECT_EQ(calls, 2);
}
