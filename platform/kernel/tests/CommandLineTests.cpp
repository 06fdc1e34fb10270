/*
 * Checks that JoinArguments and CommandLineToArgvW undo each other, and that the process command
 * line uses the same quoting. ToArgv does the splitting side: it copies the returned strings, then
 * frees the block that holds them. The last test works on process-wide state, since
 * SetProcessArguments replaces what GetCommandLineW and GetCommandLineA return.
 */
#include "platform/kernel/CommandLine.h"
#include "platform/kernel/Modules.h"
#include "platform/kernel/Processes.h"
#include "platform/kernel/SystemMessages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::u16string> ToArgv(LPCWSTR line)
{
    int count = -1;
    LPWSTR* split = CommandLineToArgvW(line, &count);
    std::vector<std::u16string> out;
    for (int i = 0; split != nullptr && i < count; ++i)
        out.emplace_back(split[i]);
    // A successful split ends with a null entry at split[count], like a C argv; the condition
    // keeps a failed, null result from being indexed.
    EXPECT_EQ(split == nullptr ? nullptr : split[count], nullptr);
    LocalFree(split);
    return out;
}

} // namespace

// Every vector comes back from its quoted line exactly.
TEST(CommandLineTests, QuotedArgumentsSplitBackExactly)
{
    const std::vector<std::vector<std::u16string>> vectors {
        { u"prog" },
        { u"C:\\Program Files\\x.exe", u"-S", u"4" },
        { u"p", u"" , u"" },
        { u"p", u"say \"hi\"", u"tab\there" },
        { u"p", u"end\\", u"two\\\\", u"\\\"", u"\\\\\" \\" },
        { u"p", u"日本語 テキスト", u"naïve" },
    };
    for (const auto& arguments : vectors) {
        const std::u16string line = JoinArguments(arguments);
        EXPECT_EQ(ToArgv(line.c_str()), arguments);
    }
    EXPECT_EQ(QuoteArgument(u"plain\\path"), u"plain\\path");
    // Without the doubling, the final backslash would escape the closing quote. In plain\path
    // above, no quote follows the backslash and there is no space, so nothing changes.
    EXPECT_EQ(QuoteArgument(u"a b\\"), u"\"a b\\\\\"");
    EXPECT_EQ(QuoteArgument(u"q\""), u"\"q\\\"\"");

    // An empty line is the program's own path.
    char16_t self[4096] {};
    const DWORD n = GetModuleFileNameW(nullptr, self, 4096);
    EXPECT_EQ(ToArgv(u""), std::vector<std::u16string> { std::u16string(self, n) });
    int count = 0;
    EXPECT_EQ(CommandLineToArgvW(u"a", nullptr), nullptr);
    LPWSTR* one = CommandLineToArgvW(u"a", &count);
    EXPECT_NE(one, nullptr);
    EXPECT_EQ(count, 1);
    LocalFree(one);
}

TEST(CommandLineTests, TheProcessCommandLineIsItsArgumentsQuoted)
{
    char program[] = "/opt/my tools/prog";
    char first[] = "a\"b";
    char second[] = "日本";
    char* argv[] = { program, first, second, nullptr };
    ASSERT_TRUE(SetProcessArguments(3, argv));
    EXPECT_EQ(std::u16string(GetCommandLineW()), u"\"/opt/my tools/prog\" \"a\\\"b\" 日本");
    EXPECT_EQ(std::string(GetCommandLineA()), "\"/opt/my tools/prog\" \"a\\\"b\" 日本");
    // Only the pointer is kept, not a copy, so the last check reads the first text's own memory
    // after the second call.
    const LPWSTR kept = GetCommandLineW();
    char other[] = "x";
    char* again[] = { program, other, nullptr };
    ASSERT_TRUE(SetProcessArguments(2, again));
    EXPECT_EQ(std::u16string(GetCommandLineW()), u"\"/opt/my tools/prog\" x");
    // A text handed out earlier stays readable.
    EXPECT_EQ(std::u16string(kept), u"\"/opt/my tools/prog\" \"a\\\"b\" 日本");
}
