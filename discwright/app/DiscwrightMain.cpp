#include "discwright/app/DiscwrightMain.h"

#include "discwright/app/common/DiscwrightResources.h"
#include "makerlibs/trellink/Trellink.h"
#include "makerlibs/vekcore/VekCore.h"
#include "makerlibs/vekguiselector/VekGuiSelector.h"
#include "makerlibs/vekserializer/VekSerializer.h"
#include "platform/kernel/Processes.h"
#include "platform/ui/CWinApp.h"

#include <cstdio>

int DiscwrightMain(int argc, char** argv)
{
    if (!SetProcessArguments(argc, argv)) {
        std::fprintf(stderr, "Discwright: an argument is not UTF-8 text; nothing was started\n");
        return 2;
    }
    if (!RegisterDiscwrightResources())
        return 1;
    RegisterVekGuiSelectorModule();
    RegisterVekSerializerModule();
    RegisterTrellinkModule();
    RegisterVekCoreModule();
    return AfxWinMain();
}
