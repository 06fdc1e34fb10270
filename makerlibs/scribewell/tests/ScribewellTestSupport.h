#pragma once
// What the Scribewell tests share: a user store of their own with file
// drives declared in it, VIDEO_TS folders built by the DVD author program
// from ffmpeg's movies, and the readers that look at a written image.

#include "makerlibs/scribewell/Scribewell.h"
#include "platform/testing/TempDir.h"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

// A user store of the test's own in `folder`; ScanDrives is 0, so only
// declared file drives are listed.
class CScribewellStore {
public:
    explicit CScribewellStore(const std::filesystem::path& folder);
    ~CScribewellStore();
    CScribewellStore(const CScribewellStore&) = delete;
    CScribewellStore& operator=(const CScribewellStore&) = delete;

    struct CFileDrive {
        std::string path;
        DWORD mediumType { DR_MEDIUM_DVD_R };
        ULONGLONG capacity { 0 };  // 0: not declared
        std::string speeds;        // empty: not declared
        std::string product;       // empty: not declared
    };
    void Declare(int number, const CFileDrive& drive);
};

// A VIDEO_TS folder of one short NTSC title, built from an ffmpeg movie by
// the DVD author program in `folder`; its path.
std::filesystem::path MakeVideoTs(const std::filesystem::path& folder, int frames = 36);

// name -> bytes of every file in a folder.
std::map<std::string, std::string> ReadFolder(const std::filesystem::path& folder);

// The files of /VIDEO_TS as isoinfo lists them: name (without ";1") -> size,
// and the names in the order of their first sectors.
struct CIsoListing {
    std::map<std::string, unsigned long long> sizes;
    std::vector<std::string> byExtent;
    std::vector<std::string> rootNames;
    std::string volumeId;
};
CIsoListing ListIso(const std::filesystem::path& folder, const std::filesystem::path& image);

// udfinfo's report (key=value lines); empty when it refuses the image.
std::map<std::string, std::string> ReadUdfInfo(const std::filesystem::path& folder, const std::filesystem::path& image);
