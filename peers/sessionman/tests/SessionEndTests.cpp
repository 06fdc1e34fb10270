// Logoff, SIGTERM and sleep reaching a program's windows: the program has
// two top-level windows on two threads and runs under the session-manager
// peer, or under python-dbusmock's logind on a private system bus.

#include "peers/sessionman/LineProcess.h"
#include "peers/sessionman/tests/MockLogind.h"
#include "platform/testing/TempDir.h"

#include <gtest/gtest.h>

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

// Gives the folder mode 0700, which XDG_RUNTIME_DIR is required to have. A folder that already
// exists is fine, so a test that starts several programs may ask for the same name again.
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
        // Peer and programs get separate runtime folders but the same ICE authority file, since
        // both sides of an ICE connection must find the same cookie.
        ASSERT_TRUE(m_peer.Start(SESSIONMAN_PEER_PATH, {},
            Env { { "XDG_RUNTIME_DIR", MakePrivateFolder(m_folder, "manager") }, { "ICEAUTHORITY", IceAuthority() } }));
        const std::optional<std::string> address = m_peer.WaitLine("address ");
        ASSERT_TRUE(address) << m_peer.Transcript();
        // "address " is 8 characters long, so the rest of the line is the value for
        // SESSION_MANAGER.
        m_address = address->substr(8);
    }

    std::string IceAuthority() const { return m_folder.Narrow("iceauthority"); }

    // The system bus address names a socket that is never made in the test's folder, so the
    // program cannot reach the machine's real logind and these tests see session management alone.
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
        // The checks are EXPECT and not ASSERT because a fatal assertion returns without a value,
        // which a function returning a string cannot do.
        EXPECT_TRUE(program.Start(SESSION_PROGRAM_PATH, arguments, ProgramEnvironment(), { "SESSION_MANAGER" }));
        EXPECT_TRUE(program.WaitLine("ready")) << program.Transcript();
        const std::optional<std::string> registered = m_peer.WaitLine("registered ");
        EXPECT_TRUE(registered) << m_peer.Transcript();
        // "registered " has 11 characters and the client's id follows. Without a registration
        // "none" stands in, so the waits that follow fail with a transcript instead of reading an
        // empty optional.
        const std::string client = registered ? registered->substr(11) : std::string("none");
        EXPECT_TRUE(m_peer.WaitLine("save-done " + client + " success=1")) << m_peer.Transcript();
        // Counted only after the save is done, when a query caused by it would already have been
        // sent.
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
        // A missing answer counts as not cancelled, but the EXPECT above has then already failed
        // the test.
        return done && done->ends_with("cancel=1");
    }

    // Die ends the program with 0 after telling each window, and it leaves
    // the manager.
    void Die(CLineProcess& program, const std::string& client)
    {
        m_peer.Send("die");
        // The line reads "end", window number, wParam, thread: 1 in the third place means the
        // session really ends, and "own" that the message ran on the thread that made the window.
        EXPECT_TRUE(program.WaitLine("end 1 1 own")) << program.Transcript();
        EXPECT_TRUE(program.WaitLine("end 2 1 own")) << program.Transcript();
        EXPECT_EQ(program.WaitExit(), 0);
        EXPECT_TRUE(m_peer.WaitLine("closed " + client)) << m_peer.Transcript();
    }

    // Declared first so that it is destroyed last: the peer still has its files in the folder
    // while it is being stopped.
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
    // Both windows answer TRUE, so the client's interaction ends without a cancel.
    EXPECT_FALSE(ShutdownCancelled(client));
    // The program's lines come through a stream of their own.
    EXPECT_TRUE(program.WaitLine("query 1 own")) << program.Transcript();
    EXPECT_TRUE(program.WaitLine("query 2 own")) << program.Transcript();
    // Being allowed to end is not yet the end: no window may hear WM_ENDSESSION until the manager
    // says die.
    EXPECT_EQ(program.Count("end "), 0) << program.Transcript();
    Die(program, client);
}

TEST_F(SessionManagerTest, OneWindowRefusingCancelsAndBothWindowsHearTheSessionGoesOn)
{
    // Each window refuses once, so the result does not hang on which of them is asked first. One
    // manager serves both rounds, each with a new program.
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
        // Counted after Die has seen the process exit, when no further line can come, so a late
        // second "end 1 0" would be noticed.
        EXPECT_EQ(program.Count("end 1 0"), 1) << program.Transcript();
        EXPECT_EQ(program.Count("end 2 0"), 1) << program.Transcript();
    }
}

TEST_F(SessionManagerTest, AMessageBoxShownWhileAnsweringDecides)
{
    struct {
        const char* answer;
        // The answers are button ids: 7 is IDNO, so window 1 returns FALSE and the shutdown is
        // cancelled; 6 is IDYES, so it returns TRUE and the shutdown may go on.
        bool cancelled;
    } const cases[] = { { "7", true }, { "6", false } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        CLineProcess program;
        const std::string client = StartProgram(program, { "--ask", "1", "--answer", c.answer });
        EXPECT_EQ(ShutdownCancelled(client), c.cancelled);
        EXPECT_TRUE(program.WaitLine(std::string("box 1 ") + c.answer)) << program.Transcript();
        // After a No the program has itself cancelled, so only the Yes round needs the manager's
        // cancel to bring out wParam 0.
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
    // A client must ask for interaction before it reports its save done, so after save-done a
    // count of 0 is final.
    EXPECT_EQ(m_peer.Count("interact-request"), 0) << m_peer.Transcript();
    EXPECT_EQ(program.Count("query "), 0) << program.Transcript();
    Die(program, client);
}

TEST_F(SessionManagerTest, WithoutSessionManagerNothingHappensAndTheManagerGoingLeavesTheProgramRunning)
{
    CLineProcess alone;
    // This program gets no SESSION_MANAGER and must be up before the shutdown, or its silence
    // would prove nothing.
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
    // WaitExit reports death by a signal as 128 plus its number, as a shell does: 137 for SIGKILL
    // and 143 for SIGTERM.
    EXPECT_EQ(m_peer.WaitExit(), 128 + SIGKILL);
    for (CLineProcess* p : { &alone, &program }) {
        kill(p->Pid(), SIGTERM);
        EXPECT_TRUE(p->WaitLine("end 1 1 own")) << p->Transcript();
        EXPECT_TRUE(p->WaitLine("end 2 1 own")) << p->Transcript();
        EXPECT_EQ(p->WaitExit(), 128 + SIGTERM);
        // SIGTERM adds no query: the lone program stays at 0, and the registered one keeps the 2
        // from the shutdown.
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
    // The windows must exist before the first signal, or there would be none to tell.
    ASSERT_TRUE(program.WaitLine("ready")) << program.Transcript();
    kill(program.Pid(), SIGTERM);
    // Window 1 prints this line and then hangs, so the first SIGTERM has been acted on. Sent back
    // to back, the two could merge into one, since a pending standard signal is not queued twice.
    ASSERT_TRUE(program.WaitLine("end 1 1 own")) << program.Transcript();
    kill(program.Pid(), SIGTERM);
    EXPECT_EQ(program.WaitExit(), 128 + SIGTERM);
}

} // namespace

namespace {

// Tries the condition first and looks at the clock only after it failed, so it runs at least once,
// and a change during the last 10 ms sleep still counts. The steady clock keeps the limit free of
// wall clock changes.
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

// The program under python-dbusmock's logind on a private system bus.
class MockLogindTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_logind.Start()) << m_logind.Transcript(); }

    std::vector<CInhibitor> Inhibitors() { return m_logind.Inhibitors(); }
    // The name must equal the one the program gives when it takes its inhibitor.
    bool HoldsDelayInhibitor() { return m_logind.HoldsDelayInhibitor("session_windows_program"); }
    void PrepareForSleep(bool going) { EXPECT_TRUE(m_logind.PrepareForSleep(going)) << m_logind.Transcript(); }

    bool StartProgram(const std::vector<std::string>& arguments)
    {
        const std::string runtime = m_folder.Narrow("runtime");
        std::filesystem::create_directory(runtime);
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
        // Waits for "started" and not "ready", because with --wait-open there are no windows yet
        // and "ready" would not come. The wait is skipped when the start itself failed.
        return m_program.Start(SESSION_PROGRAM_PATH, arguments,
                   Env { { "DBUS_SYSTEM_BUS_ADDRESS", m_logind.Address() }, { "XDG_RUNTIME_DIR", runtime } },
                   { "SESSION_MANAGER" })
            && m_program.WaitLine("started").has_value();
    }

    // Destruction runs upwards from the last member: the program goes first, then the mock and its
    // bus, then the folder.
    CTempDir m_folder;
    CMockLogind m_logind;
    CLineProcess m_program;
};

TEST_F(MockLogindTest, TheDelayInhibitorComesWithTheFirstWindowAndGoesWithTheLast)
{
    ASSERT_TRUE(StartProgram({ "--wait-open" }));
    EXPECT_TRUE(Inhibitors().empty());
    m_program.Send("open");
    ASSERT_TRUE(m_program.WaitLine("ready")) << m_program.Transcript();
    // Polled, because "ready" comes over the program's output and says nothing about how far its
    // call to logind has got.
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
    // Checked once and not polled: the inhibitor must still be there now, and waiting for it would
    // hide a gap.
    EXPECT_TRUE(HoldsDelayInhibitor());
    m_program.Send("go");
    EXPECT_TRUE(m_program.WaitLine("power 2 4 own")) << m_program.Transcript();
    EXPECT_TRUE(WaitUntil([&] { return Inhibitors().empty(); }));

    PrepareForSleep(false);
    // 7 is PBT_APMRESUMESUSPEND. Window 1 holds back only the suspend message, so resuming needs
    // no second "go".
    EXPECT_TRUE(m_program.WaitLine("power 1 7 own")) << m_program.Transcript();
    EXPECT_TRUE(m_program.WaitLine("power 2 7 own")) << m_program.Transcript();
    EXPECT_TRUE(WaitUntil([&] { return HoldsDelayInhibitor(); }));
    // logind decides before it tells: nothing ever asks the windows.
    EXPECT_EQ(m_program.Count("power 1 0"), 0);
}

} // namespace
