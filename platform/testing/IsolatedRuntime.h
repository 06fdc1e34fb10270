#pragma once
// A runtime folder and an object namespace of the test's own, so that its
// named objects, pipes, the bus and the editor peer meet nobody else's; the
// old values come back when it goes.

#include "platform/testing/TempDir.h"

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

#include <unistd.h>

class CIsolatedRuntime {
public:
    CIsolatedRuntime()
    {
        Save("XDG_RUNTIME_DIR", m_oldRuntime);
        Save("SUITE_OBJECT_NAMESPACE", m_oldSpace);
        setenv("XDG_RUNTIME_DIR", m_runtime.Narrow().c_str(), 1);
        const std::string token = "t-" + std::to_string(getpid()) + "-"
            + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
        setenv("SUITE_OBJECT_NAMESPACE", token.c_str(), 1);
    }
    ~CIsolatedRuntime()
    {
        Restore("XDG_RUNTIME_DIR", m_oldRuntime);
        Restore("SUITE_OBJECT_NAMESPACE", m_oldSpace);
    }
    CIsolatedRuntime(const CIsolatedRuntime&) = delete;
    CIsolatedRuntime& operator=(const CIsolatedRuntime&) = delete;

    const CTempDir& Folder() const { return m_runtime; }

private:
    static void Save(const char* name, std::optional<std::string>& into)
    {
        if (const char* value = std::getenv(name))
            into = value;
    }
    static void Restore(const char* name, const std::optional<std::string>& value)
    {
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }

    CTempDir m_runtime;
    std::optional<std::string> m_oldRuntime;
    std::optional<std::string> m_oldSpace;
};
