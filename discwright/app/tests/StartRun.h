#pragma once
// The start tests' runs of the program (platform/testing/ProgramRun.h) and
// the surroundings they give it.

#include "platform/testing/ProgramRun.h"
#include "platform/testing/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

// The program's surroundings for a run on `display` in a folder of the
// test's: its runtime folder "run", its own registries, TEMP "temp" and the
// documents folder "documents" (the folders are the test's to make).
inline std::vector<std::pair<std::string, std::string>> DesktopEnvironment(const std::string& display, const CTempDir& dir)
{
    return { { "DISPLAY", display }, { "SUITE_DISPLAY", "x11" }, { "XDG_RUNTIME_DIR", dir.Narrow("run") },
        { "SUITE_USER_REGISTRY", dir.Narrow("user.db") }, { "SUITE_MACHINE_REGISTRY", dir.Narrow("machine.db") },
        { "TEMP", dir.Narrow("temp") }, { "XDG_DOCUMENTS_DIR", dir.Narrow("documents") } };
}
