// The host with Presscore doubles beside the program and in the current
// folder, each writing which copy it is and the bytes it was given to the
// file PRESSBOX_PROBE_RECORD names; for tests of where the host looks.

#include "makerlibs/presscore/PresscoreArgs.h"
#include "platform/kernel/Environment.h"
#include "platform/kernel/InstallLayout.h"
#include "platform/kernel/Modules.h"
#include "platform/kernel/WinMain.h"
#include "pressbox/PressboxHost.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

int32_t Record(const char* place, const PresscoreArgs* args)
{
    std::ofstream out(std::getenv("PRESSBOX_PROBE_RECORD"), std::ios::binary);
    out << place << '\n' << args->commandLine;
    return 0;
}

int32_t ProgramCopy(const PresscoreArgs* args) { return Record("program", args); }
int32_t CurrentCopy(const PresscoreArgs* args) { return Record("current", args); }

void Install(const std::u16string& folder, PresscoreEncodeEntry entry)
{
    RegisterModule(CModuleDefinition { kPresscoreModuleName, folder,
        { CModuleExport { nullptr, kPresscoreEncodeOrdinal, EntryAddress(entry) } } });
}

} // namespace

int wWinMain(HINSTANCE, HINSTANCE, LPWSTR commandLine, int)
{
    Install(GetProgramFolder(), &ProgramCopy);
    WCHAR current[4096] {};
    if (GetCurrentDirectoryW(4096, current) == 0)
        return 2;
    Install(current, &CurrentCopy);
    return RunSegmentEncoder(commandLine);
}
