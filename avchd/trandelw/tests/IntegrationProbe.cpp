// The program trandelw with one more entry for the tests: "--install-step"
// runs the end of the settings mode (the filters and the shell integration)
// without its dialogs, and ends with its outcome (0 filters missing, 1
// integration stopped, 2 done). Anything else is the converter itself, so
// the verbs the integration writes start a real conversion.
#include "avchd/common/ConverterJob.h"
#include "avchd/trandelw/ConverterProgram.h"
#include "avchd/trandelw/ShellIntegration.h"
#include "avchd/trandelw/Trandelw.h"
#include "platform/kernel/WinMain.h"

#include <cstring>

int WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandTail, int showState)
{
    if (!RegisterConverterResources())
        return 0;
    if (std::strcmp(commandTail, "--install-step") == 0) {
        ResetConverterGlobals();
        g_hConverterInstance = instance;
        g_nOsClass = WindowsGeneration();
        return avchd::InstallFiltersAndShellIntegration();
    }
    return RunConverterProgram(instance, commandTail, showState);
}
