// The status lines of failed tasks over every code of the program's range
// and the codes around it, in both languages of the string table.
#include "serverlink/app/CServerlinkApp.h"
#include "serverlink/app/TaskErrorText.h"

#include "platform/kernel/Modules.h"
#include "platform/testing/IsolatedRuntime.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// Each test gets the program's string table registered, and TearDown hands the thread its language
// setting back, because both tests of the text switch it while they run.
class TaskErrorTextTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(RegisterServerlinkResources()); }
    void TearDown() override { SetThreadUILanguage(m_language); }

    CIsolatedRuntime m_runtime;
    // The initialiser does two jobs: it puts the thread on 0x0409 (US English) before SetUp runs,
    // and keeps the call's return value for TearDown.
    LANGID m_language { SetThreadUILanguage(0x0409) };
};

// The message of every code, as the list shows it.
std::map<DWORD, UINT> ExpectedMessages()
{
    // The order of the assignments matters. The whole range is first filled with 120, then single
    // codes are overwritten, so 0x8004F025 starts as 120 and ends as 130, while a code not named
    // again, such as 0x8004F020, keeps 120. Filling the range last would wipe out the exceptions.
    std::map<DWORD, UINT> table;
    for (DWORD code = 0x8004F002; code <= 0x8004F025; ++code)
        table[code] = 120;
    for (const DWORD code : { 0x8004F00Fu, 0x8004F015u, 0x8004F016u, 0x8004F017u, 0x8004F022u })
        table[code] = 119;
    table[0x8004F01C] = 122;
    table[0x8004F01D] = 123;
    table[0x8004F01E] = 130;
    table[0x8004F01F] = 148;
    table[0x8004F021] = 153;
    table[0x8004F023] = 171;
    table[0x8004F025] = 130; // the data connection to the server
    // These two are the Win32 errors 2 (file not found) and 3 (path not found) wrapped as
    // HRESULTs. Their neighbours 4 and 5 are among the codes below that give 121.
    table[0x80070002] = 149;
    table[0x80070003] = 149;
    // Outside the table: just below and above it, a success, access denied.
    for (const DWORD code : { 0x8004F000u, 0x8004F001u, 0x8004F026u, 0x8004EFFFu, 0u, 0x80070005u, 0x0004F001u,
             0x80070004u, 0xFFFFFFFFu })
        table[code] = 121;
    return table;
}

TEST_F(TaskErrorTextTest, EveryCodeGivesItsMessage)
{
    // The table is keyed by DWORD because the failure codes have the top bit set. The cast turns
    // each into the signed HRESULT the function takes without changing its bits.
    for (const auto& [code, id] : ExpectedMessages())
        EXPECT_EQ(TaskErrorStringId(static_cast<HRESULT>(code)), id) << std::hex << code;
}

TEST_F(TaskErrorTextTest, LinesInEnglishAndJapanese)
{
    struct CCase {
        LANGID language;
        DWORD code;
        const char16_t* line;
    };
    // A full line is the prefix, " - ", the message and the code in brackets as eight lowercase
    // hex digits with leading zeros, so code 0 ends in (0x00000000).
    const CCase cases[] = {
        { 0x0409, 0x8004F01D, u"Done(Incomplete) - Not enough free space(0x8004f01d)" },
        { 0x0409, 0x8004F01E,
            u"Done(Incomplete) - Cannot connect to server.  Please check the connection settings.(0x8004f01e)" },
        { 0x0409, 0x80070002, u"Done(Incomplete) - Cannot open the file because of no permission or no file.(0x80070002)" },
        { 0x0409, 0x8004F002, u"Done(Incomplete) - The clip might be corrupted.(0x8004f002)" },
        { 0x0409, 0x8004F00F, u"Done(Incomplete) - Unsupported stream is contained.(0x8004f00f)" },
        { 0x0409, 0x8004F01C, u"Done(Incomplete) - Occurred a problem during writing to disk(0x8004f01c)" },
        { 0x0409, 0x8004F01F,
            u"Done(Incomplete) - Cannot overwrite to output file.  Please close some application which are handling "
            u"the file.(0x8004f01f)" },
        { 0x0409, 0x8004F021,
            u"Done(Incomplete) - Some necessary modules are missing, please check your environment or re-install the "
            u"application.(0x8004f021)" },
        { 0x0409, 0, u"Done(Incomplete) - Unexpected error(0x00000000)" },
        // 171 has no English text: the message part is empty.
        { 0x0409, 0x8004F023, u"Done(Incomplete) - (0x8004f023)" },
        { 0x0411, 0x8004F01D,
            u"\u5B8C\u4E86(\u5931\u6557) - \u30C7\u30A3\u30B9\u30AF\u306E\u7A7A\u304D\u9818\u57DF\u304C\u5341\u5206"
            u"\u306B\u3042\u308A\u307E\u305B\u3093\u3002(0x8004f01d)" },
        { 0x0411, 0x80070005, u"\u5B8C\u4E86(\u5931\u6557) - \u4E0D\u660E\u306A\u30A8\u30E9\u30FC\u3067\u3059\u3002(0x80070005)" },
        { 0x0411, 0x8004F023,
            u"\u5B8C\u4E86(\u5931\u6557) - \u30B5\u30FC\u30D0\u30FC\u306B\u3088\u308A\u63A5\u7D9A\u304C\u5207\u65AD"
            u"\u3055\u308C\u307E\u3057\u305F\u3002\u30BF\u30A4\u30E0\u30A2\u30A6\u30C8\u3057\u305F\u53EF\u80FD\u6027"
            u"\u304C\u3042\u308A\u307E\u3059\u3002(0x8004f023)" },
        { 0x0411, 0x8004F021,
            u"\u5B8C\u4E86(\u5931\u6557) - \u5FC5\u8981\u306A\u30E2\u30B8\u30E5\u30FC\u30EB\u304C\u3001\u6B63\u5E38"
            u"\u306B\u30BB\u30C3\u30C8\u30A2\u30C3\u30D7\u3055\u308C\u3066\u3044\u307E\u305B\u3093\u3002\n\u518D\u30A4"
            u"\u30F3\u30B9\u30C8\u30FC\u30EB\u3092\u884C\u3046\u3053\u3068\u3067\u6539\u5584\u3055\u308C\u308B\u53EF"
            u"\u80FD\u6027\u304C\u3042\u308A\u307E\u3059\u3002(0x8004f021)" },
        { 0x0409, 0x8004F000, u"Done(Incomplete) - Unexpected error(0x8004f000)" },
    };
    for (const CCase& c : cases) {
        // The language has to be switched before the line is formatted, since the same code gives
        // a different text in each: 0x8004F023 has an empty message under 0x0409 and a full
        // sentence under 0x0411.
        SetThreadUILanguage(c.language);
        EXPECT_EQ(FormatTaskErrorText(static_cast<HRESULT>(c.code)), CString(c.line)) << std::hex << c.code;
    }
}

// Every code of the table has a text in both languages, but for 171,
// which has none in English.
TEST_F(TaskErrorTextTest, EveryMessageHasItsTextInBothLanguages)
{
    for (const LANGID language : { LANGID { 0x0409 }, LANGID { 0x0411 } }) {
        SetThreadUILanguage(language);
        for (const auto& [code, id] : ExpectedMessages()) {
            const CString line = FormatTaskErrorText(static_cast<HRESULT>(code));
            const bool empty = language == 0x0409 && id == 171;
            // An empty message leaves nothing between the separator and the code, as in
            // "Done(Incomplete) - (0x8004f023)", so " - (" is found just then. The bracket inside
            // the prefix does not match, as no " - " stands before it. Comparing with `empty`
            // checks both directions: a lost text fails, and so does an English text turning up
            // for 171.
            EXPECT_EQ(line.Find(u" - (") >= 0, empty) << std::hex << code << " " << language;
        }
    }
}

} // namespace
