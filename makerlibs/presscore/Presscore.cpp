#include "makerlibs/presscore/Presscore.h"

#include "makerlibs/presscore/PresscoreLine.h"
#include "makerlibs/presscore/PresscoreSegment.h"
#include "platform/kernel/InstallLayout.h"
#include "platform/kernel/Modules.h"

#include <cstring>
#include <exception>
#include <new>

int32_t PresscoreEncode(const PresscoreArgs* args)
{
    if (args == nullptr || args->size != kPresscoreArgsSize || args->commandLine == nullptr)
        return PRESSCORE_E_USAGE;
    try {
        // An empty line is a usage error: a host whose line could not be
        // narrowed hands one over, and nothing encoded is no success.
        CPresscoreJob job;
        if (!ParsePresscoreLine(std::string_view(args->commandLine, std::strlen(args->commandLine)), job))
            return PRESSCORE_E_USAGE;
        return EncodePresscoreSegment(job);
    } catch (const std::bad_alloc&) {
        return PRESSCORE_E_MEMORY;
    }
}

HMODULE RegisterPresscoreModule() { return RegisterPresscoreModule(GetProgramFolder()); }

HMODULE RegisterPresscoreModule(const std::u16string& folder)
{
    return RegisterModule(CModuleDefinition { kPresscoreModuleName, folder,
        { CModuleExport { nullptr, kPresscoreEncodeOrdinal, EntryAddress(&PresscoreEncode) } } });
}
