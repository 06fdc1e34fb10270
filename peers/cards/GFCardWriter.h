#pragma once
// Writes a GF card as a folder tree from a description: GFPAKINF.XML and
// BINLIST.XML at the root, a folder with its CLIPLIST.XML per bin, clip
// information files with their VIDEO and AUDIO media (small MXF files) and
// PIC thumbnails (BMP made by ffmpeg), and the PLAYLIST folder. Switches
// leave files out, damage or replace them, and give counts and names that
// do not match, for the tests of the card readers.

#include <filesystem>
#include <string>
#include <vector>

namespace cards {

struct GFCardClip {
    int number { 1 };
    // As CLIPLIST.XML names it; the file is written at the bin folder plus
    // `infoPath` (the default "CLIP/0001M01.XML" form is written as
    // "0001M01.XML", as the card keeps it).
    std::string listedName;
    std::string infoPath;      // empty: the listed name less its first folder
    std::string title { "Clip" };
    int durationFrames { 300 };
    std::string frameRate { "59.94i" };
    std::string dropFrame { "false" };
    std::string bitrate { "50000000" };
    std::vector<std::string> videoFiles { "VIDEO.MXF" };
    std::vector<std::string> audioFiles { "AUDIO1.MXF" };
    std::vector<std::string> missingFiles; // listed, not written (file names)
    bool thumbnail { true };
    bool damagedThumbnail { false };
    std::string infoXml;       // replaces the whole information file
    bool writeInfo { true };
};

struct GFCardBin {
    int number { 1 };
    std::string title { "Bin" };
    std::string listedPath;    // BINLIST.XML's BinPath; empty: "./" folder "/"
    std::string folder;        // on disk; empty: BIN%04d
    std::vector<GFCardClip> clips;
    int listCount { -1 };      // the List count; -1: the number of clips
    std::string clipListXml;   // replaces the whole CLIPLIST.XML
    bool writeClipList { true };
    bool listed { true };      // named in BINLIST.XML
};

struct GFCardEntry {
    int bin { 1 };
    int clip { 1 };
    unsigned inFrame { 0 };
    unsigned outFrame { 0 };
};

struct GFCardPlaylist {
    std::string fileName { "PL000001.XML" };
    std::string title { "Playlist" };
    int durationFrames { 300 };
    std::string dropFrame { "false" };
    std::vector<GFCardEntry> entries;
    std::string xml;           // replaces the whole file
};

struct GFCardDescription {
    std::vector<GFCardBin> bins;
    std::vector<GFCardPlaylist> playlists;
    bool writePlaylistFolder { true };
    std::string playlistFolder { "PLAYLIST" };
    std::string binListName { "BINLIST.XML" };
    int binListCount { -1 };   // -1: the number of listed bins
    std::string binListXml;    // replaces the whole BINLIST.XML
    bool writeBinList { true };
    bool writeInfoFile { true }; // GFPAKINF.XML
    // Where the one MXF clip and the thumbnail are made before they are
    // copied into the card; empty: a folder beside the card.
    std::filesystem::path mediaFolder;
};

// The thumbnails: kThumbnailWidth x kThumbnailHeight, the top left quarter
// blue and the rest red.
constexpr int kThumbnailWidth = 64;
constexpr int kThumbnailHeight = 48;

// The information file's text for a clip, and a playlist's.
std::string ClipInfoXml(const GFCardClip& clip);
std::string PlaylistXml(const GFCardPlaylist& playlist);

// Writes the card at `root` (made when missing); throws std::runtime_error
// when a file cannot be written or ffmpeg fails.
void WriteGFCard(const std::filesystem::path& root, const GFCardDescription& card);

// A card of `bins` bins of `clips` clips each and one playlist of the first
// clip of every bin.
GFCardDescription SampleGFCard(int bins, int clips);

// Presents the card at `root` as a volume of the user's (a declared folder
// without a drive letter) with that label and file-system name, as a
// mounted card would be, or takes it back; every process of the user sees
// it at its next walk. Throws std::runtime_error when the declarations
// cannot be written.
void DeclareCardVolume(const std::filesystem::path& root, const std::string& label, const std::string& fileSystem);
void WithdrawCardVolume(const std::filesystem::path& root);

} // namespace cards

namespace cards {

// The small MXF clip and the BMP thumbnail (kThumbnailWidth x
// kThumbnailHeight) that the card writers copy, made once in `folder`.
struct CardMedia {
    std::filesystem::path mxf;
    std::filesystem::path bmp;
};
CardMedia MakeCardMedia(const std::filesystem::path& folder);

} // namespace cards
