// Scans a folder of copies of the shipped styles (copied beside this
// program) twice: once from their INI files (no caches yet, so each is read
// and its cache written) and once from the current caches, and prints both
// times. The settings folder is a temp folder of its own.
//
//   discwright_style_scan_benchmark [copies per style, default 75]

#include "discwright/menu/CDvdMenuStyleManager.h"
#include "platform/testing/TempDir.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

double Scan(CDvdMenuStyleManager& library, const CString& folder, int& styles)
{
    const auto start = std::chrono::steady_clock::now();
    library.ScanStyleFolder(folder);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    styles = 0;
    for (const auto& group : library.m_groups)
        styles += static_cast<int>(group.size());
    return std::chrono::duration<double, std::milli>(elapsed).count();
}

} // namespace

int main(int argc, char** argv)
{
    const int copies = argc > 1 ? std::atoi(argv[1]) : 75;
    CTempDir temp;
    setenv("XDG_CONFIG_HOME", (temp.Path() / "config").c_str(), 1);
    std::string shipped;
    GetStyleFolder().ToUtf8(shipped);
    const fs::path folder = temp.Path() / "styles";
    fs::create_directories(folder);
    for (const fs::directory_entry& entry : fs::directory_iterator(shipped)) {
        if (entry.path().extension() != ".style")
            continue;
        for (int i = 0; i < copies; ++i) {
            const std::string title = entry.path().stem().string() + "_" + std::to_string(i);
            fs::copy_file(entry.path(), folder / (title + ".style"));
            fs::copy(fs::path(shipped) / entry.path().stem(), folder / title, fs::copy_options::recursive);
        }
    }
    CString wide;
    CString::FromUtf8(folder.string() + "/", wide);
    CDvdMenuStyleManager library;
    int fromFiles = 0, fromCaches = 0;
    const double files = Scan(library, wide, fromFiles);
    const double caches = Scan(library, wide, fromCaches);
    std::printf("%d styles from their INI files: %.1f ms\n", fromFiles, files);
    std::printf("%d styles from current caches:  %.1f ms\n", fromCaches, caches);
    std::printf("ratio: %.1f\n", caches > 0 ? files / caches : 0.0);
    return fromFiles == fromCaches && fromFiles > 0 ? 0 : 1;
}
