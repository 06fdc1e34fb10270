#pragma once
// Fixtures of the style tests: a folder of style files with their resource
// folders in a test's own temp folder, and style texts built from a few
// parts: the STYLE keys, navigation buttons and a page label that need no
// pictures, and a grid or fixed layout.

#include "platform/base/CString.h"
#include "platform/gdi/CImage.h"
#include "platform/testing/TempDir.h"

#include <filesystem>
#include <string>

class CStyleFolder {
public:
    // Written beside and renamed into place, so that the profile calls read
    // it as a new file.
    CString Write(const std::string& name, const std::string& text) const
    {
        std::filesystem::create_directories(m_dir.Path() / Title(name));
        WriteWholeFile(m_dir.Path() / (name + ".new"), text);
        std::filesystem::rename(m_dir.Path() / (name + ".new"), m_dir.Path() / name);
        return Wide(name);
    }
    // A width × height picture in the style's resource folder, of one colour
    // (red in the low byte) or, with `checker`, black and white pixels.
    void WritePicture(const std::string& style, const std::string& name, int width, int height,
        COLORREF color = 0x808080, bool checker = false) const
    {
        std::filesystem::create_directories(m_dir.Path() / Title(style));
        CImage picture;
        picture.Create(width, height, 24);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                BYTE* p = static_cast<BYTE*>(picture.GetPixelAddress(x, y));
                const COLORREF c = checker ? ((x + y) % 2 != 0 ? 0xFFFFFF : 0) : color;
                p[0] = GetBValue(c);
                p[1] = GetGValue(c);
                p[2] = GetRValue(c);
            }
        picture.Save(CString(m_dir.Wide(Title(style) + "/" + name)));
    }
    CString Wide(const std::string& name) const { return CString(m_dir.Wide(name)); }
    CString Folder() const { return CString(m_dir.Wide()) + u"/"; }
    const std::filesystem::path& Path() const { return m_dir.Path(); }

private:
    static std::string Title(const std::string& name) { return name.substr(0, name.rfind('.')); }
    CTempDir m_dir;
};

// [STYLE] with version 1.2 unless `keys` say otherwise (its keys come first).
inline std::string StyleSection(const std::string& keys)
{
    return "[STYLE]\n" + keys + "MAJORVERSION=1\nMINORVERSION=2\n";
}

inline std::string NavAndLabel()
{
    return "[PREV_BUTTON]\nLEFT=10\nTOP=400\nRIGHT=40\nBOTTOM=430\n"
           "[NEXT_BUTTON]\nLEFT=50\nTOP=400\nRIGHT=80\nBOTTOM=430\n"
           "[TOP_BUTTON]\nLEFT=90\nTOP=400\nRIGHT=120\nBOTTOM=430\n"
           "[UP_BUTTON]\nLEFT=130\nTOP=400\nRIGHT=160\nBOTTOM=430\nZOOM=50\n"
           "[PAGE_LABEL]\nLEFT=100\nTOP=10\nRIGHT=300\nBOTTOM=40\nTEXT=Menu\nTEXTCOLOR=0x123456\nZOOM=80\n"
           "EDGE=1\nEDGE_COLOR1=0x00FF00\n";
}

// A grid style's area and a template set 150 × 100 pixels in size.
inline std::string GridSets(const std::string& area = "LEFT=0\nTOP=0\nRIGHT=600\nBOTTOM=300\n")
{
    return "[BUTTON_SET_AREA]\n" + area
        + "[BUTTON_SET1]\nALIGN=0\n"
          "[BUTTON_SET1_MAIN_BUTTON]\nLEFT=4\nTOP=4\nRIGHT=146\nBOTTOM=60\nZOOM=70\n"
          "[BUTTON_SET1_SUB_BUTTON]\nLEFT=4\nTOP=64\nRIGHT=146\nBOTTOM=96\n";
}

// `count` sets at fixed places; the second has no thumbnail, the third a
// picture frame (frame.bmp, 20 × 10, which the caller writes).
inline std::string FixedSets(int count)
{
    std::string text;
    for (int i = 1; i <= count; ++i) {
        const std::string s = "BUTTON_SET" + std::to_string(i);
        const int top = 100 * i;
        text += "[" + s + "]\nTHUMBNAIL=" + (i == 2 ? "0" : "1") + "\nPICTURE_FRAME=" + (i == 3 ? "1" : "0") + "\n";
        text += "[" + s + "_MAIN_BUTTON]\nLEFT=10\nTOP=" + std::to_string(top) + "\nRIGHT=90\nBOTTOM="
            + std::to_string(top + 60) + "\n";
        text += "[" + s + "_SUB_BUTTON]\nLEFT=100\nTOP=" + std::to_string(top) + "\nRIGHT=120\nBOTTOM="
            + std::to_string(top + 20) + "\n";
        text += "[" + s + "_BUTTON_LABEL]\nLEFT=10\nTOP=" + std::to_string(top + 62) + "\nRIGHT=90\nBOTTOM="
            + std::to_string(top + 80) + "\nTEXT=T" + std::to_string(i) + "\n";
        text += "[" + s + "_PICTURE_FRAME]\nLEFT=5\nTOP=" + std::to_string(top - 5) + "\nFILENAME=frame.bmp\n";
    }
    return text;
}
