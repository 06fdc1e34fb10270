// Makes the media seeds of the stream fuzz targets: small streams of each
// kind made by ffmpeg, cut to their first bytes, one folder per target
// below the folder given.
//
//   makerlibs_fuzz_media_seeds <folder>

#include "platform/testing/TempDir.h"
#include "platform/testing/TestMedia.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// An upper bound of 49,152 bytes; a shorter stream is kept whole. The cut ignores packet borders,
// so a seed may end inside a packet.
constexpr size_t kSeedBytes = 48 * 1024;

// One stream to make and the targets that get a copy of it under the same file name.
struct CSeed {
    const char* name;
    TestContainer container;
    int mpegVersion;
    TestAudio audio;
    std::vector<const char*> targets;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const fs::path out = argv[1];
    const char* parse = "makerlibs_flowkit_fuzz_parse";
    const char* demux = "makerlibs_flowkit_fuzz_demux";
    const char* picdec = "makerlibs_picdec_fuzz_decode";
    const char* splicewell = "makerlibs_splicewell_fuzz_movie";
    const char* open = "discwright_engine_fuzz_mpeg_open";
    // The picture decoder's target gets only the bare video streams, since it reads no container.
    // The parser's target gets every row.
    const CSeed seeds[] = {
        { "dvd.mpg", TestContainer::DvdProgram, 2, TestAudio::MpegLayer2, { parse, demux, splicewell, open } },
        { "dvd-ac3.mpg", TestContainer::DvdProgram, 2, TestAudio::Ac3, { parse, demux } },
        { "dvd-lpcm.mpg", TestContainer::DvdProgram, 2, TestAudio::Lpcm, { parse, demux } },
        { "system.mpg", TestContainer::Mpeg1System, 1, TestAudio::MpegLayer2, { parse, demux, splicewell, open } },
        { "stream.ts", TestContainer::Transport, 2, TestAudio::MpegLayer2, { parse, demux, open } },
        { "video.m2v", TestContainer::VideoOnly, 2, TestAudio::None, { parse, demux, picdec } },
        { "video.m1v", TestContainer::VideoOnly, 1, TestAudio::None, { parse, picdec } },
    };
    try {
        // The full streams are made in this scratch folder; only the cut copies go below `out`.
        CTempDir work;
        for (const CSeed& seed : seeds) {
            TestMediaOptions options;
            options.container = seed.container;
            options.mpegVersion = seed.mpegVersion;
            options.audio = seed.audio;
            // A tiny picture at a low bitrate keeps the seeds small, while 8 frames in GOPs of 4
            // still give two GOPs, so there is a second one to find.
            options.width = 64;
            options.height = 48;
            options.frames = 8;
            options.gopSize = 4;
            options.videoBitrate = "200k";
            const std::string bytes = ReadWholeFile(MakeTestMedia(work.Path(), seed.name, options));
            const std::string cut = bytes.substr(0, std::min(bytes.size(), kSeedBytes));
            for (const char* target : seed.targets) {
                // Several seeds share a target, and creating a folder that exists already is no
                // error.
                fs::create_directories(out / target);
                WriteWholeFile(out / target / seed.name, cut);
            }
        }
    } catch (const std::exception& e) {
        // A failed ffmpeg run or file write ends the whole run with 1; seeds written before it
        // stay. A wrong command line gives 2.
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
