#pragma once
// A folder of one test's own, made fresh below the system's temp folder and
// removed with everything in it when the test ends.

#include <filesystem>
#include <string>

class CTempDir {
public:
    CTempDir();
    ~CTempDir();
    CTempDir(const CTempDir&) = delete;
    CTempDir& operator=(const CTempDir&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    // The path of `name` inside the folder, as UTF-16 for the wide calls.
    std::u16string Wide(const std::string& name = {}) const;
    std::string Narrow(const std::string& name = {}) const;

private:
    std::filesystem::path m_path;
};

// Whole-file helpers for fixtures.
std::string ReadWholeFile(const std::filesystem::path& path);
void WriteWholeFile(const std::filesystem::path& path, const std::string& bytes);
// The bytes this process has read through read calls so far (rchar of
// /proc/self/io): what a step read is the difference around it.
unsigned long long BytesReadByProcess();
