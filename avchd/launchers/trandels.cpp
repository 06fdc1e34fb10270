// The program trandels: starts the converter (its Vista sibling from Vista
// on) with the command tail.
#include "avchd/common/AvchdPrograms.h"
#include "avchd/launchers/Launcher.h"
#include "platform/kernel/Modules.h"
#include "platform/kernel/WinMain.h"

#include <cstdio>
#include <span>
#include <string>

std::span<const CEmbeddedScript> LauncherResourceScripts();

int WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandTail, int)
{
    std::string error;
    if (!RegisterProgramResources(LauncherResourceScripts(), error))
        std::fprintf(stderr, "trandels: %s\n", error.c_str());
    return RunLauncher(instance, kConverterModuleValue, WindowsGeneration() == 4 ? "Trandelv.exe" : "Trandelw.exe",
        commandTail);
}
