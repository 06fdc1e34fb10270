/*
 * Keeps the numeric settings in one table, each row tying a value name to a record field through a
 * member pointer, and fills the default record by walking that table. A row sets exactly one of
 * its two pointers, DWORD or byte, and the loop relies on it. A text setting has no row and is set
 * apart.
 */
#include "serverlink/app/common/AppSettings.h"

#include <array>

namespace {

// Value names match without case: "AddToBin" is also the "AddTobin" that
// older settings hold.
const std::array<CSettingValue, 15> kValues { {
    { u"AddToBin", nullptr, &AppSettings::AddToBin, 1, true },
    { u"Clip", nullptr, &AppSettings::Clip, 1, true },
    { u"UsePrjDir", nullptr, &AppSettings::UsePrjDir, 0, true },
    { u"SameDir", nullptr, &AppSettings::SameDir, 1, true },
    { u"AutoRunWhenTaskChanges", &AppSettings::AutoRunWhenTaskChanges, nullptr, 1, true },
    { u"RegistClipAsTaskStarts", &AppSettings::RegistClipAsTaskStarts, nullptr, 1, true },
    { u"ThmnlCacheLimit", &AppSettings::ThmnlCacheLimit, nullptr, 128, false },
    { u"ThmnlWidth", &AppSettings::ThmnlWidth, nullptr, 108, false },
    { u"ThmnlHeight", &AppSettings::ThmnlHeight, nullptr, 60, false },
    { u"ThmnlWidthSmall", &AppSettings::ThmnlWidthSmall, nullptr, 54, false },
    { u"ThmnlHeightSmall", &AppSettings::ThmnlHeightSmall, nullptr, 30, false },
    { u"MXF", &AppSettings::MXF, nullptr, 1, false },
    { u"ShowAllDrives", &AppSettings::ShowAllDrives, nullptr, 0, false },
    { u"Timeout", &AppSettings::Timeout, nullptr, 2000, false },
    { u"PingTimeout", &AppSettings::PingTimeout, nullptr, 1500, false },
} };

} // namespace

std::span<const CSettingValue> SettingValues() { return kValues; }

AppSettings DefaultAppSettings()
{
    AppSettings settings;
    for (const CSettingValue& value : SettingValues()) {
        // The Timeout row stores 2000 through its DWORD pointer; AddToBin has none, so its 1 is
        // narrowed to a byte. A byte row's fallback must therefore stay within 255.
        if (value.dword != nullptr)
            settings.*value.dword = value.fallback;
        else
            settings.*value.byte = static_cast<BYTE>(value.fallback);
    }
    SetSettingText(settings.FindExt, kDefaultFindExt);
    return settings;
}
