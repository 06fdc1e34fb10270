/*
 * Checks the ping that precedes an FTP connect, and how that connect behaves when the ping fails
 * or the machine is set offline. Most tests swap the ICMP transport for a scripted one, so echoes
 * are counted and answered without a network. A listener that never accepts stands in for the FTP
 * server where the point is that no connection arrives. The script, the port variable and the
 * offline state are process-wide, so each helper or test that changes one has to put it back
 * before the next test runs.
 */
#include "serverlink/engine/FtpLib.h"
#include "serverlink/engine/Ping.h"

#include "platform/net/Icmp.h"
#include "platform/net/tests/FtpTestServer.h"
#include "platform/net/tests/NetNamespace.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Echoes go to a script instead of the network: each entry answers one echo
// (true) or lets it go unanswered after the wait.
class ScriptedEchoes {
public:
    explicit ScriptedEchoes(std::vector<bool> answers)
        : m_answers(std::move(answers))
    {
        // The count of recorded destinations doubles as the script position: the first echo makes
        // the size 1 and reads entry 0. Echoes past the end of the script go unanswered. The
        // lambda holds this, so the object must stay where it was built.
        SetIcmpEchoTransport([this](IPAddr to, DWORD timeout) -> DWORD {
            destinations.push_back(to);
            bool answer = destinations.size() <= m_answers.size() && m_answers[destinations.size() - 1];
            // Sleeping for the whole timeout makes an unanswered echo cost real time, which the
            // tests with a clock rely on.
            if (!answer)
                std::this_thread::sleep_for(std::chrono::milliseconds(timeout));
            return answer ? 1 : 0;
        });
    }
    // The installed lambda points into this object, so it must be replaced before the members go.
    ~ScriptedEchoes() { SetIcmpEchoTransport({}); }
    std::vector<IPAddr> destinations;

private:
    std::vector<bool> m_answers;
};

IPAddr Address(const char* dotted)
{
    in_addr a {};
    inet_pton(AF_INET, dotted, &a);
    return a.s_addr;
}

// A listening socket on a free loopback port that counts who connects.
class CountingListener {
public:
    CountingListener()
    {
        m_fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port is still zero here, so the kernel picks a free one; getsockname reads it back
        // for the variable set below.
        bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(m_fd, 4);
        socklen_t size = sizeof a;
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &size);
        setenv("SUITE_FTP_PORT", std::to_string(ntohs(a.sin_port)).c_str(), 1);
    }
    ~CountingListener()
    {
        close(m_fd);
        unsetenv("SUITE_FTP_PORT");
    }
    bool SomeoneConnected() const
    {
        // A connection waiting in the backlog makes a listening socket readable, so no accept is
        // needed. The zero timeout means this only reports what has already arrived.
        pollfd p { m_fd, POLLIN, 0 };
        return poll(&p, 1, 0) > 0;
    }

private:
    int m_fd { -1 };
};

// Returns void because ASSERT_TRUE needs that; a failure leaves this helper but not the test that
// called it.
void SetOffline(bool offline)
{
    INTERNET_CONNECTED_INFO info { offline ? INTERNET_STATE_DISCONNECTED_BY_USER : INTERNET_STATE_CONNECTED, 0 };
    ASSERT_TRUE(InternetSetOptionW(nullptr, INTERNET_OPTION_CONNECTED_STATE, &info, sizeof info));
}

} // namespace

TEST(Ping, NamesAndAddressesBeforeAnyEcho)
{
    struct Case {
        const char16_t* host;
        HRESULT result;
        size_t echoes;
    };
    const Case cases[] = {
        { u"192.0.2.7", S_OK, 1 },                     // used as it is
        { u"no-such-host.invalid", PING_E_UNKNOWN_HOST, 0 }, // no echo sent
        { u"", PING_E_UNKNOWN_HOST, 0 },
    };
    for (const Case& c : cases) {
        // A fresh script for each case starts the destination list empty, so the count belongs to
        // that case alone.
        ScriptedEchoes echoes({ true });
        EXPECT_EQ(PingHost(c.host, 100), c.result) << TextToUtf8(c.host);
        ASSERT_EQ(echoes.destinations.size(), c.echoes);
        if (c.echoes > 0) {
            EXPECT_EQ(echoes.destinations[0], Address("192.0.2.7"));
        }
    }
    CPing ping;
    EXPECT_EQ(ping.Echo(100), PING_E_NOT_OPEN);
}

TEST(Ping, TriesTwiceAndTakesTheSecondAnswer)
{
    {
        ScriptedEchoes echoes({ false, true });
        EXPECT_EQ(PingHost(u"192.0.2.7", 100), S_OK);
        EXPECT_EQ(echoes.destinations.size(), 2u);
    }
    // The third entry would answer, so a third try would turn the result into S_OK. Two unanswered
    // waits of 200 ms give the lower bound of 400 ms.
    ScriptedEchoes echoes({ false, false, true });
    auto start = Clock::now();
    EXPECT_EQ(PingHost(u"192.0.2.7", 200), PING_E_NO_REPLY);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(400));
    EXPECT_EQ(echoes.destinations.size(), 2u);
}

TEST(Ping, LoopbackAnswers)
{
    SUITE_NEEDS_ICMP();
    EXPECT_EQ(PingHost(u"127.0.0.1", 1500), S_OK);
    EXPECT_EQ(PingHost(u"localhost", 1500), S_OK);
}

TEST(FtpConnect, UnansweredPingFailsBeforeAnyFtpTraffic)
{
    CountingListener server;
    ScriptedEchoes echoes({});
    CFtpLibSession session;
    auto start = Clock::now();
    EXPECT_EQ(session.Connect(u"127.0.0.1", u"user", u"secret", FALSE, 2500), PING_E_NO_REPLY);
    auto took = Clock::now() - start;
    // Two waits of the full 2500 ms would take 5000 ms and miss the upper bound, so the two echoes
    // together must wait between 3000 and 4500 ms.
    EXPECT_GE(took, std::chrono::milliseconds(3000));
    EXPECT_LT(took, std::chrono::milliseconds(4500));
    EXPECT_EQ(echoes.destinations.size(), 2u);
    EXPECT_FALSE(server.SomeoneConnected());
    EXPECT_EQ(session.ConnectionHandle(), nullptr);
}

TEST(FtpConnect, OfflineWithoutLeaveSendsNothing)
{
    CountingListener server;
    ScriptedEchoes echoes({ true });
    SetOffline(true);
    EXPECT_TRUE(IsOffline());
    CFtpLibSession session;
    EXPECT_EQ(session.Connect(u"127.0.0.1", u"user", u"secret", FALSE, 2500), MakeHResult(0x800708CA));
    EXPECT_TRUE(echoes.destinations.empty());
    EXPECT_FALSE(server.SomeoneConnected());
    // A refused connect must not bring the machine online as a side effect.
    EXPECT_TRUE(IsOffline());
    // The offline state is not tied to the session, so it would carry over into later tests.
    SetOffline(false);
}

TEST(FtpConnect, OfflineWithLeaveGoesOnline)
{
    SUITE_NEEDS_ICMP();
    CFtpTestServer server;
    ASSERT_TRUE(server.Running());
    SetOffline(true);
    CFtpLibSession session;
    CString user = Utf8ToText(server.User().c_str());
    CString password = Utf8ToText(server.Password().c_str());
    // TRUE in the fourth argument is the leave to go online; the test before passes FALSE and is
    // refused.
    EXPECT_EQ(session.Connect(u"127.0.0.1", user, password, TRUE, 2500), S_OK);
    EXPECT_FALSE(IsOffline());
}
