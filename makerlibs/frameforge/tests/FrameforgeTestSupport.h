#pragma once
// What the library's tests share: the user's registry store of the test's
// own, a conversion call, what ffprobe says of an AVI, and the luma PSNR of
// its pictures against ffmpeg's own decode of the source.

#include "makerlibs/frameforge/Frameforge.h"
#include "platform/testing/TempDir.h"
#include "platform/testing/TestMedia.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <string>

class CFrameforgeTest : public ::testing::Test {
protected:
    void SetUp() override { setenv("SUITE_USER_REGISTRY", m_folder.Narrow("registry.db").c_str(), 1); }
    void TearDown() override { unsetenv("SUITE_USER_REGISTRY"); }

    const std::filesystem::path& Folder() const { return m_folder.Path(); }

    static ResultCode Convert(const std::filesystem::path& input, const std::filesystem::path& output,
        const char* mix, int threads = 0, FrameforgeProgress progress = nullptr)
    {
        const int mode = std::strcmp(mix, "2/0") == 0 ? 2 : 1;
        return FrameforgeEx(input.c_str(), output.c_str(), 16, mix, mode, 0, threads, threads > 3 ? 2 : 0, progress,
            0, 0);
    }

    static ResultCode Prepare(const std::filesystem::path& input)
    {
        return Frameforge(input.c_str(), 0, 0, 0, 0, 0, 0, 0, 0);
    }

    // ffprobe's facts of the AVI's streams, packets counted (nb_frames of
    // the audio stream counts its samples).
    std::map<std::string, std::string> ProbeAvi(const std::filesystem::path& avi) const
    {
        return ProbeFlat(Folder(), avi,
            "stream=codec_type,codec_name,codec_tag_string,width,height,sample_aspect_ratio,display_aspect_ratio,r_frame_rate,"
            "channels,sample_rate,bits_per_sample,nb_frames,nb_read_packets:format=format_name");
    }

    // The field order ffprobe decodes from every picture: "tt", "bb",
    // "progressive", or "mixed" when they differ.
    std::string FieldOrderOf(const std::filesystem::path& avi) const
    {
        const auto frames = ProbeFlat(Folder(), avi, "frame=interlaced_frame,top_field_first", false);
        std::string order;
        for (const auto& [key, value] : frames) {
            const std::string suffix = ".interlaced_frame";
            if (key.size() < suffix.size() || key.compare(key.size() - suffix.size(), suffix.size(), suffix) != 0)
                continue;
            const std::string top = frames.at(key.substr(0, key.size() - suffix.size()) + ".top_field_first");
            const std::string one = value == "0" ? "progressive" : (top == "1" ? "tt" : "bb");
            if (!order.empty() && order != one)
                return "mixed";
            order = one;
        }
        return order;
    }

    // The lowest luma PSNR over the pictures of `avi` against ffmpeg's
    // decode of `source`; -1 when the picture counts differ.
    double LowestPsnr(const std::filesystem::path& source, const std::filesystem::path& avi, int width,
        int height) const
    {
        const std::string reference = DecodeReferenceFrames(Folder(), source, "yuv420p");
        const std::string converted = DecodeReferenceFrames(Folder(), avi, "yuv420p");
        const size_t picture = static_cast<size_t>(width) * height * 3 / 2;
        if (reference.size() != converted.size() || reference.empty() || reference.size() % picture != 0)
            return -1;
        double lowest = std::numeric_limits<double>::infinity();
        for (size_t at = 0; at < reference.size(); at += picture) {
            double error = 0;
            for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i) {
                const double d = static_cast<unsigned char>(reference[at + i])
                    - static_cast<double>(static_cast<unsigned char>(converted[at + i]));
                error += d * d;
            }
            const double mean = error / (static_cast<double>(width) * height);
            lowest = std::min(lowest, mean == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mean));
        }
        return lowest;
    }

private:
    CTempDir m_folder;
};
