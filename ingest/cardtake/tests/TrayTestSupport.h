#pragma once
// What the tray icon's tests share: the program's resources, and a hidden
// owner window of `proc`, as the main dialog is while it sits in the tray.

#include "platform/kernel/Modules.h"
#include "platform/ui/Windows.h"

#include <span>
#include <string>

std::span<const CEmbeddedScript> CardtakeResourceScripts();

// Null when the resources or the window cannot be had.
inline HWND MakeTrayOwner(WNDPROC proc)
{
    std::string error;
    if (!RegisterProgramResources(CardtakeResourceScripts(), error))
        return nullptr;
    WNDCLASSW windowClass {};
    windowClass.lpfnWndProc = proc;
    windowClass.lpszClassName = u"TrayOwner";
    RegisterClassW(&windowClass);
    return CreateWindowExW(0, u"TrayOwner", u"owner", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr, nullptr, nullptr,
        nullptr);
}
