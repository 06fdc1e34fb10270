/*
 * Brings the program up in a fixed order: arguments, embedded resources, library modules, then the
 * application's run, whose result is the exit code. A failure in the first two steps returns 2 or
 * 1 before any module is registered.
 */
#include "ingest/cardtake/CardtakeMain.h"

#include "makerlibs/trellink/Trellink.h"
#include "makerlibs/vekguiselector/VekGuiSelector.h"
#include "makerlibs/vekserializer/VekSerializer.h"
#include "platform/kernel/Modules.h"
#include "platform/kernel/Processes.h"
#include "platform/ui/CWinApp.h"

#include <cstdio>
#include <span>
#include <string>

std::span<const CEmbeddedScript> CardtakeResourceScripts();

int CardtakeMain(int argc, char** argv)
{
    if (!SetProcessArguments(argc, argv)) {
        std::fprintf(stderr, "Cardtake: an argument is not UTF-8 text; nothing was started\n");
        return 2;
    }
    std::string error;
    if (!RegisterProgramResources(CardtakeResourceScripts(), error)) {
        std::fprintf(stderr, "Cardtake: %s\n", error.c_str());
        return 1;
    }
    // The skins and their settings document, and the editor's edition.
    RegisterVekGuiSelectorModule();
    // These registrations come before AfxWinMain so that the modules can be found by name once the
    // application runs.
    RegisterVekSerializerModule();
    RegisterTrellinkModule();
    return AfxWinMain();
}
