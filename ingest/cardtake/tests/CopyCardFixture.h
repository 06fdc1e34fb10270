#pragma once
// Cards for the copy tests: written by the card peer with media of chosen
// sizes and bytes of their own, then loaded.

#include "ingest/cardtake/GFFileManager.h"

#include "peers/cards/GFCardWriter.h"

#include "platform/testing/TempDir.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace copytest {

// Clip `number` of bin 1: media files "<number>V<k>.MXF" (video) and
// "<number>A.MXF" (audio), their sizes given.
struct CClipSizes {
    int number;
    std::vector<std::size_t> video;
    std::size_t audio;
};

// Bytes of `size` that differ from file to file.
inline void FillFile(const std::filesystem::path& path, std::size_t size, unsigned seed)
{
    std::string bytes(size, '\0');
    unsigned value = seed * 2654435761u + 1;
    for (char& byte : bytes) {
        value = value * 1103515245u + 12345u;
        byte = static_cast<char>(value >> 16);
    }
    WriteWholeFile(path, bytes);
}

inline std::string VideoName(int number, std::size_t k) { return std::to_string(number) + "V" + std::to_string(k) + ".MXF"; }
inline std::string AudioName(int number) { return std::to_string(number) + "A.MXF"; }

// Writes the card at `root` (its bin folder "BIN0001"), with a playlist of
// every clip when `playlist` is set, and sizes the media.
inline void WriteSizedCard(const std::filesystem::path& root, const std::filesystem::path& media,
    const std::vector<CClipSizes>& clips, bool playlist)
{
    cards::GFCardDescription card;
    cards::GFCardBin bin;
    bin.number = 1;
    bin.title = "Bin 1";
    cards::GFCardPlaylist list;
    list.title = "Reel";
    for (const CClipSizes& sizes : clips) {
        cards::GFCardClip clip;
        clip.number = sizes.number;
        clip.title = "Clip " + std::to_string(sizes.number);
        clip.videoFiles.clear();
        for (std::size_t k = 0; k < sizes.video.size(); ++k)
            clip.videoFiles.push_back(VideoName(sizes.number, k));
        clip.audioFiles = { AudioName(sizes.number) };
        bin.clips.push_back(clip);
        list.entries.push_back({ 1, sizes.number, 0, 100 });
    }
    card.bins.push_back(bin);
    if (playlist)
        card.playlists.push_back(list);
    card.mediaFolder = media;
    cards::WriteGFCard(root, card);
    unsigned seed = 1;
    for (const CClipSizes& sizes : clips) {
        for (std::size_t k = 0; k < sizes.video.size(); ++k)
            FillFile(root / "BIN0001" / "VIDEO" / VideoName(sizes.number, k), sizes.video[k], seed++);
        FillFile(root / "BIN0001" / "AUDIO" / AudioName(sizes.number), sizes.audio, seed++);
    }
}

} // namespace copytest
