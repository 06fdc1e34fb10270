// The program trandelw: the converter's resources and its conversion
// library, then its entry.
#include "avchd/common/EditorLink.h"
#include "avchd/trandelw/Trandelw.h"
#include "makerlibs/frameforge/Frameforge.h"
#include "platform/kernel/Modules.h"
#include "platform/kernel/WinMain.h"

#include <cstdio>
#include <span>
#include <string>

std::span<const CEmbeddedScript> ConverterResourceScripts();

int WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandTail, int showState)
{
    std::string error;
    if (!RegisterProgramResources(ConverterResourceScripts(), error)) {
        std::fprintf(stderr, "trandelw: %s\n", error.c_str());
        return 0;
    }
    RegisterFrameforgeModule();
    EditorDataMessage();
    return TrandelwMain(instance, commandTail, showState);
}
