#include "platform/kernel/Volumes.h"

#include "platform/testing/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>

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
