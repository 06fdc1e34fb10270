// The program pevrins: starts the previewer with the command tail.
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
    // A failed registration only leaves a line on stderr; the previewer is started all the same.
    if (!RegisterProgramResources(LauncherResourceScripts(), error))
        std::fprintf(stderr, "pevrins: %s\n", error.c_str());
    // The registry value and the fallback file name must both mean the previewer, since
    // LauncherTarget uses whichever applies.
    return RunLauncher(instance, kPreviewerModuleValue, "Pevrinw.exe", commandTail);
}
