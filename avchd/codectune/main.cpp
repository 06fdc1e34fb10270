// The program codectune: its string table and the KX codec's driver, then
// the tool.
#include "avchd/codectune/Codectune.h"
#include "makerlibs/frameforge/KxCodecDriver.h"
#include "platform/kernel/Modules.h"
#include "platform/kernel/WinMain.h"

#include <cstdio>
#include <span>
#include <string>

std::span<const CEmbeddedScript> CodectuneResourceScripts();

int WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showState)
{
    std::string error;
    if (!RegisterProgramResources(CodectuneResourceScripts(), error))
        std::fprintf(stderr, "codectune: %s\n", error.c_str());
    RegisterKxCodec();
    return CodectuneMain(instance, showState);
}
