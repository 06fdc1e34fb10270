#pragma once
// What the list benchmarks stand on: a registry, runtime and application
// of their own, the program's resources, and a shown parent window.

#include "serverlink/app/common/tests/TestServerlinkApp.h"

#include "platform/testing/IsolatedRuntime.h"
#include "platform/testing/TempDir.h"
#include "platform/ui/CWinApp.h"
#include "platform/ui/tests/UserInput.h"
#include "platform/ui/tests/WindowTestSupport.h"

#include <chrono>
#include <cstdlib>

inline double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

class CBenchmarkSetup {
public:
    CBenchmarkSetup()
    {
        app.SetRegistryKey(u"Orvane");
        RegisterControlClasses();
        parent.SubclassWindow(windows.Create(u"Parent", WS_POPUP | WS_VISIBLE, nullptr, 0, RECT { 0, 0, 800, 600 }));
    }
    ~CBenchmarkSetup()
    {
        parent.DestroyWindow();
        user::Pump();
    }
    CBenchmarkSetup(const CBenchmarkSetup&) = delete;
    CBenchmarkSetup& operator=(const CBenchmarkSetup&) = delete;

    // In this order: the registry store before anything reads it, the
    // resources before the application object.
    CTempDir dir;
    bool registrySet { setenv("SUITE_USER_REGISTRY", dir.Narrow("user.db").c_str(), 1) == 0 };
    CIsolatedRuntime runtime;
    bool ready { RegisterServerlinkResources() }; // the resources are registered
    CWinApp app { u"Serverlink" };
    CTestServerlinkApp services;
    CRecordingClass windows;
    CWnd parent;
};
