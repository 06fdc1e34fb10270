#pragma once
// What the programs ask of the system they run on. They see a Windows XP
// class system (version 5.1) with one processor per core online.

#include "platform/base/WinTypes.h"

constexpr WORD PROCESSOR_ARCHITECTURE_INTEL = 0;
constexpr DWORD PROCESSOR_INTEL_PENTIUM = 586;

struct SYSTEM_INFO {
    WORD wProcessorArchitecture { 0 };
    WORD wReserved { 0 };
    DWORD dwPageSize { 0 };
    LPVOID lpMinimumApplicationAddress { nullptr };
    LPVOID lpMaximumApplicationAddress { nullptr };
    DWORD_PTR dwActiveProcessorMask { 0 };
    DWORD dwNumberOfProcessors { 0 };
    DWORD dwProcessorType { 0 };
    DWORD dwAllocationGranularity { 0 };
    WORD wProcessorLevel { 0 };
    WORD wProcessorRevision { 0 };
};
using LPSYSTEM_INFO = SYSTEM_INFO*;

// dwNumberOfProcessors: the cores online now (at least 1); the allocation
// granularity is the 64 KiB of the mappings' views.
void GetSystemInfo(LPSYSTEM_INFO info);

constexpr DWORD VER_PLATFORM_WIN32_NT = 2;

struct OSVERSIONINFOA {
    DWORD dwOSVersionInfoSize { sizeof(OSVERSIONINFOA) };
    DWORD dwMajorVersion { 0 };
    DWORD dwMinorVersion { 0 };
    DWORD dwBuildNumber { 0 };
    DWORD dwPlatformId { 0 };
    char szCSDVersion[128] {};
};
using LPOSVERSIONINFOA = OSVERSIONINFOA*;

struct OSVERSIONINFOEXA : OSVERSIONINFOA {
    WORD wServicePackMajor { 0 };
    WORD wServicePackMinor { 0 };
    WORD wSuiteMask { 0 };
    BYTE wProductType { 0 };
    BYTE wReserved { 0 };
};

// 5.1, build 2600, Service Pack 3. SUITE_WINDOWS_VERSION ("6.0", "6.1"...)
// names another major and minor version, for tests of the programs' paths
// on later systems. FALSE with ERROR_INVALID_PARAMETER unless
// dwOSVersionInfoSize is the size of one of the two records.
BOOL GetVersionExA(LPOSVERSIONINFOA info);
