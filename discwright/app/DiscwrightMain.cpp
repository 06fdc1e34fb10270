#include "discwright/app/DiscwrightMain.h"

#include "discwright/common/DiscwrightResources.h"
#include "discwright/engine/MakerLibraries.h"
#include "makerlibs/calvex/Calvex.h"
#include "makerlibs/flowkit/Flowkit.h"
#include "makerlibs/picdec/Picdec.h"
#include "makerlibs/pressa3/Pressa3.h"
#include "makerlibs/scribewell/Scribewell.h"
#include "makerlibs/splicewell/Splicewell.h"
#include "makerlibs/stalwick/Stalwick.h"
#include "makerlibs/trimwell/Trimwell.h"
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
    // The main dialog's engines: the stream parser, the movies' decoder and
    // audio reader, the text effects of the menus, the disc recorder of the
    // Write page, and what a disc is built with: the cut and GOP editors,
    // the DVD-Video writer and the menus' still encoder.
    InstallDelayLoadHooks();
    RegisterFlowkitModule();
    RegisterPicdecModule();
    RegisterStalwickModule();
    RegisterVekTitleEffectModule();
    RegisterScribewellModule();
    RegisterSplicewellModule();
    RegisterTrimwellModule();
    RegisterCalvexModule();
    RegisterPressa3Module();
    return AfxWinMain();
}
