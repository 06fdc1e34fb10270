#pragma once
// Fixtures of the menu tests: a style file with its resource folder in a
// test's own temp folder, and pictures written into it.

#include "discwright/engine/CIniArchive.h"
#include "discwright/menu/CDvdMenuStyle.h"
#include "platform/gdi/CImage.h"
#include "platform/kernel/Profile.h"
#include "platform/testing/TempDir.h"

#include <filesystem>
#include <string>

class CStyleFixture {
public:
    CStyleFixture()
    {
        std::filesystem::create_directories(m_dir.Path() / "Blue");
        m_style.SetPath(CString(m_dir.Wide("Blue.style")));
    }

    // The style file's whole text, renamed into place, so that the profile
    // calls read it as a new file.
    void WriteStyle(const std::string& text) const
    {
        WriteWholeFile(m_dir.Path() / "Blue.style.new", text);
        std::filesystem::rename(m_dir.Path() / "Blue.style.new", m_dir.Path() / "Blue.style");
    }
    CIniArchive Archive(const char16_t* section) const
    {
        CIniArchive archive(m_style.GetPath());
        archive.SetSection(section);
        return archive;
    }
    // A width × height picture in the resource folder.
    void WritePicture(const std::string& name, int width, int height) const
    {
        CImage picture;
        picture.Create(width, height, 24);
        picture.Save(CString(m_dir.Wide("Blue/" + name)));
    }
    std::filesystem::path Resource(const std::string& name) const { return m_dir.Path() / "Blue" / name; }
    CString ResourceWide(const std::string& name) const { return CString(m_dir.Wide("Blue/" + name)); }
    CDvdMenuStyle* Style() { return &m_style; }

private:
    CTempDir m_dir;
    CDvdMenuStyle m_style;
};
