// Seeds of the image readers' fuzz targets, made by ffmpeg: small pictures
// of each format and pixel kind the readers expand, in
// <seeds>/platform_gdi_fuzz_<format>/.

#include "platform/testing/TestMedia.h"

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

// Runs ffmpeg once per table entry on a generated 24x18 picture, so no input files are needed. An
// entry that throws is reported and skipped, and the exit code is still 0; a wrong argument count
// gives 2.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: platform_gdi_fuzz_seeds <seed folder>\n";
        return 2;
    }
    const std::filesystem::path root = argv[1];
    struct CSeed {
        const char* target;
        const char* name;
        const char* pixelFormat;
        const char* filterTail = "";
    } seeds[] = {
        { "platform_gdi_fuzz_png", "rgb.png", "rgb24" },
        { "platform_gdi_fuzz_png", "rgba.png", "rgba" },
        { "platform_gdi_fuzz_png", "pal.png", "pal8" },
        { "platform_gdi_fuzz_png", "grey.png", "gray" },
        { "platform_gdi_fuzz_png", "deep.png", "rgb48be" },
        { "platform_gdi_fuzz_png", "greyalpha.png", "ya8" },
        { "platform_gdi_fuzz_jpeg", "yuv420.jpg", "yuvj420p" },
        { "platform_gdi_fuzz_jpeg", "yuv444.jpg", "yuvj444p" },
        { "platform_gdi_fuzz_jpeg", "grey.jpg", "gray" },
        { "platform_gdi_fuzz_gif", "plain.gif", "pal8" },
        { "platform_gdi_fuzz_gif", "transparent.gif", "pal8",
            ",split[a][b];[a]palettegen=reserve_transparent=1[p];[b][p]paletteuse=alpha_threshold=128" },
        { "platform_gdi_fuzz_bmp", "b24.bmp", "bgr24" },
        { "platform_gdi_fuzz_bmp", "b32.bmp", "bgra" },
        { "platform_gdi_fuzz_bmp", "b8.bmp", "pal8" },
        { "platform_gdi_fuzz_bmp", "b4.bmp", "rgb4_byte" },
        { "platform_gdi_fuzz_bmp", "b1.bmp", "monob" },
    };
    for (const CSeed& seed : seeds) {
        try {
            const std::filesystem::path folder = root / seed.target;
            std::filesystem::create_directories(folder);
            // The expressions stay within a byte over 24x18 pixels: red ends at 23 * 9 = 207,
            // green at 17 * 13 = 221, blue at 40 * 5 = 200, and alpha falls from 255 to 117. For
            // the transparent GIF, alpha drops below the threshold of 128 from column 22 on (255 -
            // 132 = 123), so both kinds of pixel occur.
            const std::string filter = std::string("format=rgba,geq=r='X*9':g='Y*13':b='(X+Y)*5':a='255-X*6'") + seed.filterTail;
            std::vector<std::string> command { "ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                "color=black:s=24x18:r=1:d=1,format=rgba", "-vf", filter, "-frames:v", "1", "-pix_fmt", seed.pixelFormat };
            // The output name goes last because ffmpeg applies options to the file that follows
            // them.
            command.push_back((folder / seed.name).string());
            RunTestProgram(command, folder / "ffmpeg.log");
            // Removed so that the log does not lie among the seeds.
            std::filesystem::remove(folder / "ffmpeg.log");
        } catch (const std::exception& e) {
            // A kind this ffmpeg cannot write leaves the others in place.
            std::cerr << "image seeds: " << e.what() << '\n';
        }
    }
    return 0;
}
