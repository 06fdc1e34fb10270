#include "platform/kernel/Volumes.h"

#include "platform/base/WinError.h"

#include "platform/testing/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <sys/stat.h>

TEST(Volumes, SectorSizeComesFromTheVolumeOrTheOverride)
{
    CTempDir dir;
    unsetenv("SUITE_SECTOR_SIZE");
    const DWORD real = GetVolumeSectorSize(dir.Wide());
    EXPECT_GE(real, 512u);
    EXPECT_EQ(real & (real - 1), 0u) << real; // devices report powers of two
    EXPECT_EQ(GetVolumeSectorSize(dir.Wide("missing/folder")), 0u);

    setenv("SUITE_SECTOR_SIZE", "3000", 1);
    EXPECT_EQ(GetVolumeSectorSize(dir.Wide()), 3000u);
    // Anything but a positive number leaves the volume's own answer.
    for (const char* bad : { "0", "-512", "12x", "", "99999999999" }) {
        setenv("SUITE_SECTOR_SIZE", bad, 1);
        EXPECT_EQ(GetVolumeSectorSize(dir.Wide()), real) << bad;
    }
    unsetenv("SUITE_SECTOR_SIZE");
}

TEST(Volumes, FreeSpaceComesFromTheFileSystemOrTheClaim)
{
    CTempDir dir;
    unsetenv("SUITE_FREE_SPACE");
    ULARGE_INTEGER caller {}, total {}, free {};
    ASSERT_TRUE(GetDiskFreeSpaceExW(dir.Wide().c_str(), &caller, &total, &free));
    EXPECT_GT(total.QuadPart, 0u);
    EXPECT_LE(caller.QuadPart, free.QuadPart);
    EXPECT_LE(free.QuadPart, total.QuadPart);
    EXPECT_TRUE(GetDiskFreeSpaceExW(dir.Wide().c_str(), nullptr, nullptr, nullptr));
    SetLastError(0);
    EXPECT_FALSE(GetDiskFreeSpaceExW(dir.Wide("missing/folder").c_str(), &caller, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

    // The claim holds for its folder and below it, not for a sibling whose
    // name starts the same.
    const std::string claim = "1000:" + dir.Narrow("out");
    setenv("SUITE_FREE_SPACE", claim.c_str(), 1);
    ASSERT_EQ(mkdir(dir.Narrow("out").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(dir.Narrow("out/sub").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(dir.Narrow("outer").c_str(), 0700), 0);
    for (const char* below : { "out", "out/", "out/sub" }) {
        ASSERT_TRUE(GetDiskFreeSpaceExW(dir.Wide(below).c_str(), &caller, &total, &free)) << below;
        EXPECT_EQ(caller.QuadPart, 1000u) << below;
        EXPECT_EQ(free.QuadPart, 1000u) << below;
    }
    ASSERT_TRUE(GetDiskFreeSpaceExW(dir.Wide("outer").c_str(), &caller, nullptr, nullptr));
    EXPECT_GT(caller.QuadPart, 1000u);
    for (const char* bad : { "1000", "x:/", "1000:relative", "" }) {
        setenv("SUITE_FREE_SPACE", bad, 1);
        ASSERT_TRUE(GetDiskFreeSpaceExW(dir.Wide("out").c_str(), &caller, nullptr, nullptr));
        EXPECT_GT(caller.QuadPart, 1000u) << bad;
    }
    unsetenv("SUITE_FREE_SPACE");
}
