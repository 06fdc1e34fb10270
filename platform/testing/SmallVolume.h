#pragma once
// A small file system of a test's own, to see what writes do when the disk
// is full: a tmpfs of a few kilobytes mounted on a fresh folder, unmounted
// when the object goes. Mounting needs the right to (root); where it is
// refused, IsMounted is false and the test skips.

#include "platform/testing/TempDir.h"

#include <cstddef>
#include <filesystem>
#include <string>

class CSmallVolume {
public:
    explicit CSmallVolume(std::size_t kilobytes);
    ~CSmallVolume();
    CSmallVolume(const CSmallVolume&) = delete;
    CSmallVolume& operator=(const CSmallVolume&) = delete;

    bool IsMounted() const { return m_mounted; }
    const std::filesystem::path& Path() const { return m_folder.Path(); }
    std::u16string Wide(const std::string& name) const { return m_folder.Wide(name); }

    // Fills what is left with one file; false when nothing could be written.
    bool Fill();
    // Removes the file Fill made.
    void Unfill();

private:
    CTempDir m_folder;
    bool m_mounted { false };
};
