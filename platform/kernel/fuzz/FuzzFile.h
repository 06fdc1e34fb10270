#pragma once
// The fuzz targets' input as a file, for readers that take a path. Each
// process has a folder of its own below the temp folder, removed at exit.
// An input is written beside the file and renamed over it, so a reader that
// keeps parsed files by identity (the profile cache) sees a new file every
// time, never the one before.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

class CFuzzFolder {
public:
    CFuzzFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "suite-fuzz-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            std::abort();
        m_path = pattern;
    }
    ~CFuzzFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    CFuzzFolder(const CFuzzFolder&) = delete;
    CFuzzFolder& operator=(const CFuzzFolder&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    std::filesystem::path File(const std::string& name) const { return m_path / name; }
    // UTF-16 for the wide calls; the folder's name is ASCII.
    std::u16string Wide(const std::string& name) const
    {
        const std::string narrow = File(name).string();
        return std::u16string(narrow.begin(), narrow.end());
    }

    void Write(const std::string& name, const uint8_t* data, size_t size) const
    {
        const std::filesystem::path target = File(name);
        const std::filesystem::path staged = File(name + ".staged");
        {
            std::ofstream out(staged, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
            if (!out)
                std::abort();
        }
        std::filesystem::rename(staged, target);
    }

private:
    std::filesystem::path m_path;
};

// The process's folder.
inline CFuzzFolder& FuzzFolder()
{
    static CFuzzFolder folder;
    return folder;
}
