/*
 * Starts real child processes through CreateProcessW, CreateProcessA and
 * CreateProcessFromArguments, then checks the handles, exit codes, error codes and argument text
 * that come back. Most of the programs started leave a file in a temporary folder, and the parent
 * learns what happened from that file, either after waiting on the process handle or by polling
 * for it. Splitting of argument lines and image path queries are tested without starting a
 * program. The current folder and PATH belong to the whole process, so the test that changes them
 * puts them back before it goes on.
 */
#include "platform/base/TextConv.h"
#include "platform/kernel/CommandLine.h"
#include "platform/kernel/Handles.h"
#include "platform/kernel/Modules.h"
#include "platform/kernel/Processes.h"
#include "platform/kernel/Threads.h"
#include "platform/kernel/Waits.h"
#include "platform/testing/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// Copies the pieces into plain strings, so a failed comparison can show whole vectors. Each copy
// stops at the first null character.
std::vector<std::u16string> Split(const char16_t* line)
{
    std::vector<std::u16string> out;
    for (const CString& argument : SplitArgumentLine(line))
        out.emplace_back(argument.GetString());
    return out;
}

// Polls every 10 ms, for tests that close their process handles and so have nothing left to wait
// on. The steady clock keeps a change of the system time from stretching or cutting the limit.
// With a limit of zero it returns false without looking at the file.
bool AppearsWithin(const std::filesystem::path& path, std::chrono::seconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (std::filesystem::exists(path))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(ProcessImage, IsTheProgramFileAProcessRuns)
{
    const HANDLE self = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, GetCurrentProcessId());
    ASSERT_NE(self, nullptr);
    char16_t path[4096] {};
    // The size goes in as the room in the buffer and comes back as the length of the path, which
    // is how the comparison below uses it.
    DWORD size = 4096;
    ASSERT_TRUE(QueryFullProcessImageNameW(self, 0, path, &size));
    char16_t own[4096] {};
    const DWORD n = GetModuleFileNameW(nullptr, own, 4096);
    EXPECT_EQ(std::u16string(path, size), std::u16string(own, n));
    // A buffer too short for it.
    DWORD small = 4;
    EXPECT_FALSE(QueryFullProcessImageNameW(self, 0, path, &small));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    CloseHandle(self);

    // A process that is gone by the time it is asked about.
    const pid_t child = fork();
    // _exit skips the exit handlers and stream buffers copied from the parent, so test output is
    // not written twice.
    if (child == 0)
        _exit(0);
    // The child may or may not have ended by now, so both a handle and null are accepted. Its id
    // cannot pass to another process before waitpid has collected it.
    const HANDLE gone = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(child));
    waitpid(child, nullptr, 0);
    if (gone != nullptr) {
        // The first successful query replaced the size with a length, so the full room has to be
        // given again. Otherwise the call could fail for a short buffer instead of the ended
        // process.
        size = 4096;
        EXPECT_FALSE(QueryFullProcessImageNameW(gone, 0, path, &size));
        CloseHandle(gone);
    }
    // Once the child is collected its id names no process, and opening it must fail outright.
    EXPECT_EQ(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(child)), nullptr);
}

} // namespace

TEST(ProcessTests, SplitsArgumentLines)
{
    struct Case {
        const char16_t* line;
        std::vector<std::u16string> arguments;
    };
    // Backslashes are special only before a quote. After C++ escapes, a\\b keeps both of its
    // backslashes, \"q\" yields literal quotes, and in x\\"y z" the pair becomes one backslash
    // while the quote opens a quoted part, giving x\y z. A quote can start in the middle of an
    // argument, "" is an empty argument, and an unclosed quote runs to the end of the line.
    const Case cases[] = {
        { u"", {} },
        { u"  a  b\t", { u"a", u"b" } },
        { u"\"C:\\Program Files\\x.exe\" /KAVEL/\"C:\\a b\\Param.xml\"",
            { u"C:\\Program Files\\x.exe", u"/KAVEL/C:\\a b\\Param.xml" } },
        { u"a\\\\b \\\"q\\\" \"\"", { u"a\\\\b", u"\"q\"", u"" } },
        { u"x\\\\\"y z\"", { u"x\\y z" } },
        { u"\"open", { u"open" } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Split(c.line), c.arguments) << std::string(c.line, c.line + std::char_traits<char16_t>::length(c.line));
}

// An argument reaches the program exactly as given: no shell reads it.
TEST(ProcessTests, StartsFromAnArgumentVectorWithoutAShell)
{
    CTempDir dir;
    // A shell would end the command at the semicolon and run a second touch that creates "hacked".
    // Passed on untouched, the whole text is one odd file name.
    const std::string name = "a b;touch hacked $(id) `id` \"q\"";
    const std::filesystem::path target = dir.Path() / name;
    CString file;
    ASSERT_TRUE(CString::FromUtf8(target.string(), file));

    PROCESS_INFORMATION info {};
    // The program to run is given apart from the list, and the list begins with the name the
    // program sees as its own.
    ASSERT_TRUE(CreateProcessFromArguments(u"/usr/bin/touch", { u"touch", file }, &info));
    EXPECT_NE(info.dwProcessId, 0U);
    EXPECT_EQ(GetProcessId(info.hProcess), info.dwProcessId);
    // Closing the handles does not end the program. It may still be running here, which is why the
    // file is polled for next.
    EXPECT_TRUE(CloseHandle(info.hProcess));
    EXPECT_TRUE(CloseHandle(info.hThread));
    EXPECT_TRUE(AppearsWithin(target, std::chrono::seconds(10)));
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "hacked"));
}

TEST(ProcessTests, CommandLineFormNamesTheProgramSeparately)
{
    CTempDir dir;
    const std::filesystem::path target = dir.Path() / "made here";
    CString line;
    // The target has a blank in it, so without the quotes touch would receive two file names and
    // the expected one would not appear.
    ASSERT_TRUE(CString::FromUtf8("touch \"" + target.string() + "\"", line));
    PROCESS_INFORMATION info {};
    ASSERT_TRUE(CreateProcessW(u"/usr/bin/touch", const_cast<LPWSTR>(line.GetString()), nullptr, nullptr, FALSE, 0,
        nullptr, nullptr, nullptr, &info));
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);
    EXPECT_TRUE(AppearsWithin(target, std::chrono::seconds(10)));
}

TEST(ProcessTests, AMissingProgramFails)
{
    PROCESS_INFORMATION info {};
    CTempDir dir;
    CString missing;
    ASSERT_TRUE(CString::FromUtf8((dir.Path() / "none").string(), missing));
    EXPECT_FALSE(CreateProcessFromArguments(missing, { u"none" }, &info));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // An empty program name is a bad parameter, reported differently from a well-formed path that
    // leads nowhere.
    EXPECT_FALSE(CreateProcessFromArguments(u"", {}, &info));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

namespace {

// Changes the current folder for the length of a scope. The old folder is read in the initializer
// list, before the constructor body moves away from it. The destructor also runs when a failed
// ASSERT returns early, so later tests don't start in a deleted folder. The current folder is
// shared by all threads of the process.
class CCurrentFolder {
public:
    explicit CCurrentFolder(const std::filesystem::path& folder)
        : m_old(std::filesystem::current_path())
    {
        std::filesystem::current_path(folder);
    }
    ~CCurrentFolder() { std::filesystem::current_path(m_old); }

private:
    std::filesystem::path m_old;
};

} // namespace

// A program ends: its handle is signalled and its exit code kept; before
// that the code is STILL_ACTIVE. A program a signal ends gives 128 + it.
TEST(ProcessTests, AProgramsEndSignalsItsHandleWithItsExitCode)
{
    PROCESS_INFORMATION info {};
    CString line(u"sleep 60");
    // With no program name given, the first word of the line, sleep, is both the program to look
    // for and its first argument.
    ASSERT_TRUE(CreateProcessW(nullptr, const_cast<LPWSTR>(line.GetString()), nullptr, nullptr, FALSE, 0, nullptr,
        nullptr, nullptr, &info));
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeProcess(info.hProcess, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    // A timeout of zero asks for the state without blocking: a running program gives WAIT_TIMEOUT.
    EXPECT_EQ(WaitForSingleObject(info.hProcess, 0), WAIT_TIMEOUT);
    kill(static_cast<pid_t>(info.dwProcessId), SIGKILL);
    EXPECT_EQ(WaitForSingleObject(info.hProcess, 30000), WAIT_OBJECT_0);
    ASSERT_TRUE(GetExitCodeProcess(info.hProcess, &code));
    // SIGKILL is 9, so the expected code is 137.
    EXPECT_EQ(code, 128U + SIGKILL);
    // The thread handle names the same program.
    EXPECT_EQ(WaitForSingleObject(info.hThread, 0), WAIT_OBJECT_0);
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);

    // A handle of OpenProcess is for queries: no wait, no exit code.
    const HANDLE self = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, GetCurrentProcessId());
    EXPECT_EQ(WaitForSingleObject(self, 0), WAIT_FAILED);
    EXPECT_FALSE(GetExitCodeProcess(self, &code));
    CloseHandle(self);
}

// A bare name is never run from the current folder, where anyone might have
// put a program of that name; from the program's folder and PATH it is.
TEST(ProcessTests, ABareNameIsLookedForBesideTheProgramAndOnPathNeverInTheCurrentFolder)
{
    CTempDir dir;
    const std::filesystem::path planted = dir.Path() / "planted_program";
    WriteWholeFile(planted, "#!/bin/sh\n/usr/bin/touch \"" + (dir.Path() / "ran").string() + "\"\n");
    // The script must be executable, or the refusals below could come from its permissions instead
    // of the lookup rule.
    std::filesystem::permissions(planted, std::filesystem::perms::owner_all);
    {
        // Declared inside a block so the old folder is back before the PATH half starts, and
        // before the temporary folder is removed.
        CCurrentFolder here(dir.Path());
        PROCESS_INFORMATION info {};
        CString bare(u"planted_program");
        EXPECT_FALSE(CreateProcessW(nullptr, const_cast<LPWSTR>(bare.GetString()), nullptr, nullptr, FALSE, 0,
            nullptr, nullptr, nullptr, &info));
        EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
        // The rule holds for each way in: the name in the command line, as the separate program
        // name, in the narrow form, and with an argument vector.
        EXPECT_FALSE(CreateProcessW(u"planted_program", nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr,
            &info));
        EXPECT_FALSE(CreateProcessA(nullptr, const_cast<LPSTR>("planted_program"), nullptr, nullptr, FALSE, 0,
            nullptr, nullptr, nullptr, &info));
        EXPECT_FALSE(CreateProcessFromArguments(u"planted_program", { u"planted_program" }, &info));

        // Named with its folder it runs.
        CString named(u"./planted_program");
        ASSERT_TRUE(CreateProcessW(nullptr, const_cast<LPWSTR>(named.GetString()), nullptr, nullptr, FALSE, 0,
            nullptr, nullptr, nullptr, &info));
        EXPECT_EQ(WaitForSingleObject(info.hProcess, 30000), WAIT_OBJECT_0);
        CloseHandle(info.hProcess);
        CloseHandle(info.hThread);
        EXPECT_TRUE(std::filesystem::exists(dir.Path() / "ran"));
    }
    // Removes the first run's mark, so that finding it again proves the second run.
    std::filesystem::remove(dir.Path() / "ran");

    // The same name on PATH, in an absolute folder, is found there; a
    // relative entry (the current folder again) is passed over.
    const char* oldPath = std::getenv("PATH");
    // Copied because setenv may invalidate the pointer that getenv returned.
    const std::string savedPath = oldPath ? oldPath : "";
    setenv("PATH", (".:" + dir.Path().string()).c_str(), 1);
    PROCESS_INFORMATION info {};
    const BOOL started = CreateProcessFromArguments(u"planted_program", { u"planted_program" }, &info);
    // PATH is restored before the result is asserted, as a failed ASSERT leaves the test at once
    // and would carry the changed PATH into later tests.
    setenv("PATH", savedPath.c_str(), 1);
    ASSERT_TRUE(started);
    EXPECT_EQ(WaitForSingleObject(info.hProcess, 30000), WAIT_OBJECT_0);
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);
    EXPECT_TRUE(std::filesystem::exists(dir.Path() / "ran"));
}

// Arguments with blanks, quotes, backslashes and other scripts reach a
// program started through CreateProcessA exactly, and its GetCommandLineW,
// GetCommandLineA and CommandLineToArgvW give them back; the entry gets the
// tail after its own name and the show state asked for.
TEST(ProcessTests, ArgumentsCrossIntoAProgramUnchanged)
{
    CTempDir dir;
    const std::string report = dir.Narrow("report");
    // Each entry strains a different quoting rule: a blank, an empty argument, an inner quote,
    // backslashes at the end or before a quote, text outside ASCII, a lone tab. The report path
    // comes second, so the program can tell where to write.
    const std::vector<std::string> arguments { "platform_kernel_echo_args", report, "a b", "", "quote\"in", "x\\",
        "back\\\\slash\\\" \\", "日本語 テキスト", "\t", "\\\\server\\share\\" };
    std::vector<std::u16string> wide;
    for (const std::string& argument : arguments) {
        CString text;
        ASSERT_TRUE(CString::FromUtf8(argument, text));
        wide.emplace_back(text.GetString());
    }
    std::string line;
    ASSERT_TRUE(Utf16ToUtf8(JoinArguments(wide), line));
    // The same line is started twice. With STARTF_USESHOWWINDOW the report must show the 0 from
    // the startup data, and without the flag it must show 10.
    for (const bool hidden : { false, true }) {
        STARTUPINFOA startup { sizeof(STARTUPINFOA), hidden ? STARTF_USESHOWWINDOW : 0U, 0 };
        PROCESS_INFORMATION info {};
        ASSERT_TRUE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
            << GetLastError();
        // The report is read only after the program has ended, so it cannot be half written. The
        // second run's report has to match in full as well, with nothing left from the first.
        ASSERT_EQ(WaitForSingleObject(info.hProcess, 30000), WAIT_OBJECT_0);
        DWORD code = 0;
        ASSERT_TRUE(GetExitCodeProcess(info.hProcess, &code));
        EXPECT_EQ(code, 7U);
        CloseHandle(info.hProcess);
        CloseHandle(info.hThread);

        std::string expected;
        for (const std::string& argument : arguments)
            expected += "arg " + argument + "\n";
        // Cutting at the first blank gives the tail because the program's name contains no blank
        // and needs no quotes.
        expected += "tail " + line.substr(line.find(' ') + 1) + "\n";
        expected += "line " + line + "\n";
        expected += "show " + std::string(hidden ? "0" : "10") + "\n";
        expected += "roundtrip 1\n";
        EXPECT_EQ(ReadWholeFile(dir.Path() / "report"), expected);
    }
    // A text that is not UTF-8 is refused, not patched.
    PROCESS_INFORMATION info {};
    // The byte 0xFF cannot occur in UTF-8, so the line has no valid conversion.
    std::string bad = "platform_kernel_echo_args \xff";
    EXPECT_FALSE(CreateProcessA(nullptr, bad.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &info));
    EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
}
