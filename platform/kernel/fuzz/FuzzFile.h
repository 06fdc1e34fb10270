#pragma once
// The fuzz targets' input as a file, for readers that take a path. Each
// process has a folder of its own below the temp folder, removed at exit.
// An input is written beside the file and renamed over it, so a reader that
// keeps parsed files by identity (the profile cache) sees a new file every
// time, never the one before.

#include "platform/testing/TempDir.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

class CFuzzFolder {
public:
    const std::filesystem::path& Path() const { return m_folder.Path(); }
    std::filesystem::path File(const std::string& name) const { return m_folder.Path() / name; }
    std::u16string Wide(const std::string& name) const { return m_folder.Wide(name); }

    void Write(const std::string& name, const uint8_t* data, size_t size) const
    {
        const std::filesystem::path staged = File(name + ".staged");
        WriteWholeFile(staged, std::string(reinterpret_cast<const char*>(data), size));
        std::filesystem::rename(staged, File(name));
    }

private:
    CTempDir m_folder;
};

// The process's folder.
inline CFuzzFolder& FuzzFolder()
{
    static CFuzzFolder folder;
    return folder;
}

// Text of any bytes as UTF-16 units, one a byte: names may hold brackets,
// blanks, line breaks and units that are no valid text.
inline std::u16string FuzzUnits(const std::string& bytes) { return std::u16string(bytes.begin(), bytes.end()); }

// UTF-16 units of bytes taken two at a time, low byte first.
inline std::u16string FuzzWideUnits(const uint8_t* data, size_t size)
{
    std::u16string text;
    for (size_t i = 0; i + 1 < size; i += 2)
        text.push_back(static_cast<char16_t>(data[i] | data[i + 1] << 8));
    return text;
}
