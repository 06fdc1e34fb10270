#pragma once
// A registry store, a home and an application key of the test's own, and
// the stored values read back byte for byte.

#include "platform/kernel/Registry.h"
#include "platform/testing/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

using StoredValue = std::pair<DWORD, std::vector<BYTE>>;

// REG_NONE and nothing when the value is missing.
inline StoredValue Stored(HKEY key, LPCWSTR name)
{
    DWORD type = REG_NONE;
    DWORD bytes = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS)
        return { REG_NONE, {} };
    std::vector<BYTE> data(bytes);
    RegQueryValueExW(key, name, nullptr, &type, data.data(), &bytes);
    return { type, data };
}

// What SetRegText writes: the units and the terminator.
inline StoredValue Sz(std::u16string_view text)
{
    std::vector<BYTE> bytes((text.size() + 1) * 2, 0);
    for (size_t i = 0; i < text.size(); ++i) {
        bytes[2 * i] = static_cast<BYTE>(text[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<BYTE>(text[i] >> 8);
    }
    return { REG_SZ, bytes };
}

inline StoredValue Dword(DWORD value)
{
    return { REG_DWORD, { static_cast<BYTE>(value), static_cast<BYTE>(value >> 8), static_cast<BYTE>(value >> 16),
                            static_cast<BYTE>(value >> 24) } };
}

inline const StoredValue kMissing { REG_NONE, {} };

class CRegistryFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("SUITE_USER_REGISTRY", m_dir.Narrow("user.db").c_str(), 1);
        UseHome("home");
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Orvane\\Serverlink", 0, nullptr, 0,
                      KEY_READ | KEY_WRITE, nullptr, &m_key, nullptr),
            ERROR_SUCCESS);
    }
    void TearDown() override { RegCloseKey(m_key); }

    // Another home is another user's data protection key.
    void UseHome(const std::string& name)
    {
        unsetenv("XDG_CONFIG_HOME");
        setenv("HOME", m_dir.Narrow(name).c_str(), 1);
        std::filesystem::create_directories(m_dir.Path() / name);
    }
    void Set(HKEY key, LPCWSTR name, DWORD type, const void* data, DWORD bytes)
    {
        ASSERT_EQ(RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), bytes), ERROR_SUCCESS);
    }
    void SetText(HKEY key, LPCWSTR name, std::u16string_view text, DWORD type = REG_SZ)
    {
        const std::u16string terminated(text);
        Set(key, name, type, terminated.c_str(), static_cast<DWORD>(2 * terminated.size() + 2));
    }
    void SetDword(HKEY key, LPCWSTR name, DWORD value) { Set(key, name, REG_DWORD, &value, 4); }
    // A subkey of the application key; the test closes it.
    HKEY SubKey(LPCWSTR name)
    {
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyExW(m_key, name, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
        return key;
    }
    bool HasSubKey(LPCWSTR name)
    {
        HKEY key = nullptr;
        if (RegOpenKeyExW(m_key, name, 0, KEY_READ, &key) != ERROR_SUCCESS)
            return false;
        RegCloseKey(key);
        return true;
    }
    // Every byte the store keeps on disk: the database and its log.
    std::string StoreFileBytes() const
    {
        std::string bytes;
        for (const char* suffix : { "", "-wal", "-journal" }) {
            const auto path = m_dir.Path() / (std::string("user.db") + suffix);
            if (std::filesystem::exists(path))
                bytes += ReadWholeFile(path);
        }
        return bytes;
    }

    CTempDir m_dir;
    HKEY m_key { nullptr };
};
