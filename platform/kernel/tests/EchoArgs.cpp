// Writes what its entry was given into the file named by its first
// argument, one line each (the test's texts hold no line break): every
// argument, the command tail, GetCommandLineA, the show state, and whether
// CommandLineToArgvW gives the argument vector back from GetCommandLineW.
// Ends with exit code 7.
#include "platform/base/TextConv.h"
#include "platform/kernel/CommandLine.h"
#include "platform/kernel/Processes.h"
#include "platform/kernel/SystemMessages.h"
#include "platform/kernel/WinMain.h"

#include <cstdio>
#include <string>

namespace {

std::string Utf8(const char16_t* text)
{
    std::string out;
    Utf16ToUtf8(text, out);
    return out;
}

} // namespace

int WinMain(HINSTANCE, HINSTANCE, LPSTR commandTail, int showState)
{
    if (__argc < 2)
        return 2;
    FILE* out = std::fopen(Utf8(__wargv[1]).c_str(), "w");
    if (out == nullptr)
        return 3;
    for (int i = 0; i < __argc; ++i)
        std::fprintf(out, "arg %s\n", Utf8(__wargv[i]).c_str());
    std::fprintf(out, "tail %s\n", commandTail);
    std::fprintf(out, "line %s\n", GetCommandLineA());
    std::fprintf(out, "show %d\n", showState);
    int count = 0;
    LPWSTR* split = CommandLineToArgvW(GetCommandLineW(), &count);
    bool same = split != nullptr && count == __argc;
    for (int i = 0; same && i < count; ++i)
        same = std::u16string(split[i]) == __wargv[i];
    LocalFree(split);
    std::fprintf(out, "roundtrip %d\n", same ? 1 : 0);
    std::fclose(out);
    return 7;
}
