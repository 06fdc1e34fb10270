#pragma once
// Writes a Tarrow medium as a folder tree from a description: below
// "Clips" one folder per clip ("<name>.tqz") with its clip document, its
// user-metadata document, its thumbnail (BMP made by ffmpeg) and its media
// chunks (copies of one small MXF file, which the readers never open), and
// below "Playlists" the edit lists. Switches leave files out, damage or
// replace them, and give counts, texts and names that do not match, for
// the tests of the readers. A tree is presented as a volume as a card is
// (DeclareCardVolume), with the file-system name kTarrowFileSystem.

#include "peers/cards/GFCardWriter.h"

#include <filesystem>
#include <string>
#include <vector>

namespace cards {

constexpr const char* kTarrowFileSystem = "REV UDF";

// The CODECPROPERTIES of a clip document or an edit list.
struct TarrowCodec {
    std::string fps { "FPS_25" };
    std::string timeCode { "NonDrop" };
    std::string fileFormat { "MXF" };
    bool video { true };
    std::string videoMode { "1080i" };
    std::string compressionType { "MPEG2" };
    std::string size { "1920x1080" };
    std::string aspectRatio { "16:9" };
    std::string chromaSubsampling { "4:2:2" };
    std::string componentDepth { "8" };
    std::string bitRate { "50000000" };
    std::string essenceWrapping { "Frame" };
    bool audio { true };
    std::string numChannels { "4" };
    std::string bitsPerSample { "24" };
    std::string samplesPerSecond { "48000" };
};

// What the user-metadata document holds.
enum class TarrowUserMetadata {
    Full,     // every group and value, each value "<Group>/<Element>"
    Missing,  // named by the clip document, not written
    Damaged,  // not well-formed
    NotStory, // well-formed, another root
};

struct TarrowClip {
    std::string name { "Clip" };  // NAME, and the folder's base name
    std::string folder;           // below Clips; empty: name + ".tqz"
    std::string document;         // in the folder; empty: folder with ".tqz" as ".xml"
    std::string startTimecode { "01:00:00:00" };
    std::string version { "1.0" };
    long long durationFrames { 250 };
    std::string organization { "Newsroom" };
    TarrowCodec codec;
    std::vector<std::string> chunks { "C0001.mxf" };
    std::vector<std::string> missingChunks; // listed, not written
    int numOfChunks { -1 };       // -1: the number of chunks
    std::string thumbnail { "thumbnail.bmp" }; // THUMBNAIL; empty: not named
    bool writeThumbnail { true };
    std::string userMetadataName { "usermetadata.xml" }; // USERMETADATA; empty: not named
    TarrowUserMetadata userMetadata { TarrowUserMetadata::Full };
    bool userOrganization { true }; // the Full document has an Organization group
    std::string xml;              // replaces the whole clip document
};

struct TarrowEdlItem {
    std::string assetId;          // e.g. "/Clips/A.tqz"
    long long durationFrames { 100 };
};

struct TarrowEditList {
    std::string fileName { "EDL0001.xml" };
    std::string name { "Edit" };
    std::string startTimecode { "00:00:00:00" };
    std::string version { "1.0" };
    TarrowCodec codec;
    std::vector<TarrowEdlItem> items;
    std::string xml;              // replaces the whole file
};

struct TarrowDescription {
    std::vector<TarrowClip> clips;
    std::vector<TarrowEditList> editLists;
    bool writeClips { true };
    bool writePlaylists { true };
    // Where the MXF clip and the thumbnail are made before they are copied
    // in; empty: a folder beside the tree.
    std::filesystem::path mediaFolder;
};

// The documents' texts.
std::string TarrowClipXml(const TarrowClip& clip);
std::string TarrowUserMetadataXml(const TarrowClip& clip);
std::string TarrowEditListXml(const TarrowEditList& editList);
// The folder below Clips and the clip document's name in it.
std::string TarrowClipFolder(const TarrowClip& clip);
std::string TarrowClipDocument(const TarrowClip& clip);

// Writes the tree at `root` (made when missing); throws std::runtime_error
// when a file cannot be written or ffmpeg fails.
void WriteTarrowTree(const std::filesystem::path& root, const TarrowDescription& tree);

// `clips` clips named "Clip 1" ... and one edit list of all of them.
TarrowDescription SampleTarrowTree(int clips);

} // namespace cards
