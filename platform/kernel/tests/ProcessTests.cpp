#include "platform/kernel/Handles.h"
#include "platform/kernel/Modules.h"
#include "platform/kernel/Threads.h"
#include "platform/kernel/Processes.h"
#include "platform/testing/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace {

std::vector<std::u16string> Split(const char16_t* line)
{
    std::vector<std::u16string> out;
    for (const CString& argument : SplitArgumentLine(line))
        out.emplace_back(argument.GetString());
    return out;
}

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
    if (child == 0)
        _exit(0);
    const HANDLE gone = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(child));
    waitpid(child, nullptr, 0);
    if (gone != nullptr) {
        size = 4096;
        EXPECT_FALSE(QueryFullProcessImageNameW(gone, 0, path, &size));
        CloseHandle(gone);
    }
    EXPECT_EQ(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(child)), nullptr);
}

} // namespace

TEST(ProcessTests, SplitsArgumentLines)
{
    struct Case {
        const char16_t* line;
        std::vector<std::u16string> arguments;
    };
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
    const std::string name = "a b;touch hacked $(id) `id` \"q\"";
    const std::filesystem::path target = dir.Path() / name;
    CString file;
    ASSERT_TRUE(CString::FromUtf8(target.string(), file));

    PROCESS_INFORMATION info {};
    ASSERT_TRUE(CreateProcessFromArguments(u"/usr/bin/touch", { u"touch", file }, &info));
    EXPECT_NE(info.dwProcessId, 0U);
    EXPECT_EQ(GetProcessId(info.hProcess), info.dwProcessId);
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
    EXPECT_FALSE(CreateProcessFromArguments(u"", {}, &info));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}
