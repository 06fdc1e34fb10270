#pragma once
// What the engine's fuzz targets set up once per process: a runtime folder,
// a namespace for named objects, TEMP, registry stores and the program's
// profile, all inside the process's fuzz folder, so that no run touches
// the user's own state or another run's; the program's texts; headless
// message boxes (each input takes away what it showed).

#include "discwright/common/DiscwrightResources.h"
#include "platform/kernel/fuzz/FuzzFile.h"
#include "platform/ui/AppProfile.h"
#include "platform/ui/MessageBox.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

inline void SetUpEngineFuzzEnvironment()
{
    const CFuzzFolder& folder = FuzzFolder();
    const std::filesystem::path runtime = folder.File("run");
    const std::filesystem::path temp = folder.File("temp");
    std::filesystem::create_directories(runtime);
    std::filesystem::create_directories(temp);
    chmod(runtime.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    setenv("SUITE_OBJECT_NAMESPACE", ("fuzz" + std::to_string(getpid())).c_str(), 1);
    setenv("TEMP", temp.c_str(), 1);
    setenv("SUITE_USER_REGISTRY", folder.File("user.db").c_str(), 1);
    setenv("SUITE_MACHINE_REGISTRY", folder.File("machine.db").c_str(), 1);
    CAppProfile::Current().SetAppName(u"Discwright");
    CAppProfile::Current().SetRegistryKey(u"ORVANE");
    if (!RegisterDiscwrightResources())
        std::abort();
}
