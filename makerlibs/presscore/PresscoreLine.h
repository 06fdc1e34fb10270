#pragma once
// Presscore's command line: what one segment is to be.

extern "C" {
#include <libavutil/rational.h>
}

#include <cstdint>
#include <string>
#include <string_view>

struct CPresscoreJob {
    std::string input;  // UTF-8 paths
    std::string output;
    int width { 0 };
    int height { 0 };
    AVRational rate { 0, 1 };
    long aspectCode { 0 };
    int64_t bitrate { 0 };
    int gopFrames { 0 };
    int bFrames { 2 };
};

// The line is ISO 8859-1: it is split by the command-line rules, and each
// argument is read as UTF-8 from there. False for an empty line, an unknown
// or repeated option, a missing one, or a value out of range.
bool ParsePresscoreLine(std::string_view latin1, CPresscoreJob& job);

// Each byte as the character of the same number, in UTF-8.
std::string Latin1ToUtf8(std::string_view latin1);
