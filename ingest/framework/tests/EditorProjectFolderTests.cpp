// The ingest tools' project-folder query against the editor peer's main
// window: only an existing absolute folder, answered in time, counts.
#include "ingest/framework/EditorProjectFolder.h"
#include "ingest/framework/RegisterQueue.h"

#include "peers/kavel/EditorPeer.h"
#include "platform/testing/IsolatedRuntime.h"
#include "platform/testing/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

// Members are built in declaration order and destroyed in reverse, so the isolated runtime exists
// before the peer starts and is still there while the peer goes away.
class EditorProjectFolderTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_peer.Start());
        ASSERT_TRUE(m_peer.WaitReady());
    }
    void OpenEditorWindow()
    {
        // Kept out of SetUp so that a test can query while the peer runs without a window. A
        // failed assertion here returns from this helper only, and the test body goes on.
        m_peer.Send("window");
        ASSERT_TRUE(m_peer.WaitLine("window ")) << m_peer.Transcript();
    }
    // The editor's answer as scripted, then the query.
    BOOL FolderAfter(const std::string& script, CString& folder)
    {
        // Sync comes between the script and the query so that the peer has taken the script before
        // it is asked for the folder.
        m_peer.Send(script);
        EXPECT_TRUE(m_peer.Sync());
        // The text put in beforehand shows whether the query clears its output: an empty folder
        // afterwards cannot be one that was simply left alone.
        folder = u"kept";
        return cmlib::GetEditorProjectFolder(folder);
    }

    CIsolatedRuntime m_runtime;
    CEditorPeer m_peer;
    CTempDir m_folders;
};

} // namespace

TEST_F(EditorProjectFolderTest, OnlyATerminatedAbsoluteExistingFolderCounts)
{
    CString folder(u"kept");
    EXPECT_FALSE(cmlib::GetEditorProjectFolder(folder)) << "no editor";
    EXPECT_TRUE(folder.IsEmpty());
    OpenEditorWindow();

    // A name with a space and characters outside ASCII. It takes 8 bytes as UTF-8 but 4 units as
    // UTF-16, so a conversion byte by byte would fail the comparison below.
    const std::filesystem::path project = m_folders.Path() / "案件 1";
    std::filesystem::create_directory(project);
    std::ofstream(m_folders.Path() / "file") << "x";
    EXPECT_TRUE(FolderAfter("getdata text " + project.string(), folder));
    EXPECT_EQ(std::filesystem::path(std::u16string(folder.GetString())), project);
    EXPECT_EQ(m_peer.WaitLine("getdata "), "getdata 0 522");

    struct CCase {
        const char* what;
        std::string script;
    };
    // The length case sends the folder that was accepted above, so nothing but the stated length
    // can be the reason for its refusal.
    const CCase refused[] {
        { "an empty answer", "getdata text " },
        { "a relative path", "getdata text " + project.filename().string() },
        { "a long-path prefix before a relative path", "getdata text //?/x" },
        { "a folder that is not there", "getdata text " + (m_folders.Path() / "gone").string() },
        { "a file", "getdata text " + (m_folders.Path() / "file").string() },
        { "a length past the capacity", "getdata length 600 " + project.string() },
        { "no terminator", "getdata unterminated" },
        { "a reply of 0", "getdata zero" },
    };
    for (const CCase& c : refused) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(FolderAfter(c.script, folder));
        EXPECT_TRUE(folder.IsEmpty());
    }
}

TEST_F(EditorProjectFolderTest, AHungEditorIsGivenUpWithinTheBound)
{
    OpenEditorWindow();
    m_peer.Send("getdata hang");
    ASSERT_TRUE(m_peer.Sync());
    // The clock starts after Sync, so the time the peer needs to take the command is not counted
    // against the query.
    const auto start = Clock::now();
    CString folder(u"kept");
    EXPECT_FALSE(cmlib::GetEditorProjectFolder(folder));
    // The bound with room for a busy machine; never a hang.
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(kEditorTimeoutMs + 10000));
    EXPECT_TRUE(folder.IsEmpty());
    // Lets the peer's held answer go before the fixture is torn down.
    m_peer.Send("getdata-release");
}
