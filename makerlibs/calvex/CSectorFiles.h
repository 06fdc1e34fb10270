#pragma once
// A VOBS as 2048-byte sectors numbered from 0, spread over files of at most
// `sectorsPerFile` sectors each (VTS_01_1.VOB, VTS_01_2.VOB, ...); a written
// sector can be written again, as the navigation packs are once the VOB
// is complete. Failures throw CBuildStop with the Win32 code.

#include "platform/base/WinTypes.h"

#include <functional>
#include <string>
#include <vector>

constexpr size_t kSectorBytes = 2048;

// What ends a build early: a stop, a failure, or a file error's Win32 code.
struct CBuildStop {
    DWORD status { 0 };
};

class CFileHandle {
public:
    CFileHandle() = default;
    explicit CFileHandle(int fd) : m_fd(fd) {}
    ~CFileHandle() { Close(); }
    CFileHandle(CFileHandle&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    CFileHandle& operator=(CFileHandle&& other) noexcept;
    CFileHandle(const CFileHandle&) = delete;
    CFileHandle& operator=(const CFileHandle&) = delete;
    int Fd() const { return m_fd; }
    // Throws on a failed close, which is where a full disc may show.
    void Close();

private:
    int m_fd { -1 };
};

// Creates `path` new and writes all of `bytes`.
void WriteNewFile(const std::string& path, const std::vector<BYTE>& bytes);
[[noreturn]] void ThrowFileError(int error);

class CSectorFiles {
public:
    using CNamer = std::function<std::string(size_t index)>;
    CSectorFiles(CNamer namer, DWORD sectorsPerFile, size_t maxFiles);
    DWORD Count() const { return m_count; }
    DWORD Append(const BYTE* sector);
    void Rewrite(DWORD sector, const BYTE* data);
    // Flushes and closes; a set without sectors leaves no file.
    void Close();

private:
    void Flush();
    CNamer m_namer;
    DWORD m_sectorsPerFile;
    size_t m_maxFiles;
    std::vector<CFileHandle> m_files;
    std::vector<BYTE> m_pending; // sectors not yet written, for fewer calls
    DWORD m_pendingFirst { 0 };
    DWORD m_count { 0 };
};
