#pragma once
// The file names of the AVCHD programs. They were named "<Name>.exe"; here
// each lies beside the others as the name in lower case without ".exe".
// This table is the one place that maps the first to the second.

#include <string>
#include <string_view>

struct CAvchdProgramName {
    const char* windowsName; // "Trandelw.exe"
    const char* fileName;    // "trandelw"
};

// The six programs, and the converter's Vista sibling that may lie beside
// them (not part of this suite).
inline constexpr CAvchdProgramName kAvchdPrograms[] = {
    { "Trandelw.exe", "trandelw" },
    { "Trandel.exe", "trandel" },
    { "Trandels.exe", "trandels" },
    { "Pevrinw.exe", "pevrinw" },
    { "Pevrins.exe", "pevrins" },
    { "Codectune.exe", "codectune" },
    { "Trandelv.exe", "trandelv" },
};

// The file name for `windowsName` (matched without regard to case); empty
// for a name not in the table.
std::string AvchdProgramFile(std::string_view windowsName);

// The system's class from GetVersionExA: 0 not NT, 1 NT 4 or older, 2
// Windows 2000, 3 XP or 2003, 4 Vista or later.
int WindowsGeneration();
