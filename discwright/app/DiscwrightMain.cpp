#include "discwright/app/DiscwrightMain.h"

#include "discwright/app/common/DiscwrightResources.h"
#include "discwright/engine/MakerLibraries.h"
#include "makerlibs/picdec/Picdec.h"
#include "makerlibs/scribewell/Scribewell.h"
#include "makerlibs/stalwick/Stalwick.h"
#include "makerlibs/trellink/Trellink.h"
#include "makerlibs/vekcore/VekCore.h"
#include "makerlibs/vekguiselector/VekGuiSelector.h"
#include "makerlibs/vekserializer/VekSerializer.h"
#include "makerlibs/vektitleeffect/VekTitleEffect.h"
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
    // The main dialog's engines: the movies' decoder and audio reader, the
    // text effects of the menus, the disc recorder of the Write page.
    InstallDelayLoadHooks();
    RegisterPicdecModule();
    RegisterStalwickModule();
    RegisterVekTitleEffectModule();
    RegisterScribewellModule();
    return AfxWinMain();
}
