// Logoff, SIGTERM and sleep reaching a program's windows: the program has
// two top-level windows on two threads and runs under the session-manager
// peer, or under python-dbusmock's logind on a private system bus.

#include "peers/sessionman/LineProcess.h"
#include "platform/testing/TempDir.h"

#include <gtest/gtest.h>

#include <systemd/sd-bus.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Env = std::vector<std::pair<std::string, std::string>>;

std::string MakePrivateFolder(const CTempDir& base, const std::string& name)
{
    const std::filesystem::path path = base.Path() / name;
    std::filesystem::create_directories(path);
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path.string();
}

class SessionManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_peer.Start(SESSIONMAN_PEER_PATH, {},
            Env { { "XDG_RUNTIME_DIR", MakePrivateFolder(m_folder, "manager") }, { "ICEAUTHORITY", IceAuthority() } }));
        const std::optional<std::string> address = m_peer.WaitLine("address ");
        ASSERT_TRUE(address) << m_peer.Transcript();
        m_address = address->substr(8);
    }

    std::string IceAuthority() const { return m_folder.Narrow("iceauthority"); }

    Env ProgramEnvironment(bool withManager = true) const
    {
        Env env { { "ICEAUTHORITY", IceAuthority() }, { "XDG_RUNTIME_DIR", MakePrivateFolder(m_folder, "program") },
            { "DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + m_folder.Narrow("no-bus") } };
        if (withManager)
            env.emplace_back("SESSION_MANAGER", m_address);
        return env;
    }

    // Starts the program and waits for its registration and the manager's
    // first save, which sends nothing; the client's id.
    std::string StartProgram(CLineProcess& program, const std::vector<std::string>& arguments)
    {
        EXPECT_TRUE(program.Start(SESSION_PROGRAM_PATH, arguments, ProgramEnvironment(), { "SESSION_MANAGER" }));
        EXPECT_TRUE(program.WaitLine("ready")) << program.Transcript();
        const std::optional<std::string> registered = m_peer.WaitLine("registered ");
        EXPECT_TRUE(registered) << m_peer.Transcript();
        const std::string client = registered ? registered->substr(11) : std::string("none");
        EXPECT_TRUE(m_peer.WaitLine("save-done " + client + " success=1")) << m_peer.Transcript();
        EXPECT_EQ(program.Count("query "), 0) << program.Transcript();
        return client;
    }

    // The peer's side of a shutdown: interaction asked and granted, then
    // the answer; true when the client cancelled.
    bool ShutdownCancelled(const std::string& client)
    {
        m_peer.Send("shutdown");
        EXPECT_TRUE(m_peer.WaitLine("interact-request " + client + " normal")) << m_peer.Transcript();
        const std::optional<std::string> done = m_peer.WaitLine("interact-done " + client);
        EXPECT_TRUE(done) << m_peer.Transcript();
        EXPECT_TRUE(m_peer.WaitLine("save-done " + client + " success=1")) << m_peer.Transcript();
        return done && done->ends_with("cancel=1");
    }

    // Die ends the program with 0 after telling each window, and it leaves
    // the manager.
    void Die(CLineProcess& program, const std::string& client)
    {
        m_peer.Send("die");
        EXPECT_TRUE(program.WaitLine("end 1 1 own")) << program.Transcript();
        EXPECT_TRUE(program.WaitLine("end 2 1 own")) << program.Transcript();
        EXPECT_EQ(program.WaitExit(), 0);
        EXPECT_TRUE(m_peer.WaitLine("closed " + client)) << m_peer.Transcript();
    }

    CTempDir m_folder;
    CLineProcess m_peer;
    std::string m_address;
};

TEST_F(SessionManagerTest, AShutdownBothAllowIsDoneAndDieEndsEachWindowAndTheProcess)
{
    CLineProcess program;
    const std::string client = StartProgram(program, {});
    // A client the manager need not restart.
    EXPECT_EQ(m_peer.Count("property " + client + " RestartStyleHint=3"), 1) << m_peer.Transcript();
    EXPECT_FALSE(ShutdownCancelled(client));
    // The program's lines come through a stream of their own.
    EXPECT_TRUE(program.WaitLine("query 1 own")) << program.Transcript();
    EXPECT_TRUE(program.WaitLine("query 2 own")) << program.Transcript();
    EXPECT_EQ(program.Count("end "), 0) << program.Transcript();
    Die(program, client);
}

TEST_F(SessionManagerTest, OneWindowRefusingCancelsAndBothWindowsHearTheSessionGoesOn)
{
    for (const char* refusing : { "1", "2" }) {
        SCOPED_TRACE(refusing);
        CLineProcess program;
        const std::string client = StartProgram(program, { "--refuse", refusing });
        EXPECT_TRUE(ShutdownCancelled(client));
        EXPECT_TRUE(program.WaitLine("end 1 0 own")) << program.Transcript();
        EXPECT_TRUE(program.WaitLine("end 2 0 own")) << program.Transcript();
        // The manager's cancel that follows tells nobody twice; the program
        // runs on and still ends at die.
        m_peer.Send("cancel");
        Die(program, client);
        EXPECT_EQ(program.Count("end 1 0"), 1) << program.Transcript();
        EXPECT_EQ(program.Count("end 2 0"), 1) << program.Transcript();
    }
}

TEST_F(SessionManagerTest, AMessageBoxShownWhileAnsweringDecides)
{
    struct {
        const char* answer;
        bool cancelled;
    } const cases[] = { { "7", true }, { "6", false } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        CLineProcess program;
        const std::string client = StartProgram(program, { "--ask", "1", "--answer", c.answer });
        EXPECT_EQ(ShutdownCancelled(client), c.cancelled);
        EXPECT_TRUE(program.WaitLine(std::string("box 1 ") + c.answer)) << program.Transcript();
        if (!c.cancelled) {
            // Another client cancelled: the windows that allowed hear it.
            m_peer.Send("cancel");
            EXPECT_TRUE(program.WaitLine("end 1 0")) << program.Transcript();
            EXPECT_TRUE(program.WaitLine("end 2 0")) << program.Transcript();
        }
        Die(program, client);
    }
}

TEST_F(SessionManagerTest, APlainSaveSendsNothing)
{
    CLineProcess program;
    const std::string client = StartProgram(program, {});
    m_peer.Send("save");
    EXPECT_TRUE(m_peer.WaitLine("save-done " + client + " success=1")) << m_peer.Transcript();
    EXPECT_EQ(m_peer.Count("interact-request"), 0) << m_peer.Transcript();
    EXPECT_EQ(program.Count("query "), 0) << program.Transcript();
    Die(program, client);
}

TEST_F(SessionManagerTest, WithoutSessionManagerNothingHappensAndTheManagerGoingLeavesTheProgramRunning)
{
    CLineProcess alone;
    ASSERT_TRUE(alone.Start(SESSION_PROGRAM_PATH, {}, ProgramEnvironment(false), { "SESSION_MANAGER" }));
    ASSERT_TRUE(alone.WaitLine("ready")) << alone.Transcript();

    CLineProcess program;
    StartProgram(program, {});
    m_peer.Send("shutdown");
    m_peer.Send("ping 1");
    ASSERT_TRUE(m_peer.WaitLine("pong 1"));
    // Only the program that registered was asked.
    EXPECT_TRUE(program.WaitLine("query 2"));
    EXPECT_EQ(m_peer.Count("registered "), 1) << m_peer.Transcript();

    // The manager is gone before it said die: the program runs on.
    kill(m_peer.Pid(), SIGKILL);
    EXPECT_EQ(m_peer.WaitExit(), 128 + SIGKILL);
    for (CLineProcess* p : { &alone, &program }) {
        kill(p->Pid(), SIGTERM);
        EXPECT_TRUE(p->WaitLine("end 1 1 own")) << p->Transcript();
        EXPECT_TRUE(p->WaitLine("end 2 1 own")) << p->Transcript();
        EXPECT_EQ(p->WaitExit(), 128 + SIGTERM);
        EXPECT_EQ(p->Count("query "), p == &alone ? 0 : 2) << p->Transcript();
    }
}

// SIGTERM is the session ending without asking; a second one ends the
// process at once, so a window that never answers cannot keep it running.
TEST(SessionTermTest, ASecondSigtermEndsAProgramWhoseWindowNeverAnswers)
{
    CTempDir folder;
    CLineProcess program;
    ASSERT_TRUE(program.Start(SESSION_PROGRAM_PATH, { "--hang-end" },
        Env { { "XDG_RUNTIME_DIR", MakePrivateFolder(folder, "runtime") },
            { "DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + folder.Narrow("no-bus") } },
        { "SESSION_MANAGER" }));
    ASSERT_TRUE(program.WaitLine("ready")) << program.Transcript();
    kill(program.Pid(), SIGTERM);
    ASSERT_TRUE(program.WaitLine("end 1 1 own")) << program.Transcript();
    kill(program.Pid(), SIGTERM);
    EXPECT_EQ(program.WaitExit(), 128 + SIGTERM);
}

} // namespace

namespace {

constexpr const char* kLogind = "org.freedesktop.login1";
constexpr const char* kLogindPath = "/org/freedesktop/login1";

template <class Condition>
bool WaitUntil(Condition condition, int milliseconds = 20000)
{
    const auto until = Clock::now() + std::chrono::milliseconds(milliseconds);
    while (!condition()) {
        if (Clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

struct CInhibitor {
    std::string what, who, why, mode;
};

// A private system bus (dbus-daemon) with python-dbusmock's logind on it.
class MockLogindTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string config = m_folder.Narrow("system.conf");
        WriteWholeFile(config,
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
            " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig><type>system</type><listen>unix:path="
                + m_folder.Narrow("system_bus_socket")
                + "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                  "<allow user=\"*\"/><allow own=\"*\"/>"
                  "<allow send_type=\"method_call\"/><allow send_type=\"signal\"/>"
                  "<allow send_type=\"method_return\"/><allow send_type=\"error\"/>"
                  "<allow receive_type=\"method_call\"/><allow receive_type=\"signal\"/>"
                  "<allow receive_type=\"method_return\"/><allow receive_type=\"error\"/>"
                  "</policy></busconfig>\n");
        ASSERT_TRUE(m_daemon.Start("/usr/bin/dbus-daemon", { "--nofork", "--print-address=1", "--config-file=" + config }));
        const std::optional<std::string> address = m_daemon.WaitLine("unix:");
        ASSERT_TRUE(address) << m_daemon.Transcript();
        m_address = *address;
        ASSERT_TRUE(m_mock.Start("/usr/bin/python3", { "-m", "dbusmock", "--template", "logind", "--system" },
            Env { { "DBUS_SYSTEM_BUS_ADDRESS", m_address } }));
        ASSERT_GE(sd_bus_new(&m_bus), 0);
        ASSERT_GE(sd_bus_set_address(m_bus, m_address.c_str()), 0);
        ASSERT_GE(sd_bus_set_bus_client(m_bus, 1), 0);
        ASSERT_GE(sd_bus_start(m_bus), 0);
        ASSERT_TRUE(WaitUntil([&] {
            sd_bus_message* reply = nullptr;
            int owned = 0;
            if (sd_bus_call_method(m_bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                    "NameHasOwner", nullptr, &reply, "s", kLogind)
                >= 0)
                sd_bus_message_read(reply, "b", &owned);
            sd_bus_message_unref(reply);
            return owned != 0;
        })) << "the mock logind never came";
    }

    void TearDown() override { sd_bus_flush_close_unref(m_bus); }

    std::vector<CInhibitor> Inhibitors()
    {
        std::vector<CInhibitor> list;
        sd_bus_message* reply = nullptr;
        if (sd_bus_call_method(m_bus, kLogind, kLogindPath, "org.freedesktop.login1.Manager", "ListInhibitors", nullptr,
                &reply, "")
            < 0)
            return list;
        sd_bus_message_enter_container(reply, 'a', "(ssssuu)");
        const char *what, *who, *why, *mode;
        unsigned uid, pid;
        while (sd_bus_message_read(reply, "(ssssuu)", &what, &who, &why, &mode, &uid, &pid) > 0)
            list.push_back(CInhibitor { what, who, why, mode });
        sd_bus_message_unref(reply);
        return list;
    }

    bool HoldsDelayInhibitor()
    {
        const std::vector<CInhibitor> list = Inhibitors();
        return list.size() == 1 && list[0].what == "sleep" && list[0].who == "session_windows_program"
            && list[0].mode == "delay";
    }

    void PrepareForSleep(bool going)
    {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        EXPECT_GE(sd_bus_call_method(m_bus, kLogind, kLogindPath, "org.freedesktop.DBus.Mock", "EmitSignal", &error,
                      nullptr, "sssav", "org.freedesktop.login1.Manager", "PrepareForSleep", "b", 1, "b", going ? 1 : 0),
            0)
            << (error.message ? error.message : "");
        sd_bus_error_free(&error);
    }

    bool StartProgram(const std::vector<std::string>& arguments)
    {
        const std::string runtime = m_folder.Narrow("runtime");
        std::filesystem::create_directory(runtime);
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
        return m_program.Start(SESSION_PROGRAM_PATH, arguments,
                   Env { { "DBUS_SYSTEM_BUS_ADDRESS", m_address }, { "XDG_RUNTIME_DIR", runtime } },
                   { "SESSION_MANAGER" })
            && m_program.WaitLine("started").has_value();
    }

    CTempDir m_folder;
    CLineProcess m_daemon;
    CLineProcess m_mock;
    CLineProcess m_program;
    std::string m_address;
    sd_bus* m_bus { nullptr };
};

TEST_F(MockLogindTest, TheDelayInhibitorComesWithTheFirstWindowAndGoesWithTheLast)
{
    ASSERT_TRUE(StartProgram({ "--wait-open" }));
    EXPECT_TRUE(Inhibitors().empty());
    m_program.Send("open");
    ASSERT_TRUE(m_program.WaitLine("ready")) << m_program.Transcript();
    EXPECT_TRUE(WaitUntil([&] { return HoldsDelayInhibitor(); }));
    m_program.Send("close");
    EXPECT_TRUE(WaitUntil([&] { return Inhibitors().empty(); }));
}

TEST_F(MockLogindTest, SleepReachesEveryWindowBeforeTheInhibitorGoesAndResumeTakesANewOne)
{
    ASSERT_TRUE(StartProgram({ "--hold-power" }));
    ASSERT_TRUE(m_program.WaitLine("ready")) << m_program.Transcript();
    ASSERT_TRUE(WaitUntil([&] { return HoldsDelayInhibitor(); }));

    PrepareForSleep(true);
    // Window 1 holds its answer: the machine must wait for it.
    ASSERT_TRUE(m_program.WaitLine("power 1 4 own")) << m_program.Transcript();
    EXPECT_TRUE(HoldsDelayInhibitor());
    m_program.Send("go");
    EXPECT_TRUE(m_program.WaitLine("power 2 4 own")) << m_program.Transcript();
    EXPECT_TRUE(WaitUntil([&] { return Inhibitors().empty(); }));

    PrepareForSleep(false);
    EXPECT_TRUE(m_program.WaitLine("power 1 7 own")) << m_program.Transcript();
    EXPECT_TRUE(m_program.WaitLine("power 2 7 own")) << m_program.Transcript();
    EXPECT_TRUE(WaitUntil([&] { return HoldsDelayInhibitor(); }));
    // logind decides before it tells: nothing ever asks the windows.
    EXPECT_EQ(m_program.Count("power 1 0"), 0);
}

} // namespace
