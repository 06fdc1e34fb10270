/*
 * Checks how a registered open command is split, how a label program is picked from two registry
 * stores and started with a parameter file, and how bit rates, channels, lengths and folders for a
 * label are worked out. The fixture points both stores and the peer's record into a temporary
 * folder through environment variables, which the child processes inherit. A peer is copied into
 * place first, then run to register itself, and only then searched for or started. The
 * command-line and value tests do without the fixture and call the free functions directly.
 */
#include "discwright/common/DiscwrightResources.h"
#include "discwright/menu/CLabelPrintLink.h"
#include "discwright/menu/tests/LabelPeerTesting.h"
#include "platform/kernel/Registry.h"
#include "platform/testing/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace {

// A failed conversion marks the test as failed but does not stop it; the caller still gets
// whatever the output string holds.
std::u16string Wide(const std::string& text)
{
    CString out;
    EXPECT_TRUE(CString::FromUtf8(text, out));
    return out.GetString();
}

std::string Narrow(const CString& text)
{
    std::string out;
    EXPECT_TRUE(text.ToUtf8(out));
    return out;
}


// The test's own registry stores, and copies of the label peer installed
// under names and folders of the test's choosing.
class LabelLinkTest : public ::testing::Test {
protected:
    // Must run before a peer registers or a link searches, since RunAndWait hands the current
    // environment to the peer. The final 1 replaces values already set outside the test.
    void SetUp() override
    {
        setenv("SUITE_USER_REGISTRY", m_dir.Narrow("user.db").c_str(), 1);
        setenv("SUITE_MACHINE_REGISTRY", m_dir.Narrow("machine.db").c_str(), 1);
        setenv("LABEL_PEER_RECORD", m_dir.Narrow("record.txt").c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("SUITE_USER_REGISTRY");
        unsetenv("SUITE_MACHINE_REGISTRY");
        unsetenv("LABEL_PEER_RECORD");
    }

    // copy_file throws when the target exists, so a folder and name pair can be installed only
    // once per test.
    std::filesystem::path Install(const std::string& folder, const std::string& name)
    {
        const std::filesystem::path target = m_dir.Path() / folder / name;
        std::filesystem::create_directories(target.parent_path());
        std::filesystem::copy_file(LABEL_PEER_PATH, target);
        return target;
    }
    // ASSERT_EQ returns from this helper only, so the calling test goes on after a failed
    // registration and then reports its own mismatches.
    static void Register(const std::filesystem::path& peer, const char* where, int version)
    {
        ASSERT_EQ(RunAndWait({ peer.string(), "--register", where, std::to_string(version) }), 0);
    }
    std::string Record() { return ReadWhenDone(m_dir.Path() / "record.txt"); }

    CTempDir m_dir;
};

} // namespace

TEST(LabelCommandLineTest, SplitsTheRegisteredOpenCommand)
{
    struct Case {
        const char16_t* text;
        std::vector<std::u16string> tokens;
    };
    // Blanks inside quotes are trimmed, an empty pair of quotes gives no token, and an unclosed
    // quote runs to the end. In a"b c"d the first quote is kept inside the token together with the
    // blank, and the second quote ends it, which leaves d as a token of its own.
    const Case cases[] = {
        { u"\"C:\\Program Files\\Inkfold\\LABELMINT.EXE\" \"%1\"", { u"C:\\Program Files\\Inkfold\\LABELMINT.EXE", u"%1" } },
        { u"C:\\Label\\LABELMINT.EXE /open %1", { u"C:\\Label\\LABELMINT.EXE", u"/open", u"%1" } },
        { u"  \" padded \"   \"\"  x", { u"padded", u"x" } },
        { u"\"unclosed path with blanks", { u"unclosed path with blanks" } },
        { u"a\"b c\"d", { u"a\"b c", u"d" } },
        { u"", {} },
    };
    for (const Case& c : cases) {
        // Starting with a stale token proves that the split replaces the list, most plainly for
        // the empty command, which must leave no tokens.
        std::vector<CString> tokens { u"left over" };
        SplitCommandLine(c.text, tokens);
        std::vector<std::u16string> got;
        for (const CString& token : tokens)
            got.emplace_back(token.GetString());
        EXPECT_EQ(got, c.tokens) << Narrow(c.text);
    }
}

TEST(LabelCommandLineTest, NamesTheProgramByItsFileNameWithoutExtension)
{
    // Both separators count, whichever comes last. Only the last extension goes, so a.b.exe gives
    // a.b, and the dot in the folder label.d is not taken for one.
    const std::pair<const char16_t*, const char16_t*> cases[] = {
        { u"C:\\Program Files\\Inkfold\\LABELMINT.EXE", u"LABELMINT" },
        { u"/opt/label.d/labelmint", u"labelmint" },
        { u"/opt/x\\y/a.b.exe", u"a.b" },
        { u"LABELMINT", u"LABELMINT" },
    };
    for (const auto& [path, name] : cases)
        EXPECT_EQ(std::u16string(LabelProgramName(path).GetString()), name) << Narrow(path);
}

TEST_F(LabelLinkTest, TakesTheFirstRegistrationWithAVersionOf100OrMore)
{
    const auto user = Install("User Label", "USERLABEL.EXE");
    const auto machine = Install("Machine Label Program", "LABELMINT.EXE");
    // 99 is one below the limit, so the search passes over the user's entry and takes the
    // machine's at exactly 100.
    Register(user, "user", 99);
    Register(machine, "machine", 100);

    CLabelPrintLink link(nullptr);
    EXPECT_TRUE(link.FindLabelProgram());
    EXPECT_EQ(std::u16string(link.GetProgramPath().GetString()), Wide(machine.string()));

    // A user's registration that is new enough wins over the machine's.
    Register(user, "user", 250);
    EXPECT_TRUE(link.FindLabelProgram());
    EXPECT_EQ(std::u16string(link.GetProgramPath().GetString()), Wide(user.string()));
}

TEST_F(LabelLinkTest, FindsNothingWithoutAUsableRegistration)
{
    CLabelPrintLink link(nullptr);
    EXPECT_FALSE(link.FindLabelProgram());
    EXPECT_TRUE(link.GetProgramPath().IsEmpty());
    EXPECT_EQ(link.Launch(), 0U);

    // Registered, but too old; then new enough, but the file is gone.
    const auto peer = Install("Label", "LABELMINT.EXE");
    Register(peer, "machine", 99);
    EXPECT_FALSE(link.FindLabelProgram());
    Register(peer, "machine", 100);
    EXPECT_TRUE(link.FindLabelProgram());
    // The registration stays at version 100, so only the missing file can make the next search
    // fail. That search must also clear the path found before.
    std::filesystem::remove(peer);
    EXPECT_FALSE(link.FindLabelProgram());
    EXPECT_TRUE(link.GetProgramPath().IsEmpty());
}

TEST_F(LabelLinkTest, StartsTheProgramWithTheParameterFileAsOneArgument)
{
    const auto peer = Install("Label Program", "LABELMINT.EXE");
    // Blanks, quotes, a semicolon and $(id) would be split or expanded by a shell. The record must
    // show the path unchanged, as one argument.
    const std::filesystem::path folder = m_dir.Path() / "My \"Disc\"; $(id) Label";
    std::filesystem::create_directories(folder);
    const std::filesystem::path param = folder / "Param.xml";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // program starts.
    std::ofstream(param) << "<dvdlabel/>";

    const DWORD pid = StartProcess(Wide(peer.string()).c_str(), Wide("/KAVEL/" + param.string()).c_str());
    EXPECT_NE(pid, 0U);
    // 11 is the length of <dvdlabel/> in bytes. Record polls for the closing end line, because
    // StartProcess returns a process id and not a finished run.
    EXPECT_EQ(Record(), "arg /KAVEL/" + param.string() + "\nfile 11\n<dvdlabel/>end\n");

    EXPECT_EQ(StartProcess(Wide((m_dir.Path() / "missing").string()).c_str(), u"/KAVEL/x"), 0U);
}

TEST(LabelValuesTest, BitRateTexts)
{
    // Digits are cut off, not rounded: 999999 stays 999kbps. From 1000000 on the text is in
    // megabits even without the flag, and with the flag 448000 becomes 0.4Mbps.
    const struct {
        DWORD rate;
        BOOL megabits;
        const char16_t* text;
    } cases[] = {
        { 8000000, TRUE, u"8.0Mbps" },
        { 6500000, TRUE, u"6.5Mbps" },
        { 384000, FALSE, u"384kbps" },
        { 256000, FALSE, u"256kbps" },
        { 999999, FALSE, u"999kbps" },
        { 1000000, FALSE, u"1.0Mbps" },
        { 1536000, FALSE, u"1.5Mbps" },
        { 448000, TRUE, u"0.4Mbps" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(std::u16string(LabelBitRateText(c.rate, c.megabits).GetString()), c.text) << c.rate;
}

TEST(LabelValuesTest, ChannelTextsComeFromTheStringTable)
{
    ASSERT_TRUE(RegisterDiscwrightResources());
    // The second value adds .1 to mode 7 but changes nothing for mode 2. Modes 3 and 6 give a
    // single blank, not an empty text.
    const struct {
        BYTE mode;
        BYTE lfe;
        const char16_t* text;
    } cases[] = {
        { 0, 0, u"1/1" }, { 1, 0, u"1/0" }, { 2, 1, u"2/0" }, { 7, 0, u"3/2" }, { 7, 1, u"3/2.1" }, { 3, 0, u" " },
        { 6, 1, u" " },
    };
    for (const auto& c : cases)
        EXPECT_EQ(std::u16string(LabelChannelText(c.mode, c.lfe).GetString()), c.text) << int(c.mode);
}

TEST(LabelValuesTest, LengthsInWholeSeconds)
{
    // Durations count 10000000 units to the second.
    const LONGLONG minute = 60LL * 10000000;
    // A chapter gets its share of the frames: 900 of 1800 in a minute is 30 seconds, and 1 of 1800
    // is a thirtieth of a second, cut to 0. Zero frames must not lead to a division. Ten hours is
    // 360000000000 units, which no longer fits 32 bits.
    const struct {
        LONGLONG duration, start, end, frames;
        LONG seconds;
    } cases[] = {
        { minute, 0, 900, 1800, 30 },
        { minute, 900, 1800, 1800, 30 },
        { minute, 0, 1, 1800, 0 },
        { minute, 0, 0, 0, 0 }, // an empty title
        { 10 * 3600 * 10000000LL, 0, 1080000, 1080000, 36000 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(LabelChapterSeconds(c.duration, c.start, c.end, c.frames), c.seconds);
    EXPECT_EQ(LabelSeconds(59999999), 5);
}

TEST(LabelValuesTest, EveryParameterFileGetsAFolderOfItsOwn)
{
    CTempDir dir;
    const std::filesystem::path project = dir.Path() / "My Project";
    // With Label and Label1 taken, the first free name is Label2. That call creates the folder, so
    // the next one gets Label3.
    std::filesystem::create_directories(project / "Label");
    std::filesystem::create_directories(project / "Label1");
    CString folder;
    ASSERT_TRUE(MakeLabelFolder(Wide(project.string()).c_str(), folder));
    EXPECT_EQ(std::u16string(folder.GetString()), Wide(project.string()) + u"/Label2/");
    EXPECT_TRUE(std::filesystem::is_directory(project / "Label2"));
    // Either separator in the base; the path handed on has "/" only.
    std::u16string backslashed = Wide(project.string()) + u"\\";
    std::replace(backslashed.begin(), backslashed.end(), u'/', u'\\');
    ASSERT_TRUE(MakeLabelFolder(backslashed.c_str(), folder));
    EXPECT_EQ(std::u16string(folder.GetString()), Wide(project.string()) + u"/Label3/");

    // A file where the folder is to be: no folder.
    const std::filesystem::path blocked = dir.Path() / "blocked";
    std::filesystem::create_directories(blocked);
    // An existing folder moves the search on to the next number, but a plain file of that name
    // makes the call fail.
    std::ofstream(blocked / "Label") << "x";
    EXPECT_FALSE(MakeLabelFolder(Wide(blocked.string()).c_str(), folder));

    // Without the editor's project the folder goes below the documents.
    const std::filesystem::path documents = dir.Path() / "Documents";
    std::filesystem::create_directories(documents);
    setenv("XDG_DOCUMENTS_DIR", documents.c_str(), 1);
    // An empty base selects the documents folder. Nothing is in it yet, so the name carries no
    // number.
    ASSERT_TRUE(MakeLabelFolder(CString(), folder));
    unsetenv("XDG_DOCUMENTS_DIR");
    EXPECT_TRUE(std::filesystem::is_directory(documents / "Label"));
}
