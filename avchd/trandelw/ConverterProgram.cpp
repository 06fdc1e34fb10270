/*
 * Brings up the windowed converter: the embedded resource scripts are registered first, and a
 * parse error goes to standard error and comes back as false. The conversion library is registered
 * before TrandelwMain takes over, whose result becomes the program's.
 */
#include "avchd/trandelw/ConverterProgram.h"

#include "avchd/common/EditorLink.h"
#include "avchd/trandelw/Trandelw.h"
#include "makerlibs/frameforge/Frameforge.h"
#include "platform/kernel/Modules.h"

#include <cstdio>
#include <span>
#include <string>

std::span<const CEmbeddedScript> ConverterResourceScripts();

bool RegisterConverterResources()
{
    std::string error;
    if (!RegisterProgramResources(ConverterResourceScripts(), error)) {
        std::fprintf(stderr, "trandelw: %s\n", error.c_str());
        return false;
    }
    return true;
}

int RunConverterProgram(HINSTANCE instance, LPSTR commandTail, int showState)
{
    RegisterFrameforgeModule();
    EditorDataMessage();
    return TrandelwMain(instance, commandTail, showState);
}
