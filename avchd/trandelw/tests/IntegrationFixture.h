/*
 * Runs the converter as a child process against a private installation and reads back what it left
 * behind. SetUp lays out the program folder and points the registry, home, XDG and desktop
 * variables into one temporary root, so it has to finish before a test places files or starts
 * anything. The child and the test process then share the same stores through the environment: the
 * test plants state with the file and registry helpers, runs the step, and checks its exit code,
 * registry values, desktop entries and message boxes.
 */
#pragma once
// A test installation of the converter for the end of its settings mode:
// the probe program copied in as <root>/inst/bin/trandelw beside stand-ins
// for the other AVCHD programs, and a machine store, data and config
// folders, a desktop and message boxes of the test's own.
#include "avchd/trandelw/ShellIntegration.h"
#include "platform/base/TextConv.h"
#include "platform/kernel/CommandLine.h"
#include "platform/kernel/Handles.h"
#include "platform/kernel/Processes.h"
#include "platform/kernel/Registry.h"
#include "platform/kernel/Waits.h"
#include "platform/testing/IsolatedRuntime.h"
#include "platform/testing/SharedMessageBoxes.h"
#include "platform/testing/TempDir.h"
#include "platform/ui/WindowTypes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

class CTestInstallation : public testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(Bin());
        // The folder has to exist first, since copy_file makes no parents. A failed copy throws,
        // which fails the test before its body runs.
        fs::copy_file(INTEGRATION_PROBE, Converter());
        for (const char* standIn : { "pevrinw", "codectune", "trandels", "pevrins" })
            StandIn(standIn);
        fs::create_directories(Desktop());
        const std::pair<const char*, std::string> variables[] = {
            { "SUITE_USER_REGISTRY", m_root.Narrow("user.db") },
            { "SUITE_MACHINE_REGISTRY", m_root.Narrow("machine.db") },
            { "HOME", m_root.Narrow("home") },
            { "XDG_DATA_HOME", m_root.Narrow("home/.local/share") },
            { "XDG_CONFIG_HOME", m_root.Narrow("home/.config") },
            { "XDG_DATA_DIRS", m_root.Narrow("share") },
            { "XDG_CONFIG_DIRS", m_root.Narrow("xdg") },
            { "XDG_DESKTOP_DIR", Desktop() },
        };
        for (const auto& [name, value] : variables) {
            setenv(name, value.c_str(), 1);
            // Only the pointer is kept. That holds because the names are string literals, which
            // outlive the local array they are listed in.
            m_set.push_back(name);
        }
        // Values inherited from the session running the tests would otherwise steer the child, for
        // example by the desktop in use or by another installation root.
        for (const char* name : { "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID",
                 "SUITE_WINDOWS_VERSION", "SUITE_INSTALL_ROOT", "ProgramFiles", "CommonProgramFiles" })
            unsetenv(name);
    }
    void TearDown() override
    {
        // The variables are removed, not put back to what they were before the test; the next
        // SetUp sets them afresh.
        for (const char* name : m_set)
            unsetenv(name);
        // This one is not in m_set, because a test sets it in its own body, so it is cleared by
        // name to keep the next test from inheriting it.
        unsetenv("SUITE_WINDOWS_VERSION");
    }

    std::string Bin() const { return m_root.Narrow("inst/bin"); }
    std::string Converter() const { return Bin() + "/trandelw"; }
    std::string ProgramFiles() const { return m_root.Narrow("inst/lib/suite"); }
    std::string Desktop() const { return m_root.Narrow("Desktop"); }
    std::string Applications() const { return m_root.Narrow("share/applications"); }
    std::string MachineMimeApps() const { return m_root.Narrow("xdg/mimeapps.list"); }

    void StandIn(const std::string& name)
    {
        // Calling this again puts back a program that a test has removed. The mode is set as a
        // whole, so the script is executable whatever mode the write gave it.
        WriteWholeFile(Bin() + "/" + name, "#!/bin/sh\nexit 0\n");
        fs::permissions(Bin() + "/" + name, static_cast<fs::perms>(0755));
    }

    // A filter file at `path`, `hoursOld` hours old.
    static void PlaceFile(const std::string& path, int hoursOld, const std::string& data = "filter")
    {
        fs::create_directories(fs::path(path).parent_path());
        WriteWholeFile(path, data);
        // The time is set after the write, because writing stamps the file with the present. With
        // hoursOld 10 the file counts as last changed ten hours ago, and with 0 as just now.
        fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(hoursOld));
    }
    // Every filter beside the converter, as the installation places them
    // in this test (`hoursOld` hours old).
    void PlaceFiltersBeside(int hoursOld = 10)
    {
        // Each file holds its own class id as its bytes. The default age of 10 leaves room for a
        // test to place a newer copy, say 1 hour old, or an older one, say 20.
        for (const avchd::CFilterFile& row : avchd::kFilterFiles)
            PlaceFile(Bin() + "/" + row.file, hoursOld, row.classId);
    }
    // The folder of the table for a row, as the installation lays it out.
    std::string InstalledPath(const avchd::CFilterFile& row) const
    {
        std::string base = std::string(row.baseVariable) == "%ProgramFiles%" ? ProgramFiles()
                                                                              : ProgramFiles() + "/Common Files";
        std::string folder = row.folder;
        std::replace(folder.begin(), folder.end(), '\\', '/');
        return base + "/" + folder + "/" + row.file;
    }

    // The converter (or a verb's command) run to its end; its exit code.
    static int Run(const std::vector<std::string>& arguments)
    {
        // The first argument is the program itself, as CreateProcessA gets no separate application
        // name and takes it from the joined line. JoinArguments works on UTF-16, hence the way
        // there and back.
        std::vector<std::u16string> wide;
        for (const std::string& a : arguments) {
            std::u16string w;
            Utf8ToUtf16(a, w);
            wide.push_back(w);
        }
        std::string line;
        Utf16ToUtf8(JoinArguments(wide), line);
        STARTUPINFOA startup { sizeof(STARTUPINFOA), STARTF_USESHOWWINDOW, SW_HIDE };
        PROCESS_INFORMATION info {};
        if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
            return -2;
        // Stays -1 when the child has not ended within two minutes, and a child that cannot start
        // gives -2, so neither can be mistaken for the step's outcomes 0, 1 and 2.
        DWORD code = static_cast<DWORD>(-1);
        if (WaitForSingleObject(info.hProcess, 120000) == WAIT_OBJECT_0)
            GetExitCodeProcess(info.hProcess, &code);
        CloseHandle(info.hProcess);
        CloseHandle(info.hThread);
        return static_cast<int>(code);
    }
    int InstallStep() const { return Run({ Converter(), "--install-step" }); }

    static std::optional<std::string> Value(HKEY root, const std::string& path, const char* name = nullptr)
    {
        // A missing key, a missing value and one that does not fit in 4095 bytes all come back as
        // nullopt. Without a name the key's default value is read.
        HKEY key = nullptr;
        if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
            return std::nullopt;
        char text[4096];
        DWORD bytes = sizeof(text) - 1;
        DWORD type = 0;
        const LONG read = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &bytes);
        RegCloseKey(key);
        if (read != ERROR_SUCCESS)
            return std::nullopt;
        // A stored string normally counts its closing zero, so "TRANDEL" arrives as 8 bytes and is
        // returned as 7 characters. Only one zero is dropped, and an empty value is not indexed.
        return std::string(text, bytes > 0 && text[bytes - 1] == 0 ? bytes - 1 : bytes);
    }
    static void SetDefault(HKEY root, const std::string& path, const std::string& value)
    {
        HKEY key = nullptr;
        // ASSERT_EQ leaves only this helper, which must return void for it; the calling test goes
        // on with the failure recorded.
        ASSERT_EQ(RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
        RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
            static_cast<DWORD>(value.size() + 1));
        RegCloseKey(key);
    }

    // The value of `key` in a desktop entry's main group, as written.
    static std::optional<std::string> EntryValue(const std::string& file, const std::string& key)
    {
        // The first line that starts with the key and '=' wins, so "Name" does not match
        // "Name[ja]=". Groups are not told apart, which works while the main group comes first and
        // holds the key.
        std::istringstream in(ReadWholeFile(file));
        for (std::string line; std::getline(in, line);)
            if (line.starts_with(key + "="))
                return line.substr(key.size() + 1);
        return std::nullopt;
    }

    // The Exec line of `entry` for `file`, as a file manager makes it: the
    // string escapes undone, the words split at blanks outside quotes
    // (where '\' escapes the next character), %f the file, %% a '%'.
    static std::vector<std::string> ExpandExec(const std::string& entry, const std::string& file)
    {
        const std::string exec = EntryValue(entry, "Exec").value_or("");
        std::string unescaped;
        for (size_t i = 0; i < exec.size(); ++i) {
            // An unknown escape keeps its backslash for the second pass: \" passes through here
            // and becomes a plain quote there. Four backslashes inside quotes become two here and
            // one in the end.
            if (exec[i] == '\\' && i + 1 < exec.size() && std::string("sntr\\").find(exec[i + 1]) != std::string::npos) {
                const char next = exec[++i];
                unescaped += next == 's' ? ' ' : next == 'n' ? '\n' : next == 't' ? '\t' : next == 'r' ? '\r' : '\\';
            } else {
                unescaped += exec[i];
            }
        }
        std::vector<std::string> words;
        std::string word;
        bool quoted = false;
        bool inWord = false;
        for (size_t i = 0; i < unescaped.size(); ++i) {
            const char c = unescaped[i];
            if (quoted && c == '\\' && i + 1 < unescaped.size()) {
                word += unescaped[++i];
            } else if (c == '"') {
                quoted = !quoted;
                // An opening quote already starts a word, so "" gives an empty argument instead of
                // none.
                inWord = true;
            } else if (!quoted && c == ' ') {
                if (inWord)
                    words.push_back(word);
                word.clear();
                inWord = false;
            } else if (c == '%' && i + 1 < unescaped.size()) {
                const char code = unescaped[++i];
                // The file name goes straight into the current word and is not scanned again, so
                // "/m/a b.mts" stays one argument despite its blank. Other field codes expand to
                // nothing, though a word made of one alone still counts, as an empty argument.
                word += code == 'f' ? file : code == '%' ? "%" : "";
                inWord = true;
            } else {
                word += c;
                inWord = true;
            }
        }
        // The last word has no blank after it to close it, so it is added here. An entry without
        // an Exec line gives no words at all.
        if (inWord)
            words.push_back(word);
        return words;
    }

    // Members are built in this order before SetUp runs and destroyed in reverse after TearDown,
    // so the root outlives the message box folder.
    CIsolatedRuntime m_runtime;
    CTempDir m_root;
    CSharedMessageBoxFolder m_boxes;
    std::vector<const char*> m_set;
};
