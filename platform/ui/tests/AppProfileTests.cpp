/*
 * Writes program settings through CAppProfile and reads them back, both through the class and
 * directly from the registry. The path is made of the registry key and the program's name, so both
 * are set before a value is used. The fixture points the user and machine registries at files in a
 * temporary directory, so a test starts without settings.
 */
#include "platform/kernel/Registry.h"
#include "platform/testing/TempDir.h"
#include "platform/ui/AppProfile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

struct AppProfileTest : ::testing::Test {
    CTempDir dir;
    void SetUp() override
    {
        setenv("SUITE_USER_REGISTRY", dir.Narrow("user.db").c_str(), 1);
        setenv("SUITE_MACHINE_REGISTRY", dir.Narrow("machine.db").c_str(), 1);
    }
};

} // namespace

TEST_F(AppProfileTest, KeepsSettingsUnderTheCompanyAndProgramKey)
{
    CAppProfile profile;
    profile.SetAppName(u"Discwright");
    profile.SetRegistryKey(u"ORVANE");
    EXPECT_EQ(profile.GetAppKeyPath(), u"Software\\ORVANE\\Discwright");

    EXPECT_EQ(profile.GetProfileInt(u"Profiles", u"SeekInfo", 7), 7u);
    EXPECT_EQ(profile.GetProfileString(u"Profiles", u"DVDOutputFolder", u"none"), u"none");
    ASSERT_TRUE(profile.WriteProfileInt(u"Profiles", u"SeekInfo", -2));
    ASSERT_TRUE(profile.WriteProfileString(u"Profiles", u"DVDOutputFolder", u"/video/out"));
    const BYTE blob[] = { 1, 0, 2, 0, 3 };
    ASSERT_TRUE(profile.WriteProfileBinary(u"Output", u"Params", blob, sizeof blob));

    // The number is stored as 32 bits and comes back unsigned, so -2 reads as 4294967294. Section
    // and value names are found in any case.
    EXPECT_EQ(profile.GetProfileInt(u"profiles", u"SEEKINFO", 7), static_cast<UINT>(-2));
    EXPECT_EQ(profile.GetProfileString(u"Profiles", u"DVDOutputFolder"), u"/video/out");
    // A value of another type gives the default.
    EXPECT_EQ(profile.GetProfileInt(u"Profiles", u"DVDOutputFolder", 3), 3u);
    BYTE* data = nullptr;
    UINT bytes = 0;
    ASSERT_TRUE(profile.GetProfileBinary(u"Output", u"Params", &data, &bytes));
    // The buffer passes to the caller, who frees it with delete[]. The failed read further down
    // sets data to null, while this owner still holds the first buffer.
    std::unique_ptr<BYTE[]> owned(data);
    ASSERT_EQ(bytes, sizeof blob);
    EXPECT_EQ(std::memcmp(data, blob, bytes), 0);
    EXPECT_FALSE(profile.GetProfileBinary(u"Output", u"Missing", &data, &bytes));
    EXPECT_EQ(data, nullptr);

    // The values are where another program reading the registry finds them.
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\ORVANE\\Discwright\\Profiles", 0, KEY_READ, &key),
        ERROR_SUCCESS);
    DWORD type = 0;
    DWORD value = 0;
    DWORD size = sizeof value;
    EXPECT_EQ(RegQueryValueExW(key, u"SeekInfo", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
    RegCloseKey(key);

    // A null string removes the value, so the next read falls back to its default.
    ASSERT_TRUE(profile.WriteProfileString(u"Profiles", u"DVDOutputFolder", nullptr));
    EXPECT_EQ(profile.GetProfileString(u"Profiles", u"DVDOutputFolder", u"gone"), u"gone");
}

TEST_F(AppProfileTest, WithoutARegistryKeyThereAreNoSettings)
{
    CAppProfile profile;
    profile.SetAppName(u"Tool");
    // Without SetRegistryKey there is no path to write to: the write reports failure and the read
    // gives the caller's default.
    EXPECT_FALSE(profile.WriteProfileInt(u"S", u"V", 1));
    EXPECT_EQ(profile.GetProfileInt(u"S", u"V", 5), 5u);
}
