#pragma once
// A memory context to lay text out on, and the user's input locales set in
// a registry store of the test's own.

#include "platform/gdi/DeviceContext.h"
#include "platform/kernel/Registry.h"
#include "platform/testing/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

class MenuTextTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("SUITE_USER_REGISTRY", m_dir.Narrow("user.db").c_str(), 1);
        m_dc = CreateCompatibleDC(nullptr);
        m_bitmap = CreateCompatibleBitmap(m_dc, 64, 64);
        SelectObject(m_dc, m_bitmap);
    }
    void TearDown() override
    {
        DeleteDC(m_dc);
        DeleteObject(m_bitmap);
        unsetenv("SUITE_USER_REGISTRY");
    }

    // The input locales, first to last, as layout identifiers ("00000411").
    void SetInputLocales(const std::vector<std::u16string>& layouts)
    {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Keyboard Layout\\Preload", 0, nullptr, 0, KEY_ALL_ACCESS,
                      nullptr, &key, nullptr),
            ERROR_SUCCESS);
        for (char16_t n = u'1'; n <= u'9'; ++n) {
            const char16_t name[2] { n, u'\0' };
            RegDeleteValueW(key, name);
        }
        for (size_t i = 0; i < layouts.size(); ++i) {
            const std::u16string name(1, static_cast<char16_t>(u'1' + i));
            RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(layouts[i].c_str()),
                static_cast<DWORD>((layouts[i].size() + 1) * sizeof(char16_t)));
        }
        RegCloseKey(key);
    }

    CTempDir m_dir;
    HDC m_dc { nullptr };
    HBITMAP m_bitmap { nullptr };
};

inline LOGFONTW MenuFont(const std::u16string& face, LONG size, BOOL italic = FALSE)
{
    // As a font description makes it: the em in pixels, antialiased.
    LOGFONTW font;
    font.lfHeight = -size;
    font.lfWeight = FW_NORMAL;
    font.lfItalic = static_cast<BYTE>(italic);
    font.lfQuality = ANTIALIASED_QUALITY;
    std::copy(face.begin(), face.end(), font.lfFaceName);
    return font;
}
