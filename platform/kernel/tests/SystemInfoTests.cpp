/*
 * Checks what the system queries report about processors and the Windows version. The version
 * comes from an environment variable, with 5.1 as the fallback, so the test sets and clears that
 * variable around its calls.
 */
#include "platform/base/WinError.h"
#include "platform/kernel/SystemInfo.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include <unistd.h>

TEST(SystemInfoTests, OneProcessorPerCoreOnline)
{
    SYSTEM_INFO info {};
    GetSystemInfo(&info);
    EXPECT_EQ(info.dwNumberOfProcessors, static_cast<DWORD>(sysconf(_SC_NPROCESSORS_ONLN)));
    EXPECT_EQ(info.dwAllocationGranularity, 0x10000U);
    EXPECT_EQ(info.wProcessorArchitecture, PROCESSOR_ARCHITECTURE_INTEL);
}

TEST(SystemInfoTests, TheSystemIsOfTheXpClassUnlessATestSaysOtherwise)
{
    // Clears any value inherited from the shell, which would hide the default.
    unsetenv("SUITE_WINDOWS_VERSION");
    OSVERSIONINFOA info {};
    ASSERT_TRUE(GetVersionExA(&info));
    EXPECT_EQ(info.dwMajorVersion, 5U);
    EXPECT_EQ(info.dwMinorVersion, 1U);
    EXPECT_EQ(info.dwPlatformId, VER_PLATFORM_WIN32_NT);
    EXPECT_STREQ(info.szCSDVersion, "Service Pack 3");

    setenv("SUITE_WINDOWS_VERSION", "6.0", 1);
    OSVERSIONINFOEXA extended {};
    extended.dwOSVersionInfoSize = sizeof extended;
    ASSERT_TRUE(GetVersionExA(&extended));
    EXPECT_EQ(extended.dwMajorVersion, 6U);
    EXPECT_EQ(extended.dwMinorVersion, 0U);
    // A value that is no version is passed over.
    setenv("SUITE_WINDOWS_VERSION", "vista", 1);
    ASSERT_TRUE(GetVersionExA(&info));
    EXPECT_EQ(info.dwMajorVersion, 5U);
    unsetenv("SUITE_WINDOWS_VERSION");

    // The zeroed structure above was accepted with a size field of 0, but a size of 12 has to be
    // refused.
    info.dwOSVersionInfoSize = 12;
    EXPECT_FALSE(GetVersionExA(&info));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}
