// The program pevrinw: the previewer's resources and its preview library,
// then its entry.
#include "avchd/pevrinw/Pevrinw.h"
#include "platform/kernel/Modules.h"
#include "platform/kernel/WinMain.h"

#include <cstdio>
#include <span>
#include <string>

std::span<const CEmbeddedScript> PreviewerResourceScripts();

int WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandTail, int showState)
{
    std::string error;
    if (!RegisterProgramResources(PreviewerResourceScripts(), error)) {
        std::fprintf(stderr, "pevrinw: %s\n", error.c_str());
        return 0;
    }
    RegisterPeekcoreModule();
    return PevrinwMain(instance, commandTail, showState);
}
