#pragma once
// A test's own registry stores and application-data folder, and the
// editor's skin settings document written where the selector reads it.

#include "skinlib/tests/RegistryFixture.h"

#include "makerlibs/vekserializer/VekSerializer.h"

#include <cstdlib>
#include <optional>
#include <string>

class CSkinSettingsFixture : public CRegistryFixture {
protected:
    void SetUp() override
    {
        CRegistryFixture::SetUp();
        if (const char* before = std::getenv("XDG_CONFIG_HOME"))
            m_savedConfig = before;
        std::filesystem::create_directory(m_dir.Path() / "config");
        setenv("XDG_CONFIG_HOME", m_dir.Narrow("config").c_str(), 1);
        RegisterVekSerializerModule();
    }
    void TearDown() override
    {
        if (m_savedConfig)
            setenv("XDG_CONFIG_HOME", m_savedConfig->c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        CRegistryFixture::TearDown();
    }

    // The settings folder of a user without OEM code or user name.
    std::filesystem::path SettingFolder() const { return m_dir.Path() / "config/Orvane/Kavel/5.00/Setting"; }

    // The document with the values given (an empty optional leaves one out).
    void WriteSettings(std::optional<std::string> skin, std::optional<int> r = {}, std::optional<int> g = {},
        std::optional<int> b = {}) const
    {
        std::string values;
        if (skin)
            values += "<skinsetting:Skin>" + *skin + "</skinsetting:Skin>";
        const std::pair<const char*, std::optional<int>> colours[] = { { "SkinColorR", r }, { "SkinColorG", g },
            { "SkinColorB", b } };
        for (const auto& [name, value] : colours) {
            if (value)
                values += std::string("<skinsetting:") + name + ">" + std::to_string(*value) + "</skinsetting:" + name + ">";
        }
        std::filesystem::create_directories(SettingFolder());
        WriteWholeFile(SettingFolder() / "VekGuiSettings.esp",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<kavel:kavel xmlns:kavel=\"http://www.orvane.com/ns/kavel\" "
            "xmlns:skinsetting=\"http://www.orvane.com/ns/kavel/skinsetting\">"
            "<skinsetting:skinsetting><skinsetting:Kavel>"
                + values + "</skinsetting:Kavel></skinsetting:skinsetting></kavel:kavel>\n");
    }

    std::optional<std::string> m_savedConfig;
};
