#pragma once
// The path of the editor's per-user skin settings document:
// <settings folder>[/Oem/<5 digits>][/User/<name>]/Setting/VekGuiSettings.esp,
// with "OemCode" and "UserName" read from SOFTWARE\Orvane\Kavel\5.00\App
// (the user's key first). Every missing folder level up to "Setting" is
// made on the way.

#include "platform/base/CString.h"
#include "platform/base/WinError.h"

constexpr const char16_t* kVekAppKey = u"SOFTWARE\\Orvane\\Kavel\\5.00\\App";

// FALSE for a user name that cannot stay one folder level below "User": a
// separator, "..", or a control character counts as no name.
BOOL IsPlainUserName(const CString& name);

// The settings folder's failure as it is (the path is then empty).
HRESULT GetSkinSettingsPath(CString& path);
