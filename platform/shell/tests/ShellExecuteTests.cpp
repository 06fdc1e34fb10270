// ShellExecuteW against a recording opener placed first on PATH: a folder
// is handed over whole and absolute, and nothing else starts anything.
#include "platform/shell/ShellExecute.h"

#include "platform/testing/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The returned handle is really a number: above 32 the call succeeded, otherwise it is an SE_ERR
// code.
INT_PTR Code(HINSTANCE result) { return reinterpret_cast<INT_PTR>(result); }

// Puts a script named xdg-open in front of the real one and reads back what it was started with.
class ShellExecuteTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
        fs::create_directories(m_dir.Path() / "bin");
        // One line per start: the argument count and the arguments.
        const fs::path opener = m_dir.Path() / "bin" / "xdg-open";
        // Opening /x with one argument appends "1|/x", so a path split at its spaces would show a
        // higher count. The temporary stream closes at the end of this statement, which matters
        // because a file still open for writing cannot be executed.
        std::ofstream(opener) << "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$*\" >> '" << m_dir.Narrow("opened") << "'\n";
        fs::permissions(opener, fs::perms::owner_all);
        // The script's folder comes first, so it is found before an installed opener; the system
        // folders stay reachable behind it.
        setenv("PATH", (m_dir.Narrow("bin") + ":/usr/bin:/bin").c_str(), 1);
    }
    void TearDown() override { setenv("PATH", m_path.c_str(), 1); }

    std::string Log() const
    {
        // Before the first start there is no log file, and the result is an empty text.
        std::ifstream in(m_dir.Narrow("opened"));
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // The log once it holds `lines` lines (or as it is after 20 s).
    std::string LogOf(size_t lines) const
    {
        // The opener is a process of its own and may write its line after ShellExecuteW has
        // returned, so the log is polled. Complete lines are counted by their newlines.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        std::string log = Log();
        while (static_cast<size_t>(std::count(log.begin(), log.end(), '\n')) < lines
            && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            log = Log();
        }
        return log;
    }

    CTempDir m_dir;
    std::string m_path;
};

} // namespace

TEST_F(ShellExecuteTest, OpenOnAFolderStartsTheOpenerWithItsAbsolutePath)
{
    // A space and letters outside ASCII test both that the path stays one argument and that it is
    // converted correctly.
    const fs::path folder = m_dir.Path() / "Clips \u00e9t\u00e9";
    fs::create_directories(folder);
    EXPECT_GT(Code(ShellExecuteW(nullptr, u"open", m_dir.Wide("Clips \u00e9t\u00e9").c_str(), nullptr, nullptr, SW_SHOW)), 32);
    EXPECT_EQ(LogOf(1), "1|" + folder.string() + "\n");
    // A relative name is made absolute, so one starting with "-" is no option.
    fs::create_directories(m_dir.Path() / "-n");
    const fs::path before = fs::current_path();
    fs::current_path(m_dir.Path());
    // Read back from the system rather than taken from m_dir, because the two differ when the
    // temporary folder is reached through a symbolic link.
    const std::string current = fs::current_path().string();
    // The verb is in capitals here, so its case must not matter.
    EXPECT_GT(Code(ShellExecuteW(nullptr, u"OPEN", u"-n", nullptr, nullptr, SW_SHOW)), 32);
    fs::current_path(before);
    // The first line was waited for before the second start, so the order of the two is fixed.
    EXPECT_EQ(LogOf(2), "1|" + folder.string() + "\n1|" + current + "/-n\n");
}

TEST_F(ShellExecuteTest, NothingButAFolderOpenedStartsAnything)
{
    fs::create_directories(m_dir.Path() / "folder");
    std::ofstream(m_dir.Path() / "clip.gxf") << "clip";
    const fs::path program = m_dir.Path() / "program.sh";
    // Leaves a file named "ran" if anything executes it; the last check of the test looks for that
    // file.
    std::ofstream(program) << "#!/bin/sh\ntouch '" << m_dir.Narrow("ran") << "'\n";
    fs::permissions(program, fs::perms::owner_all);
    // Opening a FIFO for reading blocks until a writer comes, so a call that tried to look inside
    // it would hang.
    ASSERT_EQ(mkfifo(m_dir.Narrow("fifo").c_str(), 0600), 0);
    const std::u16string folder = m_dir.Wide("folder");
    struct Case {
        const char* what;
        const char16_t* verb;
        std::u16string file;
        INT_PTR code;
    };
    // With the verb "open", whatever is not an existing folder gives SE_ERR_FNF, even a file that
    // exists. With another verb or none, an existing folder gives SE_ERR_NOASSOC.
    const Case cases[] = {
        { "a missing folder", u"open", m_dir.Wide("missing"), SE_ERR_FNF },
        { "a file", u"open", m_dir.Wide("clip.gxf"), SE_ERR_FNF },
        { "a program", u"open", m_dir.Wide("program.sh"), SE_ERR_FNF },
        { "a FIFO", u"open", m_dir.Wide("fifo"), SE_ERR_FNF },
        { "an address", u"open", u"https://example.com/", SE_ERR_FNF },
        { "a command", u"open", u"sh -c 'touch ran'", SE_ERR_FNF },
        { "an empty text", u"open", u"", SE_ERR_FNF },
        { "another verb", u"explore", folder, SE_ERR_NOASSOC },
        { "the edit verb", u"edit", folder, SE_ERR_NOASSOC },
        { "no verb", nullptr, folder, SE_ERR_NOASSOC },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Code(ShellExecuteW(nullptr, c.verb, c.file.c_str(), nullptr, nullptr, SW_SHOW)), c.code);
    }
    EXPECT_EQ(Code(ShellExecuteW(nullptr, u"open", nullptr, nullptr, nullptr, SW_SHOW)), SE_ERR_FNF);
    // Without an opener on PATH a folder is not opened either.
    setenv("PATH", "/nonexistent", 1);
    // The same folder opens a few lines below, so the missing opener is the only reason for this
    // refusal.
    EXPECT_EQ(Code(ShellExecuteW(nullptr, u"open", folder.c_str(), nullptr, nullptr, SW_SHOW)), SE_ERR_NOASSOC);
    setenv("PATH", (m_dir.Narrow("bin") + ":/usr/bin:/bin").c_str(), 1);

    // One folder opened last: once its line is there, it is the only one.
    EXPECT_GT(Code(ShellExecuteW(nullptr, u"open", folder.c_str(), nullptr, nullptr, SW_SHOW)), 32);
    // An earlier call that had started the opener would have left its line in this log as well.
    EXPECT_EQ(LogOf(1), "1|" + m_dir.Narrow("folder") + "\n");
    EXPECT_FALSE(fs::exists(m_dir.Path() / "ran"));
}
