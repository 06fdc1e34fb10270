// Makes the seeds of the style fuzz targets from the shipped styles (copied
// beside this program): their .style texts, and their cache files as the
// library writes them, at versions 1.0, 1.1, 1.2 and 2.0.
//
//   discwright_menu_fuzz_style_seeds <folder>

#include "discwright/engine/CBlobStream.h"
#include "discwright/menu/CDvdMenuStyleManager.h"
#include "platform/testing/TempDir.h"

#include <filesystem>
#include <iostream>
#include <string>

namespace fs = std::filesystem;

// Each style is loaded once and written four times, with only its version fields changed in
// between. A style that fails to load ends the run with 1, and the seeds written up to then stay
// on disk.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: " << argv[0] << " <seed folder>\n";
        return 2;
    }
    const fs::path files = fs::path(argv[1]) / "discwright_menu_fuzz_style_file";
    const fs::path caches = fs::path(argv[1]) / "discwright_menu_fuzz_style_cache";
    fs::create_directories(files);
    fs::create_directories(caches);
    std::string folder;
    GetStyleFolder().ToUtf8(folder);
    int written = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() != ".style")
            continue;
        const std::string title = entry.path().stem().string();
        // The text is copied before the load, byte for byte, so this seed doesn't depend on how
        // the style is parsed.
        WriteWholeFile(files / (title + ".style"), ReadWholeFile(entry.path()));
        CDvdMenuStyle style;
        CString path;
        CString::FromUtf8(entry.path().string(), path);
        if (!style.Load(path))
            return 1;
        for (const auto& [major, minor] : { std::pair { 1, 0 }, std::pair { 1, 1 }, std::pair { 1, 2 }, std::pair { 2, 0 } }) {
            style.m_nMajorVersion = major;
            style.m_nMinorVersion = minor;
            CBlobStream record;
            // The returned count is used both as the length word and as the number of bytes taken
            // from the stream.
            const DWORD n = style.WriteCache(&record, TRUE);
            // The length goes first, lowest byte first, whatever the host's byte order: 0x1234 is
            // stored as 34 12 00 00.
            std::string bytes(4, '\0');
            for (int i = 0; i < 4; ++i)
                bytes[static_cast<size_t>(i)] = static_cast<char>(n >> (8 * i));
            bytes.append(reinterpret_cast<const char*>(record.GetData()), n);
            WriteWholeFile(caches / (title + "-" + std::to_string(major) + std::to_string(minor) + ".bin"), bytes);
        }
        ++written;
    }
    // A folder without any .style file counts as a failure, since it would leave both targets
    // without seeds.
    return written > 0 ? 0 : 1;
}
