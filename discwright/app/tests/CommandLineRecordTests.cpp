/*
 * Checks three helpers against exact expected results: the packed command-line record, the count
 * of GDI+ starts, and the product name for an edition number. The record tests set the process
 * arguments through Pack, then compare its bytes with those Record builds by hand. Arguments and
 * GDI+ count are process-wide, so they outlast a call.
 */
#include "discwright/app/CDiscwrightApp.h"

#include "platform/gdi/GdiplusStartup.h"
#include "platform/kernel/Processes.h"
#include "skinlib/KavelEdition.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<BYTE> Pack(std::vector<std::string> arguments)
{
    // Inserted before the pointers are taken, as inserting can move the strings.
    arguments.insert(arguments.begin(), "discwright");
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    EXPECT_TRUE(SetProcessArguments(static_cast<int>(argv.size()), argv.data()));
    // Filled with junk so that a field PackCommandLine leaves unset shows up.
    COPYDATASTRUCT data { 7, 7, &data };
    PackCommandLine(data);
    EXPECT_EQ(data.dwData, COPYDATA_COMMAND_LINE);
    const auto* bytes = static_cast<const BYTE*>(data.lpData);
    std::vector<BYTE> record(bytes, bytes + data.cbData);
    if (arguments.size() == 1) {
        EXPECT_EQ(data.lpData, nullptr);
    }
    // The packed block comes from malloc and is the caller's to free.
    std::free(data.lpData);
    return record;
}

// Layout: a 4-byte count, each argument as low-byte-first UTF-16 with a zero unit, then one more
// zero unit.
std::vector<BYTE> Record(const std::vector<std::u16string>& arguments)
{
    std::vector<BYTE> bytes(4);
    const auto count = static_cast<DWORD>(arguments.size());
    std::memcpy(bytes.data(), &count, 4);
    for (const std::u16string& argument : arguments) {
        for (const char16_t c : argument) {
            bytes.push_back(static_cast<BYTE>(c & 0xFF));
            bytes.push_back(static_cast<BYTE>(c >> 8));
        }
        bytes.insert(bytes.end(), { 0, 0 });
    }
    bytes.insert(bytes.end(), { 0, 0 });
    return bytes;
}

TEST(CommandLineRecordTest, IsTheArgumentsBackToBackWithTheirTerminators)
{
    // No arguments give no record at all, where Record({}) would give 6 bytes.
    EXPECT_TRUE(Pack({}).empty());
    const std::vector<BYTE> two = Pack({ "-Continue", "C:\\a b.qmp" });
    // 4 for the count, 20 and 22 for the terminated texts, 2 for the closing zero.
    EXPECT_EQ(two.size(), 48u);
    EXPECT_EQ(two, Record({ u"-Continue", u"C:\\a b.qmp" }));
    // Blanks and empty arguments are kept as they are, nothing trimmed.
    EXPECT_EQ(Pack({ "", " ", " a " }), Record({ u"", u" ", u" a " }));
    // Non-ASCII text as UTF-16, a character beyond the BMP as its pair.
    EXPECT_EQ(Pack({ "映像.qmp", "\xF0\x9F\x8E\xAC" }), Record({ u"映像.qmp", u"\U0001F3AC" }));
}

TEST(CommandLineRecordTest, AnArgumentThatIsNotUtf8LeavesTheArgumentsAsTheyWere)
{
    Pack({ "kept" });
    char program[] = "discwright";
    // 0xC3 opens a two-byte sequence that never ends.
    char bad[] = "bad\xC3";
    char* argv[] = { program, bad };
    EXPECT_FALSE(SetProcessArguments(2, argv));
    ASSERT_EQ(__argc, 2);
    EXPECT_EQ(std::u16string(__wargv[1]), u"kept");
    EXPECT_EQ(__wargv[2], nullptr);
}

TEST(GdiplusStartTest, EachStartIsTakenBackByOneShutdown)
{
    // Counts are compared with this, as the process may already hold starts.
    const int before = Gdiplus::GdiplusStartupCount();
    Gdiplus::GdiplusStartupInput input;
    ULONG_PTR a = 0;
    ULONG_PTR b = 0;
    ASSERT_EQ(Gdiplus::GdiplusStartup(&a, &input, nullptr), Gdiplus::Ok);
    ASSERT_EQ(Gdiplus::GdiplusStartup(&b, &input, nullptr), Gdiplus::Ok);
    EXPECT_NE(a, b);
    EXPECT_EQ(Gdiplus::GdiplusStartupCount(), before + 2);
    Gdiplus::GdiplusShutdown(a);
    // A token already shut down must not take away b's start.
    Gdiplus::GdiplusShutdown(a);
    EXPECT_EQ(Gdiplus::GdiplusStartupCount(), before + 1);
    Gdiplus::GdiplusShutdown(b);
    EXPECT_EQ(Gdiplus::GdiplusStartupCount(), before);

    input.GdiplusVersion = 2;
    EXPECT_EQ(Gdiplus::GdiplusStartup(&a, &input, nullptr), Gdiplus::UnsupportedGdiplusVersion);
    // The version is still 2 here, so the null token is reported first.
    EXPECT_EQ(Gdiplus::GdiplusStartup(nullptr, &input, nullptr), Gdiplus::InvalidParameter);
}

TEST(HostProductNameTest, NamesTheEditorOfEachEdition)
{
    // Indexed by edition: 1 to 3 share a name, while 0 and 5 lie outside the named ones.
    const std::u16string names[] = { u"Unknown", u"Kavel", u"Kavel", u"Kavel", u"Brellin", u"Unknown" };
    for (int edition = 0; edition < 6; ++edition)
        EXPECT_EQ(std::u16string(HostProductName(edition)), names[edition]) << edition;
}

} // namespace
