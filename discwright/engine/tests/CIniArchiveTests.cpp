/*
 * Checks CIniArchive, which reads and writes keys of a current section in an INI file, and
 * SaveIniFile, which produces a whole file by running a callback on such an archive. A test
 * selects a section first, since the reads and writes that follow apply to it, and then reads the
 * values back or compares the raw bytes on disk. The save tests also follow the temporary file
 * with the suffix .$$$ and the backup with the suffix .bak through successful and failed saves.
 */
#include "discwright/engine/CIniArchive.h"

#include "platform/kernel/Profile.h"
#include "platform/testing/SmallVolume.h"
#include "platform/testing/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>

#include <sys/stat.h>
#include <filesystem>

namespace {

struct IniArchiveTest : ::testing::Test {
    CTempDir dir;
    // Only builds the path; the file does not exist until a test or the archive writes it.
    CString Path(const char* name = "project.dwj") const { return CString(dir.Wide(name)); }
};

} // namespace

TEST_F(IniArchiveTest, SectionsNestAndRestore)
{
    CIniArchive ar(Path());
    EXPECT_EQ(ar.SetSection(u"DVD"), u"");
    EXPECT_EQ(ar.SetSection(u"DVD_MOVIE0"), u"DVD");
    EXPECT_TRUE(ar.WriteString(u"File", u"a.mpg"));
    // SetSection returns the section that was current before, so nested code can keep that name
    // and put it back when done.
    const CString outer = ar.SetSection(u"DVD_MOVIE0_MARK0");
    EXPECT_TRUE(ar.WriteUInt(u"Frame", static_cast<DWORD>(-2)));
    ar.SetSection(outer);
    EXPECT_EQ(ar.GetSection(), u"DVD_MOVIE0");
    // Keys are found whatever their case, and the lower-case section name below shows the same for
    // sections.
    EXPECT_EQ(ar.GetString(u"FILE"), u"a.mpg");
    ar.SetSection(u"dvd_movie0_mark0");
    EXPECT_EQ(ar.GetString(u"Frame"), u"4294967294"); // written as its unsigned form
    // 4294967294 is 2 to the power 32 minus 2, so reading it as a signed 32-bit number gives back
    // the -2 that was written.
    EXPECT_EQ(ar.GetInt(u"Frame", 7), -2);
    EXPECT_EQ(ar.GetInt(u"Missing", 7), 7);
    EXPECT_EQ(ar.GetString(u"Missing", u"dflt"), u"dflt");
    EXPECT_EQ(ar.GetMajorVersion(), 0);
    ar.SetVersion(2, 1);
    EXPECT_EQ(ar.GetMinorVersion(), 1);
}

TEST_F(IniArchiveTest, LongValuesComeBackWhole)
{
    CIniArchive ar(Path());
    ar.SetSection(u"S");
    // The lengths lie on and around 512 and 1024, where a value with its terminator just fits a
    // buffer of that size or just fails to.
    for (int length : { 510, 511, 512, 1000, 1023, 1024, 3000 }) {
        const CString value(u'x', length);
        ASSERT_TRUE(ar.WriteString(u"Long", value));
        EXPECT_EQ(ar.GetString(u"Long").GetLength(), length);
    }
    // A crafted 1.6-million-character value is read in a few steps, not
    // thousands of 512-character ones.
    std::string huge = "[S]\r\nHuge=" + std::string(1600000, 'y') + "z\r\n";
    WriteWholeFile(dir.Path() / "huge.dwj", huge);
    CIniArchive big(Path("huge.dwj"));
    big.SetSection(u"S");
    const auto start = std::chrono::steady_clock::now();
    const CString value = big.GetString(u"Huge");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    ASSERT_EQ(value.GetLength(), 1600001);
    // The only z is the last character, so a value cut short or filled up with other text would
    // show here.
    EXPECT_EQ(value[1600000], u'z');
}

TEST_F(IniArchiveTest, ReadsHexAndPts)
{
    CIniArchive ar(Path());
    ar.SetSection(u"S");
    // The prefix is optional and digits are read up to the first character that is not one, so
    // "12g4" gives 0x12. A value without usable digits gives 0 and not the default.
    struct Case {
        const char16_t* value;
        DWORD expected;
    } hex[] = {
        { u"0xFF00", 0xFF00 },
        { u"ff00", 0xFF00 },
        { u"0X1a", 0x1A },
        { u"0x", 0 },
        { u"g12", 0 },
        { u"12g4", 0x12 },
        { u"123456789", 0x23456789 }, // only the last eight digits stay
    };
    for (const auto& c : hex) {
        ar.WriteString(u"Color", c.value);
        EXPECT_EQ(ar.GetHex(u"Color", 0xDEAD), c.expected) << CString(c.value).GetLength();
    }
    // An empty value counts as missing and gives the default, unlike "0x" or "g12" above.
    ar.WriteString(u"Color", u"");
    EXPECT_EQ(ar.GetHex(u"Color", 0xDEAD), 0xDEADu);
    EXPECT_EQ(ar.GetHex(u"Missing", 0xBEEF), 0xBEEFu);

    // No PTS key has been written yet, so this is the result for a missing key.
    EXPECT_EQ(ar.GetPTS(), 0);
    // Leading spaces and a sign are accepted and reading stops at the first other character:
    // "+12x3" gives 12. 8589934592 is 2 to the power 33 and needs the 64-bit type. A number too
    // large for that type is held at its limit and does not wrap round.
    struct PtsCase {
        const char16_t* value;
        LONGLONG expected;
    } pts[] = {
        { u"8589934592", 8589934592LL },
        { u"  -90000", -90000 },
        { u"+12x3", 12 },
        { u"", 0 },
        { u"x", 0 },
        { u"-9223372036854775808", LLONG_MIN },
        { u"99999999999999999999", LLONG_MAX },
    };
    for (const auto& c : pts) {
        ar.WriteString(u"PTS", c.value);
        EXPECT_EQ(ar.GetPTS(), c.expected);
    }
}

TEST_F(IniArchiveTest, WritesTextColorInLowerCaseHex)
{
    CIniArchive ar(Path());
    ar.SetSection(u"Font");
    ASSERT_TRUE(ar.WriteTextColor(0x00A0B0C0));
    // Leading zeros are dropped, so 0x00A0B0C0 is stored with six digits and 0 with one.
    EXPECT_EQ(ar.GetString(u"TEXTCOLOR"), u"0xa0b0c0");
    ASSERT_TRUE(ar.WriteTextColor(0));
    EXPECT_EQ(ar.GetString(u"TEXTCOLOR"), u"0x0");
}

TEST_F(IniArchiveTest, LabelTextRoundTrips)
{
    CIniArchive ar(Path());
    ar.SetSection(u"Button");
    // Each kind of line break, also LF followed by CR, is stored as one backslash and n and comes
    // back as CR LF, so readBack can differ from text. Backslashes are doubled on writing;
    // otherwise a typed backslash and n would come back as a line break.
    struct Case {
        const char16_t* text;
        const char16_t* stored;
        const char16_t* readBack;
    } cases[] = {
        { u"one\r\ntwo", u"one\\ntwo", u"one\r\ntwo" },
        { u"a\\nb", u"a\\\\nb", u"a\\nb" }, // a backslash and n stay text
        { u"C:\\Video\\", u"C:\\\\Video\\\\", u"C:\\Video\\" },
        { u"lf\nand\rcr\n\rmix", u"lf\\nand\\ncr\\nmix", u"lf\r\nand\r\ncr\r\nmix" },
        { u"", u"", u"" },
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(ar.WriteLabelText(c.text));
        EXPECT_EQ(ar.GetString(u"LABELTEXT"), c.stored);
        EXPECT_EQ(ar.GetEscapedString(u"LABELTEXT"), c.readBack);
    }
    // Each write replaced the value before it, so one key is left, and the empty text of the last
    // case keeps the key with nothing after the equals sign.
    const std::string bytes = ReadWholeFile(dir.Path() / "project.dwj");
    EXPECT_EQ(bytes, "[Button]\r\nLABELTEXT=\r\n");
}

TEST_F(IniArchiveTest, EscapedStringsFromStyleFiles)
{
    WriteWholeFile(dir.Path() / "a.style",
        "[T]\r\n"
        "A=a\\\\n\r\n"       // a, backslash, backslash, n
        "B=end\\\r\n"        // ends in a single backslash
        "C=x\\Ny\\qz\r\n");  // capital N breaks; \q stays
    CIniArchive ar(Path("a.style"));
    ar.SetSection(u"T");
    // The two backslashes are taken as a pair first, which leaves the n as a plain letter and not
    // as a line break.
    EXPECT_EQ(ar.GetEscapedString(u"A"), u"a\\n");
    EXPECT_EQ(ar.GetEscapedString(u"B"), u"end\\");
    EXPECT_EQ(ar.GetEscapedString(u"C"), u"x\r\ny\\qz");
    EXPECT_EQ(ar.GetEscapedString(u"Missing"), u"");
}

TEST_F(IniArchiveTest, FailedWriteLeavesTheFileInTheWayIntact)
{
    // An ordinary file takes the place of the folder in the path, so project.dwj can neither be
    // created nor opened.
    WriteWholeFile(dir.Path() / "regular", "payload");
    CIniArchive ar(Path("regular/project.dwj"));
    ar.SetSection(u"S");
    EXPECT_FALSE(ar.WriteString(u"K", u"v"));
    EXPECT_FALSE(ar.WriteUInt(u"K", 1));
    EXPECT_EQ(ar.GetString(u"K", u"none"), u"none");
    EXPECT_EQ(ReadWholeFile(dir.Path() / "regular"), "payload");
}

namespace {

// The results of the writes are dropped and nothing is returned, so SaveIniFile has to learn of a
// failed write from the archive itself.
void WriteTwoKeys(CIniArchive& ar, const CString& value)
{
    ar.SetSection(u"PROJECT");
    ar.WriteUInt(u"MAJORVERSION", 3);
    ar.WriteString(u"NAME", value);
}

} // namespace

TEST_F(IniArchiveTest, SavesAWholeFileKeepingTheOldOneAsBackup)
{
    const CString project = Path();
    ASSERT_TRUE(SaveIniFile(project, [](CIniArchive& ar) { WriteTwoKeys(ar, u"first"); }));
    const std::string first = "[PROJECT]\r\nMAJORVERSION=3\r\nNAME=first\r\n";
    EXPECT_EQ(ReadWholeFile(dir.Path() / "project.dwj"), first);
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "project.dwj.bak")); // nothing was there before

    // A leftover temporary file and backup, read-only, are replaced.
    WriteWholeFile(dir.Path() / "project.dwj.$$$", "stale");
    WriteWholeFile(dir.Path() / "project.dwj.bak", "stale");
    chmod((dir.Path() / "project.dwj.$$$").c_str(), 0444);
    chmod((dir.Path() / "project.dwj.bak").c_str(), 0444);
    ASSERT_TRUE(SaveIniFile(project, [](CIniArchive& ar) { WriteTwoKeys(ar, u"second"); }));
    EXPECT_EQ(ReadWholeFile(dir.Path() / "project.dwj"), "[PROJECT]\r\nMAJORVERSION=3\r\nNAME=second\r\n");
    // The backup is the project as it was just before this save, not the stale backup that lay
    // there.
    EXPECT_EQ(ReadWholeFile(dir.Path() / "project.dwj.bak"), first);
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "project.dwj.$$$"));

    // A key that cannot be written fails the save; the project stays.
    const std::string second = ReadWholeFile(dir.Path() / "project.dwj");
    // A value with a line break does not fit on one INI line. The number is written before it, so
    // the save fails halfway and must still leave the old project whole.
    EXPECT_FALSE(SaveIniFile(project, [](CIniArchive& ar) { WriteTwoKeys(ar, u"two\r\nlines"); }));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(ReadWholeFile(dir.Path() / "project.dwj"), second);
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "project.dwj.$$$"));

    // A folder already has the target's name, so the finished file cannot take its place.
    std::filesystem::create_directory(dir.Path() / "folder.dwj");
    EXPECT_FALSE(SaveIniFile(Path("folder.dwj"), [](CIniArchive& ar) { WriteTwoKeys(ar, u"x"); }));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST_F(IniArchiveTest, ASaveOnAFullDiskFailsAndKeepsTheProject)
{
    CSmallVolume volume(64);
    if (!volume.IsMounted())
        GTEST_SKIP() << "cannot mount a small file system here";
    const CString project(volume.Wide("project.dwj"));
    // Saves once while there is room, so that the failing save has an earlier project to preserve.
    ASSERT_TRUE(SaveIniFile(project, [](CIniArchive& ar) { WriteTwoKeys(ar, u"kept"); }));
    const std::string before = ReadWholeFile(volume.Path() / "project.dwj");
    ASSERT_TRUE(volume.Fill());
    const CString big(u'x', 8000);
    // Clears the error code first, so that ERROR_DISK_FULL below can only come from this save.
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(SaveIniFile(project, [&](CIniArchive& ar) { WriteTwoKeys(ar, big); }));
    EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
    EXPECT_EQ(ReadWholeFile(volume.Path() / "project.dwj"), before);
    EXPECT_FALSE(std::filesystem::exists(volume.Path() / "project.dwj.$$$"));
    CIniArchive ar(project);
    ar.SetSection(u"PROJECT");
    EXPECT_EQ(ar.GetString(u"NAME"), u"kept");

    volume.Unfill();
    EXPECT_TRUE(SaveIniFile(project, [&](CIniArchive& ar) { WriteTwoKeys(ar, big); }));
    // This archive was opened before the save, so it must read the new file and not values it saw
    // earlier.
    EXPECT_EQ(ar.GetString(u"NAME"), big);
    // The failed save in between left no trace: the backup is still the last project that was
    // saved in full.
    EXPECT_EQ(ReadWholeFile(volume.Path() / "project.dwj.bak"), before);
}
