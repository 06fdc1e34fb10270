/*
 * Answers the programs' questions about processor, memory layout and system version. The processor
 * count and page size come from sysconf, and the other machine values are fixed. GetVersionExA
 * takes its numbers from ReportedVersion, which reads the environment anew on each call.
 */
#include "platform/kernel/SystemInfo.h"

#include "platform/base/WinError.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <unistd.h>

namespace {

struct CVersion {
    DWORD major { 5 };
    DWORD minor { 1 };
    DWORD build { 2600 };
    WORD servicePack { 3 };
};

// Falls back to the defaults unless the whole value is two decimal numbers around a dot. "6.1"
// gives 6 and 1; "6" has no dot, and "6.1.2" fails because the second number stops before the end
// of the text.
CVersion ReportedVersion()
{
    CVersion version;
    const char* value = std::getenv("SUITE_WINDOWS_VERSION");
    if (value == nullptr)
        return version;
    const std::string_view text = value;
    const size_t dot = text.find('.');
    if (dot == std::string_view::npos)
        return version;
    DWORD major = 0;
    DWORD minor = 0;
    const auto [majorEnd, majorError] = std::from_chars(text.data(), text.data() + dot, major);
    const auto [minorEnd, minorError] = std::from_chars(text.data() + dot + 1, text.data() + text.size(), minor);
    if (majorError != std::errc() || minorError != std::errc() || majorEnd != text.data() + dot
        || minorEnd != text.data() + text.size())
        return version;
    // A version of our own choosing: no build or service pack of XP's.
    return CVersion { major, minor, 0, 0 };
}

} // namespace

void GetSystemInfo(LPSYSTEM_INFO info)
{
    if (info == nullptr)
        return;
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf gives -1 when it cannot tell, which counts as one processor.
    const DWORD processors = online > 0 ? static_cast<DWORD>(online) : 1;
    *info = SYSTEM_INFO {};
    info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_INTEL;
    info->dwPageSize = static_cast<DWORD>(sysconf(_SC_PAGESIZE));
    info->lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(0x10000);
    info->lpMaximumApplicationAddress = reinterpret_cast<LPVOID>(0x7FFEFFFF);
    // One low bit per processor: 4 give 0xF. Shifting by the full width of the type is undefined,
    // so from that count on all bits are set directly.
    info->dwActiveProcessorMask = processors >= 8 * sizeof(DWORD_PTR) ? ~DWORD_PTR { 0 }
                                                                      : (DWORD_PTR { 1 } << processors) - 1;
    info->dwNumberOfProcessors = processors;
    info->dwProcessorType = PROCESSOR_INTEL_PENTIUM;
    info->dwAllocationGranularity = 0x10000;
    info->wProcessorLevel = 6;
}

BOOL GetVersionExA(LPOSVERSIONINFOA info)
{
    // The caller must fill in the size first, as it alone tells which of the two records the
    // pointer refers to.
    if (info == nullptr
        || (info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA) && info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOEXA))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const CVersion version = ReportedVersion();
    info->dwMajorVersion = version.major;
    info->dwMinorVersion = version.minor;
    info->dwBuildNumber = version.build;
    info->dwPlatformId = VER_PLATFORM_WIN32_NT;
    // Cleared first, so the text is empty when there is no service pack.
    std::memset(info->szCSDVersion, 0, sizeof info->szCSDVersion);
    if (version.servicePack > 0)
        std::snprintf(info->szCSDVersion, sizeof info->szCSDVersion, "Service Pack %u", unsigned { version.servicePack });
    if (info->dwOSVersionInfoSize == sizeof(OSVERSIONINFOEXA)) {
        // Valid only because the size just checked says the caller's record is the extended one.
        auto* extended = static_cast<OSVERSIONINFOEXA*>(info);
        extended->wServicePackMajor = version.servicePack;
        extended->wServicePackMinor = 0;
        extended->wSuiteMask = 0;
        extended->wProductType = 1; // VER_NT_WORKSTATION
    }
    return TRUE;
}
