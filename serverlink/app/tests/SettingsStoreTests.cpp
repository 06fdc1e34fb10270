// The settings record against the registry store: what an empty, a damaged
// and a filled application key give, what a save writes, and the repair of
// the destinations.
#include "serverlink/app/SettingsStore.h"

#include "serverlink/app/CServerlinkApp.h"
#include "serverlink/app/tests/ConnDocTestSupport.h"
#include "serverlink/engine/AppFolders.h"

#include "platform/base/CString.h"
#include "platform/testing/TempDir.h"
#include "platform/ui/CWinApp.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Turns a UTF-16 value name into bytes that a failure message can stream readably after `<<`.
std::string Utf8(LPCWSTR text)
{
    std::string out;
    CString(text).ToUtf8(out);
    return out;
}

// Gives each test its own directory, with the registry file and the home folder inside it, so
// nothing a test stores reaches the next one. The tests write raw values through m_key, run the
// store's functions on m_settings, and compare the record or the stored bytes with what they
// expect.
class SettingsStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The environment comes first: the key opened below and the default folder asked for at
        // the end of SetUp must both belong to this test's directory.
        setenv("SUITE_USER_REGISTRY", m_dir.Narrow("user.db").c_str(), 1);
        // The default output folder is made in the test's own home.
        setenv("HOME", m_dir.Narrow("home").c_str(), 1);
        setenv("XDG_VIDEOS_DIR", m_dir.Narrow("home/Videos").c_str(), 1);
        fs::create_directories(m_dir.Path() / "home");
        m_app.SetRegistryKey(u"Orvane");
        m_key = m_app.GetAppRegistryKey();
        ASSERT_NE(m_key, nullptr);
        // Asked for under the same HOME and XDG_VIDEOS_DIR that the tests run with, so it is the
        // very text a rejected destination is replaced by.
        m_default = std::u16string(GetDefaultOutputFolder().GetString());
    }
    // Runs before the members are destroyed, so the key is closed while the directory holding its
    // file still exists.
    void TearDown() override { RegCloseKey(m_key); }

    void SetDword(LPCWSTR name, DWORD value) { Set(name, REG_DWORD, &value, 4); }
    void SetText(LPCWSTR name, const std::u16string& text, DWORD type = REG_SZ)
    {
        // The size is in bytes: two for each UTF-16 unit and two for the terminator that c_str()
        // guarantees, so "5000" is stored as 10 bytes.
        Set(name, type, text.c_str(), static_cast<DWORD>(2 * text.size() + 2));
    }
    // Stores any bytes under any type, which is how the tests make damaged values. A failed
    // assertion here leaves only this helper; the calling test goes on.
    void Set(LPCWSTR name, DWORD type, const void* data, DWORD bytes)
    {
        ASSERT_EQ(RegSetValueExW(m_key, name, 0, type, static_cast<const BYTE*>(data), bytes), ERROR_SUCCESS);
    }
    // The value as stored: its type and bytes; type REG_NONE when missing.
    std::pair<DWORD, std::vector<BYTE>> Stored(LPCWSTR name) { return ::Stored(m_key, name); }
    // Returns a copy of the record after a fresh read of the key. A value that is missing or
    // refused gets its default again, not what an earlier Load left in m_settings; the table of
    // texts below relies on this. EXPECT is used because ASSERT cannot leave a function that
    // returns a value.
    AppSettings Load()
    {
        EXPECT_TRUE(LoadSettings(m_settings, m_key));
        return m_settings.Copy();
    }

    CTempDir m_dir;
    CWinApp m_app { u"Serverlink" };
    HKEY m_key { nullptr };
    CSharedSettings m_settings;
    std::u16string m_default;
};

TEST_F(SettingsStoreTest, TheApplicationKeyIsMadeWhereTheCompanyAndTitleSayAndOpensAgain)
{
    HKEY opened = nullptr;
    // The path is spelled out instead of asked from m_app, so the test pins where the key lies:
    // Software, then the company, then the title given to CWinApp.
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Orvane\\Serverlink", 0, KEY_READ, &opened), ERROR_SUCCESS);
    RegCloseKey(opened);
    // A second call while m_key is still open yields a handle that has to be closed separately
    // from it.
    const HKEY again = m_app.GetAppRegistryKey();
    ASSERT_NE(again, nullptr);
    RegCloseKey(again);
    // Without a company name there is no application key, and the caller gets null.
    m_app.SetRegistryKey(u"");
    EXPECT_EQ(m_app.GetAppRegistryKey(), nullptr);
}

TEST_F(SettingsStoreTest, AnEmptyKeyGivesTheDefaults)
{
    const AppSettings s = Load();
    EXPECT_EQ(s.AddToBin, 1);
    EXPECT_EQ(s.Clip, 1);
    EXPECT_EQ(s.UsePrjDir, 0);
    EXPECT_EQ(s.SameDir, 1);
    EXPECT_EQ(s.RegistClipAsTaskStarts, 1u);
    EXPECT_EQ(s.AutoRunWhenTaskChanges, 1u);
    EXPECT_EQ(s.ThmnlCacheLimit, 128u);
    EXPECT_EQ(s.ThmnlWidth, 108u);
    EXPECT_EQ(s.ThmnlHeight, 60u);
    EXPECT_EQ(s.ThmnlWidthSmall, 54u);
    EXPECT_EQ(s.ThmnlHeightSmall, 30u);
    EXPECT_EQ(s.MXF, 1u);
    EXPECT_EQ(s.ShowAllDrives, 0u);
    EXPECT_EQ(s.Timeout, 2000u);
    EXPECT_EQ(s.PingTimeout, 1500u);
    EXPECT_EQ(SettingText(s.FindExt), u".GXF");
    EXPECT_EQ(SettingText(s.Prefix), u"");
    // Keeps the two comparisons below from passing merely because both sides are empty.
    EXPECT_FALSE(m_default.empty());
    EXPECT_EQ(SettingText(s.DestDirForDL), m_default);
    EXPECT_EQ(SettingText(s.DestDirForTC), m_default);
    // What the record holds beyond the key starts at zero.
    EXPECT_EQ(s.CommandStates.CanClose, 0u);
    EXPECT_EQ(s.Search.MetadataID, 0u);
    EXPECT_EQ(SettingText(s.OFN.InitialPath), u"");
}

TEST_F(SettingsStoreTest, StoredValuesAreTakenAndDamagedOnesKeepTheirDefaults)
{
    SetDword(u"addtobin", 0); // names match without case
    SetDword(u"Clip", 0);
    SetDword(u"UsePrjDir", 1);
    SetDword(u"SameDir", 0);
    SetDword(u"ThmnlWidth", 200);
    SetDword(u"ShowAllDrives", 1);
    // The low byte of 0x100 is zero, so a value narrowed to a byte would read as 0 here.
    SetDword(u"RegistClipAsTaskStarts", 0x100); // kept whole in its 32 bits
    SetText(u"Timeout", u"5000");               // a string: the default stays
    const DWORD mxf = 0;
    Set(u"MXF", REG_BINARY, &mxf, 4);           // another type
    // The type is right but only two bytes are stored, so the size has to be checked as well as
    // the type.
    const WORD half = 7;
    Set(u"PingTimeout", REG_DWORD, &half, 2);   // another size
    // Its low four bytes alone would read as 9; the expected 60 shows that a wider number is not
    // cut down to fit.
    const ULONGLONG wide = 9;
    Set(u"ThmnlHeight", REG_QWORD, &wide, 8);
    SetText(u"Prefix", u"News_");
    // Expandable text is accepted like plain text. Loading does not test the folder either: the
    // path comes back as stored, and judging it is left to CheckDefaultDestinations.
    SetText(u"DestDirForDL", u"/srv/in", REG_EXPAND_SZ);
    SetText(u"FindExt", u".MXF");

    const AppSettings s = Load();
    EXPECT_EQ(s.AddToBin, 0);
    EXPECT_EQ(s.Clip, 0);
    EXPECT_EQ(s.UsePrjDir, 1);
    EXPECT_EQ(s.SameDir, 0);
    EXPECT_EQ(s.ThmnlWidth, 200u);
    EXPECT_EQ(s.ShowAllDrives, 1u);
    EXPECT_EQ(s.RegistClipAsTaskStarts, 0x100u);
    EXPECT_EQ(s.Timeout, 2000u);
    EXPECT_EQ(s.MXF, 1u);
    EXPECT_EQ(s.PingTimeout, 1500u);
    EXPECT_EQ(s.ThmnlHeight, 60u);
    EXPECT_EQ(SettingText(s.Prefix), u"News_");
    EXPECT_EQ(SettingText(s.DestDirForDL), u"/srv/in");
    EXPECT_EQ(SettingText(s.FindExt), u".MXF");
}

TEST_F(SettingsStoreTest, TextsThatDoNotEndWithinTheirFieldCountAsEmpty)
{
    struct Case {
        const char* what;
        LPCWSTR name;
        std::u16string data; // stored as it is, terminator included only when given
        DWORD type;
        std::u16string expected;
    };
    // The longest texts that fit: 127 units and a terminator make 128 for the prefix, and "/" with
    // 258 more units and a terminator make 260 for a destination. One unit more in either leaves
    // no room for the terminator.
    const std::u16string fits127(127, u'p');
    const std::u16string dest259 = u"/" + std::u16string(258, u'd');
    // A refused text counts as empty, and what empty means depends on the field: the prefix stays
    // empty, a destination becomes the default folder and the list extension becomes ".GXF". The
    // explicit length 5 keeps the embedded terminator, at which the constructor would otherwise
    // stop.
    const Case cases[] {
        { "a prefix of 127 characters", u"Prefix", fits127 + u'\0', REG_SZ, fits127 },
        { "a prefix of 128 characters", u"Prefix", std::u16string(128, u'p') + u'\0', REG_SZ, u"" },
        { "a prefix without terminator", u"Prefix", u"abc", REG_SZ, u"" },
        { "a prefix as bytes", u"Prefix", std::u16string(u"abc") + u'\0', REG_BINARY, u"" },
        { "a prefix cut at its first terminator", u"Prefix", std::u16string(u"ab\0cd", 5) + u'\0', REG_SZ, u"ab" },
        { "a destination of 259 characters", u"DestDirForDL", dest259 + u'\0', REG_SZ, dest259 },
        { "a destination of 260 characters", u"DestDirForDL", dest259 + u"x" + u'\0', REG_SZ, m_default },
        { "a destination without terminator", u"DestDirForDL", u"/srv/in", REG_SZ, m_default },
        { "an empty destination", u"DestDirForDL", std::u16string(1, u'\0'), REG_SZ, m_default },
        { "a list extension without terminator", u"FindExt", u".MXF", REG_SZ, u".GXF" },
    };
    for (const Case& c : cases) {
        // Unlike SetText, this adds nothing for a terminator: "abc" goes in as 6 bytes, and only
        // the cases that append one have it stored.
        Set(c.name, c.type, c.data.data(), static_cast<DWORD>(2 * c.data.size()));
        const AppSettings s = Load();
        // The names are compared as strings, since == on two LPCWSTR would compare addresses.
        const std::u16string_view got = std::u16string(c.name) == u"Prefix" ? SettingText(s.Prefix)
            : std::u16string(c.name) == u"FindExt"                          ? SettingText(s.FindExt)
                                                                           : SettingText(s.DestDirForDL);
        EXPECT_EQ(got, c.expected) << c.what;
        // Removed so that the next case starts from an empty key and sees only its own value.
        RegDeleteValueW(m_key, c.name);
    }
    // An odd number of bytes is no UTF-16 text.
    const char odd[] = { 'a', 0, 0 };
    // Three bytes hold the unit 'a' and half a terminator, so the text has no complete end.
    Set(u"Prefix", REG_SZ, odd, 3);
    EXPECT_EQ(SettingText(Load().Prefix), u"");
}

TEST_F(SettingsStoreTest, ASaveWritesTheUsersChoicesWithTheirTypesAndSizes)
{
    // Fills the record with defaults while the key stays empty, so whatever is found in the key
    // later was put there by the save.
    Load();
    m_settings.Change([](AppSettings& s) {
        s.AddToBin = 0;
        s.Clip = 0;
        s.SameDir = 0;
        s.UsePrjDir = 1;
        s.AutoRunWhenTaskChanges = 0;
        s.RegistClipAsTaskStarts = 0;
        s.MXF = 0;
        // MXF and Timeout are changed too, so their absence from the key below cannot be explained
        // by their still having default values.
        s.Timeout = 9;
        SetSettingText(s.Prefix, u"映像_");
        SetSettingText(s.DestDirForDL, u"/srv/dl");
        SetSettingText(s.DestDirForTC, u"/srv/tc");
    });
    ASSERT_TRUE(SaveSettings(m_settings, m_key));

    for (LPCWSTR name : { u"AddToBin", u"Clip", u"SameDir", u"AutoRunWhenTaskChanges", u"RegistClipAsTaskStarts" }) {
        const auto [type, data] = Stored(name);
        EXPECT_EQ(type, REG_DWORD) << Utf8(name);
        EXPECT_EQ(data, std::vector<BYTE>(4, 0)) << Utf8(name);
    }
    EXPECT_EQ(Stored(u"UsePrjDir").second, (std::vector<BYTE> { 1, 0, 0, 0 }));
    // The expected bytes include the terminator: "/srv/dl" is 7 units and so 16 bytes. A text
    // saved without it would be refused by the next load.
    const auto text = [](const std::u16string& t) {
        const auto* p = reinterpret_cast<const BYTE*>(t.c_str());
        return std::vector<BYTE>(p, p + 2 * t.size() + 2);
    };
    EXPECT_EQ(Stored(u"Prefix"), std::make_pair(REG_SZ, text(u"映像_")));
    EXPECT_EQ(Stored(u"DestDirForDL"), std::make_pair(REG_SZ, text(u"/srv/dl")));
    EXPECT_EQ(Stored(u"DestDirForTC"), std::make_pair(REG_SZ, text(u"/srv/tc")));
    // The values only the registry sets are never written.
    for (LPCWSTR name : { u"MXF", u"Timeout", u"PingTimeout", u"ThmnlWidth", u"FindExt", u"ShowAllDrives" })
        EXPECT_EQ(Stored(name).first, REG_NONE) << Utf8(name);

    // A later save point writes what changed since.
    m_settings.Change([](AppSettings& s) {
        s.AddToBin = 1;
        SetSettingText(s.Prefix, u"");
    });
    SaveSettings(m_settings, m_key);
    EXPECT_EQ(Stored(u"AddToBin").second, (std::vector<BYTE> { 1, 0, 0, 0 }));
    // A cleared prefix is written as a lone terminator of two bytes; the value is not deleted, and
    // the old text does not stay behind.
    EXPECT_EQ(Stored(u"Prefix").second, text(u""));
    // And what was written reads back as it was.
    const AppSettings back = Load();
    EXPECT_EQ(back.AddToBin, 1);
    EXPECT_EQ(back.SameDir, 0);
    EXPECT_EQ(SettingText(back.DestDirForTC), u"/srv/tc");
}

TEST_F(SettingsStoreTest, DestinationsThatCannotServeBecomeTheDefaultOutputFolder)
{
    // A plain file where the path "file/sub" needs a folder, so that destination can be neither
    // found nor made.
    std::ofstream(m_dir.Path() / "file") << "x";
    const std::u16string made = m_dir.Wide("made/two/levels");
    const std::u16string there = m_dir.Wide("home");
    const std::u16string blocked = m_dir.Wide("file/sub");
    struct Case {
        const char* what;
        std::u16string dl, tc;
        BYTE sameDir;
        std::u16string expectedDl, expectedTc;
    };
    // A destination must be an absolute path to a folder that exists or can be made. DestDirForDL
    // is checked in each case, but with sameDir at 1 DestDirForTC is left as it is, even when
    // relative or blocked, as the last two rows show.
    const Case cases[] {
        { "existing folders stay", there, there, 0, there, there },
        { "a folder that can be made is made", made, there, 0, made, there },
        { "a bare name is no destination", u"Videos", u"out/clips", 0, m_default, m_default },
        { "a file in the way", blocked, blocked, 0, m_default, m_default },
        { "beside the sources, the other folder is not asked", there, u"relative", 1, there, u"relative" },
        { "an empty destination", u"", blocked, 1, m_default, blocked },
    };
    for (const Case& c : cases) {
        m_settings.Change([&c](AppSettings& s) {
            SetSettingText(s.DestDirForDL, c.dl);
            SetSettingText(s.DestDirForTC, c.tc);
            s.SameDir = c.sameDir;
        });
        // Works on the shared record alone and repairs it in place; the registry key takes no part
        // in this test.
        CheckDefaultDestinations(m_settings);
        const AppSettings s = m_settings.Copy();
        EXPECT_EQ(SettingText(s.DestDirForDL), c.expectedDl) << c.what;
        EXPECT_EQ(SettingText(s.DestDirForTC), c.expectedTc) << c.what;
    }
    // Shows that the folder was really created, with its missing parents, and not just accepted as
    // a text.
    EXPECT_TRUE(fs::is_directory(m_dir.Path() / "made/two/levels"));
}

// The worker copies the record through the application, as the engine
// does, while the user-interface thread rewrites the prefix and the
// destinations: each copy holds one whole version.
TEST(ApplicationSettings, ACopyMadeWhileTheUserEditsHoldsWholeTexts)
{
    CServerlinkApp app;
    ASSERT_EQ(GetServerlinkApp(), &app);
    // Old and new texts differ in length as well as in letters (120 against 60, 251 against 2), so
    // a copy that mixes the two versions matches neither.
    const std::u16string oldPrefix(120, u'a'), newPrefix(60, u'b');
    const std::u16string oldDest = u"/" + std::u16string(250, u'o'), newDest = u"/n";
    const auto write = [&](bool fresh) {
        // All three fields change inside one Change call, which is what makes them one version; a
        // separate call for each would let a copy fall between them.
        app.SharedSettings().Change([&](AppSettings& s) {
            // Field by field, as a dialog writes them.
            SetSettingText(s.Prefix, fresh ? newPrefix : oldPrefix);
            SetSettingText(s.DestDirForDL, fresh ? newDest : oldDest);
            SetSettingText(s.DestDirForTC, fresh ? newDest : oldDest);
        });
    };
    // Has to come before the worker starts: a copy of the record as first constructed would match
    // neither version and count as torn.
    write(false);
    std::atomic<bool> stop { false };
    std::atomic<int> torn { 0 }, copies { 0 };
    std::thread worker([&] {
        while (!stop) {
            const AppSettings s = GetServerlinkApp()->Settings();
            // All three texts must belong to the same version, so a new prefix beside an old
            // destination fails both checks below.
            const auto is = [&s](const std::u16string& prefix, const std::u16string& dest) {
                return SettingText(s.Prefix) == prefix && SettingText(s.DestDirForDL) == dest
                    && SettingText(s.DestDirForTC) == dest;
            };
            if (!is(oldPrefix, oldDest) && !is(newPrefix, newDest))
                ++torn;
            ++copies;
        }
    });
    for (int i = 0; i < 20000; ++i)
        write(i % 2 == 0);
    // The writes may finish before the worker has run much, so the test waits for at least 1000
    // copies; with none made, a count of zero torn ones would prove nothing.
    while (copies < 1000)
        std::this_thread::yield();
    // Set before the join, as the worker's loop has no other end. The join in turn keeps the
    // locals it captured by reference alive until it is done.
    stop = true;
    worker.join();
    EXPECT_EQ(torn, 0);
}

} // namespace
