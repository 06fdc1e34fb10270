// The console converter as users and scripts run it: in a pseudo-terminal
// with keys typed, or with nobody at its input; the real Frameforge on
// AVCHD-like files made by ffmpeg (ffprobe reads the outputs), and the
// scripted library of the probe for the reports a camera file does not
// give.
#include "avchd/common/SettingsValues.h"
#include "avchd/trandel/tests/ConsoleRun.h"
#include "platform/kernel/Registry.h"
#include "platform/testing/TempDir.h"
#include "platform/testing/TestMedia.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Each test names a registry file in its own temporary folder through the environment. The started
// program inherits that variable, so what SetText stores is what the program loads.
class Trandel : public testing::Test {
protected:
    void SetUp() override { setenv("SUITE_USER_REGISTRY", m_store.Narrow("user.db").c_str(), 1); }
    void TearDown() override { unsetenv("SUITE_USER_REGISTRY"); }
    static void SetText(const char* name, const std::string& text)
    {
        HKEY key = nullptr;
        // The key is created when missing. A failed assertion leaves only this helper, not the
        // calling test.
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Orvane\\Trandel", 0, nullptr, 0, KEY_ALL_ACCESS,
                      nullptr, &key, nullptr),
            ERROR_SUCCESS);
        RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
            static_cast<DWORD>(text.size() + 1));
        RegCloseKey(key);
    }
    std::vector<std::string> Clips(const std::vector<std::string>& names)
    {
        // Small, short clips keep the real conversions quick; the width of 320 is what
        // ExpectConverted looks for in the output.
        TestAvchdOptions media;
        media.width = 320;
        media.height = 180;
        media.frames = 12;
        media.interlaced = false;
        media.audio = TestAvchdAudio::Stereo;
        media.videoBitrate = "500k";
        std::vector<std::string> paths;
        for (const std::string& name : names)
            paths.push_back(MakeAvchdTestMedia(m_media.Path(), name, media).string());
        return paths;
    }
    void ExpectConverted(const std::filesystem::path& output)
    {
        ASSERT_TRUE(std::filesystem::exists(output)) << output;
        const TestMediaProbe probe = ProbeTestMedia(m_store.Path(), output);
        EXPECT_EQ(probe.formatName, "avi") << output;
        EXPECT_EQ(probe.width, 320) << output;
        // The count is asserted, not just expected, because the next check reads the second
        // element.
        ASSERT_EQ(probe.codecs.size(), 2u) << output;
        EXPECT_EQ(probe.codecs[1], "pcm_s16le") << output;
    }
    // Counts without overlap: the search goes on behind each hit.
    static int Count(const std::string& text, const std::string& part)
    {
        int n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
            ++n;
        return n;
    }

    CTempDir m_store;
    CTempDir m_media;
};

using Input = CConsoleRun::Input;

TEST_F(Trandel, WithoutAnInputItPrintsTheBannerAndUsageAndEndsWithZero)
{
    CConsoleRun run(TRANDEL_PROGRAM, {}, Input::Terminal);
    EXPECT_EQ(run.Wait(), 0);
    EXPECT_EQ(run.Screen(),
        "\nOrvane AVCHD converter [19-Dec-2007]\n\nUsage: " TRANDEL_PROGRAM " <File 1>[File 2 [...File n]]\n");
}

TEST_F(Trandel, AMissingLibraryIsReportedForEveryInputAndTheRunFails)
{
    SetText("ConvDLL", "Missing.dll");
    CConsoleRun run(TRANDEL_PROGRAM, { m_media.Narrow("a.MTS"), m_media.Narrow("b.MTS") }, Input::Nobody);
    EXPECT_EQ(run.Wait(), 1);
    // The blank lines add up from two places: PrintResult puts a newline before and after its
    // text, and the loop ends each input with one more. The files need not exist, since loading
    // the library fails first.
    EXPECT_EQ(run.Screen(), "[ a.MTS ]\n\nDLL load error\n\n[ b.MTS ]\n\nDLL load error\n\n");
}

TEST_F(Trandel, InputsConvertInTurnWithProgressAndTimeIntoAvisThatFfprobeReads)
{
    const std::vector<std::string> clips = Clips({ "00001.MTS", "00002.MTS" });
    {
        CConsoleRun run(TRANDEL_PROGRAM, clips, Input::Terminal);
        EXPECT_EQ(run.Wait(), 0) << run.Screen();
        const std::string screen = run.Screen();
        const size_t first = screen.find("[ 00001.MTS ]\n");
        const size_t second = screen.find("[ 00002.MTS ]\n");
        ASSERT_NE(first, std::string::npos) << screen;
        ASSERT_NE(second, std::string::npos) << screen;
        EXPECT_LT(first, second);
        EXPECT_NE(screen.find("\r100%", first), std::string::npos) << screen;
        EXPECT_EQ(Count(screen, "\nTime = "), 2) << screen;
        // The first input's time stands before the second input's title, which shows that one
        // conversion had ended before the next began.
        EXPECT_LT(screen.find("\nTime = ", first), second);
        for (const std::string& clip : clips)
            ExpectConverted(std::filesystem::path(clip).replace_extension(".avi"));
    }
    // With a target folder the output goes there under the input's title.
    const std::string target = m_media.Narrow("out");
    std::filesystem::create_directories(target);
    SetText("TargetFolder", target);
    CConsoleRun run(TRANDEL_PROGRAM, { clips[0] }, Input::Nobody);
    EXPECT_EQ(run.Wait(), 0) << run.Screen();
    ExpectConverted(target + "/00001.avi");
}

TEST_F(Trandel, EscapeDuringTheSecondOfThreeCancelsItAndTheThirdIsNotStarted)
{
    SetText("ConvDLL", "Scriptforge.dll");
    const std::vector<std::string> clips = Clips({ "00001.MTS", "00003.MTS" });
    // No such file is made: the scripted library acts on the word in the name, while the two real
    // clips are handed on to Frameforge.
    const std::string held = m_media.Narrow("hold.MTS");
    CConsoleRun run(TRANDEL_PROBE, { clips[0], held, clips[1] }, Input::Terminal);
    ASSERT_TRUE(run.WaitFor("[ hold.MTS ]\n")) << run.Screen();
    size_t from = run.Screen().find("[ hold.MTS ]\n");
    ASSERT_TRUE(run.WaitFor("%", from)) << run.Screen();
    // Other keys, an arrow among them, are taken and change nothing: the
    // progress goes on after them.
    run.Type("x\x1b[A");
    // The offset is taken after the keys are typed, and two fresh percentages are waited for in
    // turn, as one alone could have been printed before the keys were read.
    from = run.Screen().size();
    ASSERT_TRUE(run.WaitFor("%", from)) << run.Screen();
    from = run.Screen().size();
    ASSERT_TRUE(run.WaitFor("%", from)) << run.Screen();
    // A lone escape byte is the Escape key; the arrow typed above began with the same byte and had
    // to be told apart from it.
    run.Type("\x1b");
    EXPECT_EQ(run.Wait(), 1);
    EXPECT_TRUE(run.TerminalIsCooked());
    const std::string screen = run.Screen();
    // Searched from the last offset on, so the text must come after the progress that followed the
    // other keys.
    EXPECT_NE(screen.find("\nCanceled\n\n", from), std::string::npos) << screen;
    EXPECT_EQ(screen.find("00003"), std::string::npos) << screen;
    // The cancel leaves the first input's finished output in place.
    ExpectConverted(std::filesystem::path(clips[0]).replace_extension(".avi"));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(clips[1]).replace_extension(".avi")));
}

TEST_F(Trandel, ATerminatedConverterGivesTheTerminalItsModeBack)
{
    SetText("ConvDLL", "Scriptforge.dll");
    CConsoleRun run(TRANDEL_PROBE, { m_media.Narrow("hold.MTS") }, Input::Terminal);
    // The first report's key check made the terminal raw before the second.
    ASSERT_TRUE(run.WaitFor("%")) << run.Screen();
    // The search starts one past the first '%', so it takes a second report to satisfy it.
    ASSERT_TRUE(run.WaitFor("%", run.Screen().find('%') + 1)) << run.Screen();
    EXPECT_FALSE(run.TerminalIsCooked()) << "raw while it converts";
    run.Signal(SIGTERM);
    // Wait gives 128 plus the signal's number for a process that a signal ended, so the mode must
    // come back even though the loop in TrandelMain never finishes.
    EXPECT_EQ(run.Wait(), 128 + SIGTERM);
    EXPECT_TRUE(run.TerminalIsCooked());
}

TEST_F(Trandel, TheLibrarysMessagesAndProgressArePrintedAsReported)
{
    SetText("ConvDLL", "Scriptforge.dll");
    // Bare names do here, as the scripted library opens none of these inputs.
    CConsoleRun run(TRANDEL_PROBE, { "message.MTS", "zero.MTS", "wide.MTS" }, Input::Nobody);
    EXPECT_EQ(run.Wait(), 0);
    const std::string screen = run.Screen();
    EXPECT_NE(screen.find("[ message.MTS ]\nfirst text\nsecond text\n\nTime = "), std::string::npos) << screen;
    EXPECT_EQ(screen.find("kept back"), std::string::npos) << screen;
    // A length of 0 prints no percentage; a position past 2^32 / 100 does
    // not wrap.
    EXPECT_NE(screen.find("[ zero.MTS ]\n\nTime = "), std::string::npos) << screen;
    // 4000000000 of 4294967295 is 93.1 percent, printed as 93. Multiplying the position by 100 in
    // 32 bits would overflow and give another number.
    EXPECT_NE(screen.find("[ wide.MTS ]\n\r93%\nTime = "), std::string::npos) << screen;
}

TEST_F(Trandel, TheGraphReportWaitsForAKeyOnlyOnATerminal)
{
    SetText("ConvDLL", "Scriptforge.dll");
    const std::string expected = "[ graph.MTS ]\nGraph was registered.\nHit any key: started - hit ESC key to cancel.\n";
    {
        CConsoleRun run(TRANDEL_PROBE, { "graph.MTS" }, Input::Nobody);
        EXPECT_EQ(run.Wait(), 0);
        // rfind with position 0 can match only at the very start, so this checks that the screen
        // begins with the expected text.
        EXPECT_EQ(run.Screen().rfind(expected, 0), 0u) << run.Screen();
    }
    CConsoleRun run(TRANDEL_PROBE, { "graph.MTS" }, Input::Terminal);
    ASSERT_TRUE(run.WaitFor("Hit any key:")) << run.Screen();
    EXPECT_EQ(run.Screen().find(" started"), std::string::npos) << "it waits for the key";
    run.Type("k");
    EXPECT_EQ(run.Wait(), 0);
    // The same text is expected as without a terminal: an echoed "k" would stand between the
    // prompt and " started" and fail this.
    EXPECT_EQ(run.Screen().rfind(expected, 0), 0u) << run.Screen();
}

} // namespace
