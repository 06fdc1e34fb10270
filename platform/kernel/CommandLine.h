#pragma once
// The process's command line as one text, and the split of such a text
// into arguments, by the rules of SplitArgumentLine (Processes.h).

#include "platform/base/WinTypes.h"

#include <string>
#include <vector>

// The arguments of the text, in one block to free with LocalFree; *count
// their number. An empty text gives the program's own path, as Windows
// does. Null (ERROR_INVALID_PARAMETER) without a count.
LPWSTR* CommandLineToArgvW(LPCWSTR commandLine, int* count);

// __wargv as one text, each argument quoted where it needs it so that
// CommandLineToArgvW gives the vector back exactly. The text lives as long
// as the process (a later SetProcessArguments gives a new one).
LPWSTR GetCommandLineW();
// The same in UTF-8.
LPSTR GetCommandLineA();

// One argument as the command line writes it: as it is when it holds no
// blank or quote, else quoted, with the backslashes before a quote (and
// before the closing quote) doubled.
std::u16string QuoteArgument(std::u16string_view argument);
// The arguments so written, separated by one blank.
std::u16string JoinArguments(const std::vector<std::u16string>& arguments);
