#pragma once
// The movie the Movie page's drawing tests show: one colour on the left
// half and another on the right, made by ffmpeg as a DVD program stream.

#include "platform/testing/TestMedia.h"

#include <filesystem>
#include <string>

// Left half RGB(0xc0, 0x60, 0x20), right half RGB(0x20, 0x60, 0xc0).
inline std::filesystem::path MakeTwoColourMovie(const std::filesystem::path& folder, const std::string& name,
    bool wide)
{
    const std::filesystem::path media = folder / name;
    RunTestProgram({ "ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                       "color=c=0x2060c0:size=720x480:rate=30000/1001,"
                       "drawbox=x=0:y=0:w=360:h=480:color=0xc06020:t=fill",
                       "-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=48000:duration=0.2", "-map", "0:v",
                       "-map", "1:a", "-c:a", "mp2", "-b:a", "192k", "-ac", "2", "-frames:v", "6", "-c:v",
                       "mpeg2video", "-pix_fmt", "yuv420p", "-b:v", "2M", "-g", "6", "-bf", "0", "-aspect",
                       wide ? "16:9" : "4:3", "-maxrate", "9000k", "-bufsize", "1835k", "-f", "dvd", media.string() },
        folder / ("ffmpeg-" + name + ".log"));
    return media;
}
