#pragma once
// What the notification icon's tests share: a registry and home of the
// test's folder, the program's resources, and default settings with the
// destination folders there.

#include "serverlink/app/common/AppSettings.h"
#include "serverlink/app/common/ServerlinkServices.h"

#include "platform/testing/TempDir.h"

#include <cstdlib>

inline bool UseTestFolderForServerlink(const CTempDir& dir, CSharedSettings& settings)
{
    setenv("SUITE_USER_REGISTRY", dir.Narrow("user.db").c_str(), 1);
    setenv("SUITE_MACHINE_REGISTRY", dir.Narrow("machine.db").c_str(), 1);
    setenv("HOME", dir.Narrow("").c_str(), 1);
    settings.Change([&](AppSettings& s) {
        s = DefaultAppSettings();
        SetSettingText(s.DestDirForDL, dir.Wide("downloads"));
        SetSettingText(s.DestDirForTC, dir.Wide("transcoded"));
    });
    return RegisterServerlinkResources();
}

inline void LeaveTestFolder()
{
    unsetenv("SUITE_USER_REGISTRY");
    unsetenv("SUITE_MACHINE_REGISTRY");
}
