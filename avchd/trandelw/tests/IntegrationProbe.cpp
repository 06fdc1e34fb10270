// The program trandelw with one more entry for the tests: "--install-step"
// runs the end of the settings mode (the filters and the shell integration)
// without its dialogs, and ends with its outcome (0 filters missing, 1
// integration stopped, 2 done). Anything else is the converter itself, so
// the verbs the integration writes start a real conversion.
#include "avchd/common/ConverterJob.h"
#include "avchd/common/EditorLink.h"
#include "avchd/trandelw/ShellIntegration.h"
#include "avchd/trandelw/Trandelw.h"
#include "makerlibs/frameforge/Frameforge.h"
#include "platform/kernel/Modules.h"
#include "platform/kernel/WinMain.h"

#include <cstdio>
#include <cstring>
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
    if (std::strcmp(commandTail, "--install-step") == 0) {
        ResetConverterGlobals();
        g_hConverterInstance = instance;
        g_nOsClass = WindowsGeneration();
        return avchd::InstallFiltersAndShellIntegration();
    }
    RegisterFrameforgeModule();
    EditorDataMessage();
    return TrandelwMain(instance, commandTail, showState);
}
