// The program pressbox: no window, no resources, no settings of its own.

#include "makerlibs/presscore/Presscore.h"
#include "platform/kernel/WinMain.h"
#include "pressbox/PressboxHost.h"

int wWinMain(HINSTANCE, HINSTANCE, LPWSTR commandLine, int)
{
    // Installed beside the program, as the maker's set-up puts it.
    RegisterPresscoreModule();
    return RunSegmentEncoder(commandLine);
}
