#pragma once
// What a test of the editor link needs for itself: a runtime folder (the
// pipe's socket), a namespace for the shared block and its mutex, a TEMP
// and a fresh work folder state, all given back when the test ends.

#include "discwright/engine/HostWorkFolder.h"
#include "discwright/engine/MakerLibraries.h"
#include "makerlibs/picdec/Picdec.h"
#include "makerlibs/stalwick/Stalwick.h"
#include "platform/ui/AppProfile.h"
#include "platform/base/CString.h"
#include "platform/testing/TempDir.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

// A test's path for the wide calls; empty when it is not UTF-8.
inline CString WidePath(const std::filesystem::path& path)
{
    CString text;
    if (!CString::FromUtf8(path.string(), text))
        text.Empty();
    return text;
}

// The maker's libraries a movie needs: the decoder and the audio reader.
inline void RegisterMovieLibraries()
{
    InstallDelayLoadHooks();
    RegisterPicdecModule();
    RegisterStalwickModule();
}

class CHostTestEnvironment {
public:
    CHostTestEnvironment()
    {
        static std::atomic<int> counter { 0 };
        Save("XDG_RUNTIME_DIR");
        Save("SUITE_OBJECT_NAMESPACE");
        Save("TEMP");
        Save("SUITE_USER_REGISTRY");
        Save("SUITE_MACHINE_REGISTRY");
        m_runtime = m_folder.Path() / "run";
        std::filesystem::create_directory(m_runtime);
        chmod(m_runtime.c_str(), 0700);
        m_temp = m_folder.Path() / "temp";
        std::filesystem::create_directory(m_temp);
        setenv("XDG_RUNTIME_DIR", m_runtime.c_str(), 1);
        const std::string space = "hosttest" + std::to_string(getpid()) + "n" + std::to_string(counter++);
        setenv("SUITE_OBJECT_NAMESPACE", space.c_str(), 1);
        setenv("TEMP", m_temp.c_str(), 1);
        ResetWorkFolderState();
    }
    ~CHostTestEnvironment()
    {
        ResetWorkFolderState();
        for (const auto& [name, value] : m_saved) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }
    CHostTestEnvironment(const CHostTestEnvironment&) = delete;
    CHostTestEnvironment& operator=(const CHostTestEnvironment&) = delete;

    const std::filesystem::path& Folder() const { return m_folder.Path(); }

    // Registry stores of the test's own, and the program's profile in them.
    void UseOwnProfile() const
    {
        setenv("SUITE_USER_REGISTRY", (m_folder.Path() / "user.db").c_str(), 1);
        setenv("SUITE_MACHINE_REGISTRY", (m_folder.Path() / "machine.db").c_str(), 1);
        CAppProfile::Current().SetAppName(u"Discwright");
        CAppProfile::Current().SetRegistryKey(u"ORVANE");
    }
    const std::filesystem::path& Temp() const { return m_temp; }

private:
    void Save(const char* name)
    {
        const char* value = std::getenv(name);
        m_saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }

    CTempDir m_folder;
    std::filesystem::path m_runtime;
    std::filesystem::path m_temp;
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};
