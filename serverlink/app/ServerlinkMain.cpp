#include "serverlink/app/ServerlinkMain.h"

#include "serverlink/app/common/ServerlinkServices.h"

#include "makerlibs/trellink/Trellink.h"
#include "makerlibs/vekcore/VekCore.h"
#include "makerlibs/vekguiselector/VekGuiSelector.h"
#include "makerlibs/vekserializer/VekSerializer.h"
#include "makerlibs/wrapkit/Wrapkit.h"
#include "platform/kernel/Processes.h"
#include "platform/ui/CWinApp.h"

#include <cstdio>

int ServerlinkMain(int argc, char** argv)
{
    if (!SetProcessArguments(argc, argv)) {
        std::fprintf(stderr, "Serverlink: an argument is not UTF-8 text; nothing was started\n");
        return 2;
    }
    if (!RegisterServerlinkResources())
        return 1;
    // The skins and their settings document, the editor's edition, and the
    // media core and MXF writer the conversions load.
    RegisterVekGuiSelectorModule();
    RegisterVekSerializerModule();
    RegisterTrellinkModule();
    RegisterVekCoreModule();
    RegisterWrapkitModule();
    return AfxWinMain();
}
