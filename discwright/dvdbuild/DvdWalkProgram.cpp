// Walks a DVD-Video folder with libdvdnav as a player goes and prints each
// step: from first play through the menus (activating the buttons given,
// or, for 0 or none given, the ones that lead on to a chapter), into the
// title's chapter, and on past the title's end.
//
//   discwright_dvd_walk <folder holding VIDEO_TS> [button...]

#include "makerlibs/calvex/walk/DvdWalk.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <folder holding VIDEO_TS> [button...]\n", argv[0]);
        return 2;
    }
    std::vector<int> buttons;
    for (int i = 2; i < argc; ++i) {
        char* end = nullptr;
        const long button = std::strtol(argv[i], &end, 10);
        if (end == argv[i] || *end != '\0' || button < 0 || button > 36) {
            std::fprintf(stderr, "%s: not a button number (1 to 36, or 0 for the one leading on)\n", argv[i]);
            return 2;
        }
        buttons.push_back(static_cast<int>(button));
    }
    if (buttons.empty())
        buttons = { 0, 0, 0, 0 };
    // libdvdread and libdvdnav talk on both outputs about what a folder is
    // not (a drive, an encrypted disc); the walk says what counts.
    std::fflush(stdout);
    std::fflush(stderr);
    const int savedOut = dup(1);
    const int savedErr = dup(2);
    const int quiet = open("/dev/null", O_WRONLY);
    if (quiet >= 0) {
        dup2(quiet, 1);
        dup2(quiet, 2);
    }
    const CNavOutcome walk = NavigateDisc(argv[1], buttons, true);
    std::fflush(stdout);
    std::fflush(stderr);
    for (const int fd : { savedOut, savedErr }) {
        if (fd >= 0) {
            dup2(fd, fd == savedOut ? 1 : 2);
            close(fd);
        }
    }
    if (quiet >= 0)
        close(quiet);
    for (const std::string& line : walk.log)
        std::printf("%s\n", line.c_str());
    if (walk.error) {
        std::fprintf(stderr, "the walk failed: %s\n", walk.message.c_str());
        return 1;
    }
    if (walk.title == 0) {
        std::fprintf(stderr, "no title was reached\n");
        return 1;
    }
    return 0;
}
