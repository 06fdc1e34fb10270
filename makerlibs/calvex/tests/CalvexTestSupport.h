#pragma once
// What the Calvex tests share: media made with ffmpeg and cut into the
// units the read callbacks hand over, streams that serve them, menu pages
// (a still, a 2-bit button picture and its highlight record), a disc built
// through the calls, and what libdvdread, libdvdnav and ffprobe read back.

#include "makerlibs/calvex/Calvex.h"
#include "makerlibs/calvex/walk/DvdWalk.h"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

struct CTestUnit {
    std::string bytes;
    LONGLONG pts { DVDV_NO_TIME };
    LONGLONG dts { DVDV_NO_TIME };
};

// A stream served unit by unit through a read callback; it can stop the
// build at a given call (answering 0).
struct CTestStream {
    std::vector<CTestUnit> units;
    size_t next { 0 };
    int calls { 0 };
    int stopAtCall { -1 };
    int callsAfterEnd { 0 };  // calls made after the stream had ended
    bool ended { false };
    LONGLONG endPts { DVDV_NO_TIME };
    LONGLONG endDts { DVDV_NO_TIME };
    static BOOL Read(DvdvReadRecord* record);
};

// A sub-picture stream: one 2-bit picture, then the end.
struct CTestSubPicture {
    std::vector<BYTE> pixels;
    DWORD width { 720 };
    DWORD lines { 478 };
    DWORD colour { 0x0000000F };
    DWORD contrast { 0x0F0F0000 };
    bool sent { false };
    static BOOL Read(DvdvSubPictureReadRecord* record);
};

struct CTestMedia {
    std::filesystem::path folder;
    bool pal { false };
    bool wide { false };
    int frames { 60 };
    int gop { 15 };
    std::string audio { "mp2" };  // "mp2", "ac3", "lpcm" or "none"
};

// Video pictures (each with the headers that lead it); the first carries
// the time of the first picture shown.
// `gopFrames`, when given, gets the display number of each GOP's first picture.
std::vector<CTestUnit> MakeVideoUnits(const CTestMedia& media, const std::string& name,
    std::vector<int>* gopFrames = nullptr);
// Audio frames of the same length; LPCM in blocks of 1/100 s of big-endian samples.
std::vector<CTestUnit> MakeAudioUnits(const CTestMedia& media, const std::string& name);
// A DVD program stream of video and audio, in chunks of `chunk` bytes.
std::vector<CTestUnit> MakeSystemUnits(const CTestMedia& media, const std::string& name, size_t chunk);
// One intra-coded MPEG-2 picture with its sequence and GOP headers.
std::string MakeStillPicture(const CTestMedia& media, const std::string& name);

constexpr LONGLONG kFirstTime = 27000000LL / 2; // the sources' first picture, 27 MHz
LONGLONG FramePeriod27(bool pal);

DvdvVideoDescription VideoDescription(bool pal, bool wide);
DvdvAudioDescription AudioDescription(const std::string& coding);
DvdvVtsAttributes TitleAttributes(bool pal, bool wide, const std::string& coding, bool toLpcm);
DvdvMenuAttributes MenuAttributes(bool pal, bool wide);

// The palette as Y, Cr, Cb, 0 entries, entry n with Y = 16 + n.
std::vector<BYTE> TestPalette();

// A menu page: a still, a button picture with rectangles of value 1 and
// 2, and the highlight record for them.
struct CTestButton {
    DWORD left, right, top, bottom;
    std::array<BYTE, 8> command;
};
struct CTestMenuPage {
    CTestStream still;
    std::vector<CTestSubPicture> subPictures; // one, or two for 16:9 (wide and letterbox)
    DvdvHighlightInfo highlight;
};
void MakeMenuPage(CTestMenuPage& page, const CTestMedia& media, const std::string& name,
    const std::vector<CTestButton>& buttons);
// Adds the page's VOB to `menu` and a PGC of one program with an endless still cell.
void AddMenuPage(DVDVHANDLE menu, DVDVHANDLE pgc, CTestMenuPage& page, bool wide);

// Dvdv_Build's progress records.
struct CProgressLog {
    std::vector<DvdvProgress> records;
    int stopAt { -1 };                 // answer 0 to this record
    static BOOL Record(DvdvProgress* progress);
};

std::array<BYTE, 8> Command(std::initializer_list<int> bytes);

// ffprobe's audio, video and sub-picture streams of a file (not the
// navigation data), each as key=value pairs with the frames it decoded.
std::vector<std::map<std::string, std::string>> ProbeFile(const std::filesystem::path& folder,
    const std::filesystem::path& file);
// The frames ffprobe decodes in the first video stream: of streams
// ProbeFile gave, or of a file.
int CountVideoFrames(const std::vector<std::map<std::string, std::string>>& streams);
int CountVideoFrames(const std::filesystem::path& folder, const std::filesystem::path& file);

// True when the folder holds no half-written VIDEO_TS and no work folder.
bool NoVideoTsLeft(const std::filesystem::path& folder);
