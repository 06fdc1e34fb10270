#pragma once
// What the GXF to AVI tests share: DV clips of the packet writer (two PCM
// tracks, optionally still in the making), and what ffprobe and ffmpeg read
// of the GXF and of the AVI made from it.

#include "makerlibs/vekcore/tests/AviWriterTestSupport.h"
#include "serverlink/engine/tests/GxfTestWriter.h"

#include <string>
#include <vector>

struct CDvClip {
    std::vector<std::string> frames;
    std::vector<std::string> tracks; // each track's samples, 16-bit
    std::string bytes;
};

struct CDvClipOptions {
    bool pal { true };
    bool dv50 { false };
    int frames { 6 };
    // Says so in its UMF and carries a movie text with a movie ID.
    bool growing { false };
    // When not 0: the video track's type in place of the frames' own.
    uint8_t declaredType { 0 };
    // Each frame's audio packets before its picture.
    bool audioFirst { false };
};
// DV frames of ffmpeg's encoder with two tracks of 16-bit PCM, 1920 (PAL)
// or 1602 (NTSC) samples a frame.
CDvClip MakeDvClip(const CTempDir& folder, const CDvClipOptions& options);

// The samples of the AVI's audio stream, one string a channel.
std::vector<std::string> AviChannels(const CTempDir& folder, const std::filesystem::path& avi, int channels);
