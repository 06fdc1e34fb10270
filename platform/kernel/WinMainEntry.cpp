// main for programs without an application object, built twice: the ANSI
// form calls the program's WinMain with the command tail in UTF-8, the
// Unicode form (SUITE_WIDE_ENTRY) its wWinMain.
#include "platform/kernel/Modules.h"
#include "platform/kernel/Processes.h"
#include "platform/kernel/WinMain.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (!SetProcessArguments(argc, argv)) {
        std::fprintf(stderr, "%s: the arguments are not UTF-8 text\n", argc > 0 ? argv[0] : "program");
        return 1;
    }
#ifdef SUITE_WIDE_ENTRY
    return wWinMain(GetModuleHandleW(nullptr), nullptr, CommandTailW(), StartupShowState());
#else
    return WinMain(GetModuleHandleW(nullptr), nullptr, CommandTailA(), StartupShowState());
#endif
}
