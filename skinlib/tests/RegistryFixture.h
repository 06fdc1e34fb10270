/*
 * Points two environment variables at files in a temporary directory, so that registry calls made
 * by a test stay in stores of its own. A derived SetUp has to call this one before it touches the
 * registry. The variables are unset in TearDown, while the directory object is still alive.
 */
#pragma once
// A test's own registry stores, and values written into them.

#include "platform/kernel/Registry.h"
#include "platform/testing/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

class CRegistryFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("SUITE_USER_REGISTRY", m_dir.Narrow("user.db").c_str(), 1);
        setenv("SUITE_MACHINE_REGISTRY", m_dir.Narrow("machine.db").c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("SUITE_USER_REGISTRY");
        unsetenv("SUITE_MACHINE_REGISTRY");
    }

    // `bytes` as written, so a text can go in without its terminator.
    static void SetValue(HKEY root, const char16_t* path, const char16_t* name, DWORD type, const void* bytes, DWORD size)
    {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(bytes), size), ERROR_SUCCESS);
        RegCloseKey(key);
    }
    static void SetText(HKEY root, const char16_t* path, const char16_t* name, const std::u16string& text,
        DWORD type = REG_SZ, bool terminated = true)
    {
        // The size is in bytes: "abcd" takes (4 + 1) * 2 = 10 with its terminator and 8 without.
        SetValue(root, path, name, type, text.c_str(), static_cast<DWORD>((text.size() + (terminated ? 1 : 0)) * 2));
    }

    CTempDir m_dir;
};
