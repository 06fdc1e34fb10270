#pragma once
// Calvex, the maker's DVD-Video writer, as the programs call it: the caller
// builds a tree of handles (the instance, its menus with language units,
// menu units and program chains, its title sets with titles, program
// chains, programs and cells, and the VOBs whose streams are pulled through
// read callbacks), then Dvdv_Build writes VIDEO_TS (IFO, BUP and VOB files)
// with an empty AUDIO_TS beside it.
//
// Handles are opaque 32-bit values from the instance's handle table; a
// handle of the wrong kind, or one of another instance, is refused. Every
// call returns a status: 0, DVDV_S_PROGRESS_STOPPED and DVDV_S_READ_STOPPED
// are successes; failures carry bit 29, and file errors are their Win32
// codes.
//
// The entries are exported by name from the module "Calvex.dll"; the
// callers bind them at run time through the module table (see
// kCalvexEntryNames).

#include "platform/base/WinTypes.h"

#include <array>

using DVDVHANDLE = DWORD;

constexpr const char16_t* kCalvexModuleName = u"Calvex.dll";

constexpr DWORD DVDV_OK = 0;
constexpr DWORD DVDV_E_FAILED = 0xA0000001;           // an inner failure
constexpr DWORD DVDV_E_INVALID_HANDLE = 0xA0000002;   // unknown, wrong kind or other instance
constexpr DWORD DVDV_E_INVALID_PARAMETER = 0xA0000003;
constexpr DWORD DVDV_S_PROGRESS_STOPPED = 0xA0000004; // the progress callback answered 0
constexpr DWORD DVDV_S_READ_STOPPED = 0xA0000005;     // a read callback answered 0
constexpr DWORD DVDV_E_SEQUENCE = 0xA0000006;         // a call out of order, or a tree that cannot be built
constexpr DWORD DVDV_E_STREAM = 0xA0000007;           // stream data that cannot be written (no picture, bad headers)
constexpr DWORD DVDV_E_TOO_LARGE = 0xA0000008;        // a unit or a stream beyond what DVD-Video holds
constexpr DWORD DVDV_FAILURE_BIT = 0x20000000;

constexpr LONGLONG DVDV_NO_TIME = 0x7FFFFFFFFFFFFFFF;
constexpr DWORD DVDV_STILL_ENDLESS = 255;
constexpr DWORD DVDV_LANGUAGE_DEFAULT = 0xFFFF; // written as "en"

// Menu types of DvdvMenuLu_AddMenuUnit.
constexpr DWORD DVDV_MENU_NONE = 0;
constexpr DWORD DVDV_MENU_TITLE = 2;
constexpr DWORD DVDV_MENU_ROOT = 3;
constexpr DWORD DVDV_MENU_SUBPICTURE = 4;
constexpr DWORD DVDV_MENU_AUDIO = 5;
constexpr DWORD DVDV_MENU_ANGLE = 6;
constexpr DWORD DVDV_MENU_CHAPTER = 7;

// Commands of DvdvPgc_SetNvCmd.
constexpr DWORD DVDV_PRE_COMMANDS = 0;
constexpr DWORD DVDV_POST_COMMANDS = 1;
constexpr DWORD DVDV_MAX_PGC_COMMANDS = 128;
constexpr DWORD DVDV_COMMAND_BYTES = 8;

// Display modes of sub-picture streams, button-group display types and the
// order of DvdvPgc_SetSpstCtl's four values: one mapping for all three.
constexpr LONG DVDV_DISPLAY_4_3 = 0;
constexpr LONG DVDV_DISPLAY_WIDE = 1;
constexpr LONG DVDV_DISPLAY_LETTERBOX = 2;
constexpr LONG DVDV_DISPLAY_PAN_SCAN = 3;

// Video attributes, as words 0 to 8 of the title-set and menu records.
struct DvdvVideoAttributes {
    DWORD mpeg2 { 0 };           // 1 MPEG-2, 0 MPEG-1
    DWORD pal { 0 };             // 0 for 29.97 frames/s, 1 for 25
    DWORD wide { 0 };            // 0 4:3, 1 16:9
    DWORD permittedDisplay { 0 }; // 16:9: 0 pan-scan and letterbox, 1 pan-scan, 2 letterbox
    DWORD line21 { 0 };          // bit 0 field 1, bit 1 field 2 carry closed captions
    DWORD constantRate { 0 };
    DWORD pictureSize { 0 };     // 0 720, 1 704, 2 352 at full height, 3 352 at half height
    DWORD letterboxed { 0 };
    DWORD filmMode { 0 };
};

// Audio attributes: one stream.
struct DvdvAudioAttributes {
    DWORD coding { 0 };          // 0 AC-3, 2 MPEG-1 audio, 3 MPEG-2 extended, 4 LPCM, 6 DTS
    DWORD samplingRate { 0 };    // Hz: 48000 or 96000
    DWORD channels { 0 };
    DWORD language { 0 };        // two ASCII letters, first in the low byte; 0 none
    DWORD bitsPerSample { 0 };   // LPCM: 16, 20 or 24
    DWORD application { 0 };
    std::array<DWORD, 3> reserved {};
};

struct DvdvSubPictureAttributes {
    DWORD coding { 0 };          // 0 run-length
    DWORD language { 0 };        // as DvdvAudioAttributes::language
};

// The title set's attributes: its title video and up to eight audio streams.
struct DvdvVtsAttributes {
    DvdvVideoAttributes video;
    DWORD reserved9 { 0 };
    DWORD audioCount { 0 };
    std::array<DvdvAudioAttributes, 8> audio {};
    DWORD subPictureCount { 0 };
    std::array<DvdvSubPictureAttributes, 32> subPicture {};
    std::array<DWORD, 79> reserved {};
};
static_assert(sizeof(DvdvVtsAttributes) == 908);

// A menu domain's attributes (22 words). All zero: taken from the menu's
// VOBs, or from the disc's titles when it has none.
struct DvdvMenuAttributes {
    DvdvVideoAttributes video;
    DWORD audioCount { 0 };      // 0 or 1
    DvdvAudioAttributes audio;
    DWORD subPictureCount { 0 }; // 0 or 1
    DvdvSubPictureAttributes subPicture;
};
static_assert(sizeof(DvdvMenuAttributes) == 22 * 4);

// A VOB's video stream.
struct DvdvVideoDescription {
    DWORD size { sizeof(DvdvVideoDescription) };
    DWORD mpegVersion { 2 };
    DWORD streamId { 0xE0 };     // one byte
    DWORD width { 720 };
    DWORD height { 480 };
    DWORD bitrate { 0 };         // bit/s
    DWORD frameTicks { 3003 };   // 90 kHz ticks: 3003 at 29.97 frames/s, 3600 at 25
    DWORD aspectX { 4 };
    DWORD aspectY { 3 };
    DWORD profile { 0 };
    DWORD level { 0 };
    DWORD fieldOrder { 0 };      // 1 frame, 2 top field first, 3 bottom field first
    std::array<DWORD, 2> reserved {};
};
static_assert(sizeof(DvdvVideoDescription) == 56);

// Stream types of DvdvAudioDescription.
constexpr DWORD DVDV_AUDIO_MPEG = 0;
constexpr DWORD DVDV_AUDIO_AC3 = 1;
constexpr DWORD DVDV_AUDIO_LPCM = 2;

// A VOB's audio stream.
struct DvdvAudioDescription {
    DWORD size { sizeof(DvdvAudioDescription) };
    DWORD streamType { DVDV_AUDIO_MPEG };
    BYTE streamId { 0xC0 };      // 0xC0, or 0xBD for private stream 1
    BYTE subStreamId { 0 };      // 0x80 AC-3, 0xA0 LPCM
    WORD reserved2 { 0 };
    DWORD samplingRate { 48000 };
    DWORD channels { 2 };
    DWORD bitrate { 0 };         // bit/s; LPCM: rate × channels × bits
    DWORD mpegVersion { 0 };
    DWORD layer { 0 };
    DWORD protection { 0 };
    DWORD channelMode { 0 };
    DWORD modeExtension { 0 };
    DWORD copyright { 0 };
    DWORD original { 0 };
    DWORD emphasis { 0 };
    DWORD privateBit { 0 };
    DWORD reserved15 { 0 };
    DWORD bitsPerSample { 0 };   // LPCM
    BYTE lpcmOption { 0 };       // byte 68
    std::array<BYTE, 3> reserved69 {};
    BYTE channelLayout { 0 };    // byte 72: AC-3
    std::array<BYTE, 3> reserved73 {};
    DWORD reserved19 { 0 };
};
static_assert(sizeof(DvdvAudioDescription) == 80);

struct DvdvSubPictureDescription {
    DWORD size { sizeof(DvdvSubPictureDescription) };
    DWORD bufferSize { 81920 };
};

// What a video, audio or system-stream read callback fills: one unit (a
// picture, audio frames, or program-stream bytes). Times in 27 MHz,
// DVDV_NO_TIME for none. Size 0 ends the stream, unless `flags` holds
// DVDV_READ_LATER: nothing for now, Calvex writes what the other streams
// hold and asks again. The buffer stays valid until the next call for the
// stream.
constexpr DWORD DVDV_READ_LATER = 0x00000001;

struct DvdvReadRecord {
    void* user { nullptr };      // set by Calvex
    const BYTE* data { nullptr };
    DWORD size { 0 };
    DWORD flags { 0 };           // set by the callback, cleared by Calvex before each call
    LONGLONG pts { DVDV_NO_TIME };
    LONGLONG dts { DVDV_NO_TIME };
};

// What a sub-picture read callback fills: a 2-bit picture, four pixels to
// a byte with the first in the top bits, shown from line 2 of the frame.
struct DvdvSubPictureReadRecord {
    void* user { nullptr };
    DWORD reserved1 { 0 };
    const BYTE* data { nullptr };
    DWORD size { 0 };
    LONGLONG pts { 0 };
    LONGLONG dts { -1 };         // all ones
    DWORD lines { 0 };
    DWORD width { 0 };           // pixels
    DWORD bytesPerLine { 0 };
    DWORD reserved11 { 0 };
    DWORD bitsPerPixel { 2 };
    DWORD colour { 0 };          // palette entry per pixel value, value 0 in the low byte
    DWORD contrast { 0 };        // contrast (0-15) per pixel value, likewise
};

// Steps of DvdvProgress.
constexpr DWORD DVDV_STEP_TITLE_VOB = 0;        // value: the frame within the title
constexpr DWORD DVDV_STEP_TITLE_IFO = 1;
constexpr DWORD DVDV_STEP_VMG_IFO = 2;
constexpr DWORD DVDV_STEP_CHAPTER_MENU_VOB = 3;
constexpr DWORD DVDV_STEP_TITLE_MENU_VOB = 4;
constexpr DWORD DVDV_STEP_TITLE_NAV = 5;        // value: percent
constexpr DWORD DVDV_STEP_CHAPTER_MENU_NAV = 6;
constexpr DWORD DVDV_STEP_TITLE_MENU_NAV = 7;

struct DvdvProgress {
    void* user { nullptr };
    DWORD step { 0 };
    DWORD title { 0 };           // 1-based title set number; 0 for the title menu
    DWORD total { 0 };           // frames of the title, or 100
    DWORD value { 0 };           // frame or percent
    DWORD reserved { 0 };
};

// One button of a highlight record.
struct DvdvButton {
    DWORD colourScheme { 1 };    // 1 to 3
    DWORD left { 0 };
    DWORD right { 0 };
    DWORD top { 0 };
    DWORD bottom { 0 };
    BYTE up { 0 };               // neighbours, numbered within the group
    BYTE down { 0 };
    BYTE leftNeighbour { 0 };
    BYTE rightNeighbour { 0 };
    BYTE autoAction { 0 };
    std::array<BYTE, 3> reserved {};
    std::array<BYTE, 8> command {};
};
static_assert(sizeof(DvdvButton) == 36);

// Colours and contrasts of a scheme, one byte per pixel value each.
struct DvdvColourScheme {
    DWORD selectedColour { 0 };
    DWORD selectedContrast { 0 };
    DWORD activatedColour { 0 };
    DWORD activatedContrast { 0 };
};

// A menu VOB's buttons. With one group the buttons follow one another (up
// to 32); with two, group 2 starts at buttons[18].
struct DvdvHighlightInfo {
    std::array<DWORD, 2> reserved {};
    std::array<DWORD, 4> times { 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF }; // all ones: the whole VOB
    BYTE groups { 1 };
    std::array<BYTE, 2> displayType {};
    BYTE reserved27 { 0 };
    BYTE buttonOffset { 0 };
    BYTE buttonsPerGroup { 0 };
    BYTE numericSelectable { 0 };
    BYTE forceSelected { 1 };
    BYTE forceActivated { 0 };
    std::array<BYTE, 3> reserved33 {};
    std::array<DvdvColourScheme, 3> schemes {};
    std::array<DvdvButton, 36> buttons {};
    DWORD reserved1380 { 0 };
};
static_assert(sizeof(DvdvHighlightInfo) == 1384);

using DvdvReadCallback = BOOL (*)(DvdvReadRecord* record);
using DvdvSubPictureReadCallback = BOOL (*)(DvdvSubPictureReadRecord* record);
using DvdvProgressCallback = BOOL (*)(DvdvProgress* progress);

using PfnDvdvInitialize = DWORD (*)(DVDVHANDLE* instance);
using PfnDvdvTerminate = DWORD (*)(DVDVHANDLE instance);
using PfnDvdvCreateMenu = DWORD (*)(DVDVHANDLE instance, const DvdvMenuAttributes* attributes, DVDVHANDLE* menu);
using PfnDvdvVtsCreateMenu = DWORD (*)(DVDVHANDLE vts, const DvdvMenuAttributes* attributes, DVDVHANDLE* menu);
using PfnDvdvMenuAddMenuLu = DWORD (*)(DVDVHANDLE menu, DWORD languageCode, DVDVHANDLE* unit);
using PfnDvdvMenuLuAddMenuUnit = DWORD (*)(DVDVHANDLE languageUnit, DWORD menuType, DVDVHANDLE* menuUnit);
using PfnDvdvMenuUnitAddPgc = DWORD (*)(DVDVHANDLE menuUnit, DVDVHANDLE* pgc);
using PfnDvdvPgcGetPgcn = DWORD (*)(DVDVHANDLE pgc, DWORD* number);
using PfnDvdvAddVts = DWORD (*)(DVDVHANDLE instance, const DvdvVtsAttributes* attributes, DVDVHANDLE* vts);
using PfnDvdvVtsAddTitle = DWORD (*)(DVDVHANDLE vts, DVDVHANDLE* title);
using PfnDvdvTitleAddPgc = DWORD (*)(DVDVHANDLE title, DVDVHANDLE* pgc);
using PfnDvdvPgcAddPrograms = DWORD (*)(DVDVHANDLE pgc, DVDVHANDLE vob);
using PfnDvdvPgcSetNvCmd = DWORD (*)(DVDVHANDLE pgc, DWORD which, DWORD count, const BYTE* commands);
using PfnDvdvSetFirstPlayCmd = DWORD (*)(DVDVHANDLE instance, DWORD reserved, DWORD count, const BYTE* commands);
using PfnDvdvVtsAddVob = DWORD (*)(DVDVHANDLE vts, DVDVHANDLE* vob);
using PfnDvdvMenuAddVob = DWORD (*)(DVDVHANDLE menu, DVDVHANDLE* vob);
using PfnDvdvVobSetCellPosition = DWORD (*)(DVDVHANDLE vob, DWORD count, const LONGLONG* starts);
using PfnDvdvVobSetVideoStream = DWORD (*)(DVDVHANDLE vob, DvdvReadCallback callback, void* user,
    const DvdvVideoDescription* video);
using PfnDvdvVobAddAudioStream = DWORD (*)(DVDVHANDLE vob, DvdvReadCallback callback, void* user,
    const DvdvAudioDescription* audio, BOOL toLpcm);
using PfnDvdvVobSetSystemStream = DWORD (*)(DVDVHANDLE vob, DWORD reserved, DvdvReadCallback callback, void* user,
    const DvdvVideoDescription* video, const DvdvAudioDescription* audio, BOOL toLpcm);
using PfnDvdvVobAddSubPictureStream = DWORD (*)(DVDVHANDLE vob, DvdvSubPictureReadCallback callback, void* user,
    const DvdvSubPictureDescription* description);
using PfnDvdvVobAddHighlightInfo = DWORD (*)(DVDVHANDLE vob, const DvdvHighlightInfo* highlight);
using PfnDvdvPgcSetColorPalette = DWORD (*)(DVDVHANDLE pgc, const BYTE* palette);
using PfnDvdvPgcAddProgram = DWORD (*)(DVDVHANDLE pgc, DVDVHANDLE* program);
using PfnDvdvPgAddCellInfo = DWORD (*)(DVDVHANDLE program, DVDVHANDLE vob, DWORD cellNumber, DVDVHANDLE* cell);
using PfnDvdvCellSetStillTime = DWORD (*)(DVDVHANDLE cell, DWORD seconds);
using PfnDvdvPgcSetSpstCtl = DWORD (*)(DVDVHANDLE pgc, DWORD stream, LONG fourThree, LONG wide, LONG letterbox,
    LONG panScan);
using PfnDvdvBuild = DWORD (*)(DVDVHANDLE instance, LPCWSTR outputFolder, DvdvProgressCallback callback, void* user);

// The entries by name, null-ended, in the order of CalvexEntry.
enum CalvexEntry : int {
    CALVEX_INITIALIZE,
    CALVEX_TERMINATE,
    CALVEX_CREATE_MENU,
    CALVEX_VTS_CREATE_MENU,
    CALVEX_MENU_ADD_MENU_LU,
    CALVEX_MENU_LU_ADD_MENU_UNIT,
    CALVEX_MENU_UNIT_ADD_PGC,
    CALVEX_PGC_GET_PGCN,
    CALVEX_ADD_VTS,
    CALVEX_VTS_ADD_TITLE,
    CALVEX_TITLE_ADD_PGC,
    CALVEX_PGC_ADD_PROGRAMS,
    CALVEX_PGC_SET_NV_CMD,
    CALVEX_SET_FIRST_PLAY_CMD,
    CALVEX_VTS_ADD_VOB,
    CALVEX_MENU_ADD_VOB,
    CALVEX_VOB_SET_CELL_POSITION,
    CALVEX_VOB_SET_VIDEO_STREAM,
    CALVEX_VOB_ADD_AUDIO_STREAM,
    CALVEX_VOB_SET_SYSTEM_STREAM,
    CALVEX_VOB_ADD_SUB_PICTURE_STREAM,
    CALVEX_VOB_ADD_HIGHLIGHT_INFO,
    CALVEX_PGC_SET_COLOR_PALETTE,
    CALVEX_PGC_ADD_PROGRAM,
    CALVEX_PG_ADD_CELL_INFO,
    CALVEX_CELL_SET_STILL_TIME,
    CALVEX_PGC_SET_SPST_CTL,
    CALVEX_BUILD,
    CALVEX_ENTRY_COUNT,
};
constexpr const char* kCalvexEntryNames[CALVEX_ENTRY_COUNT + 1] = {
    "Dvdv_Initialize",
    "Dvdv_Terminate",
    "Dvdv_CreateMenu",
    "DvdvVts_CreateMenu",
    "DvdvMenu_AddMenuLu",
    "DvdvMenuLu_AddMenuUnit",
    "DvdvMenuUnit_AddPgc",
    "DvdvPgc_GetPgcn",
    "Dvdv_AddVts",
    "DvdvVts_AddTitle",
    "DvdvTitle_AddPgc",
    "DvdvPgc_AddPrograms",
    "DvdvPgc_SetNvCmd",
    "Dvdv_SetFirstPlayCmd",
    "DvdvVts_AddVob",
    "DvdvMenu_AddVob",
    "DvdvVob_SetCellPosition",
    "DvdvVob_SetVideoStream",
    "DvdvVob_AddAudioStream",
    "DvdvVob_SetSystemStream",
    "DvdvVob_AddSubPictureStream",
    "DvdvVob_AddHighlightInfo",
    "DvdvPgc_SetColorPalette",
    "DvdvPgc_AddProgram",
    "DvdvPg_AddCellInfo",
    "DvdvCell_SetStillTime",
    "DvdvPgc_SetSpstCtl",
    "Dvdv_Build",
    nullptr,
};

DWORD Dvdv_Initialize(DVDVHANDLE* instance);
DWORD Dvdv_Terminate(DVDVHANDLE instance);
DWORD Dvdv_CreateMenu(DVDVHANDLE instance, const DvdvMenuAttributes* attributes, DVDVHANDLE* menu);
DWORD DvdvVts_CreateMenu(DVDVHANDLE vts, const DvdvMenuAttributes* attributes, DVDVHANDLE* menu);
DWORD DvdvMenu_AddMenuLu(DVDVHANDLE menu, DWORD languageCode, DVDVHANDLE* unit);
DWORD DvdvMenuLu_AddMenuUnit(DVDVHANDLE languageUnit, DWORD menuType, DVDVHANDLE* menuUnit);
// Numbered in creation order within the menu.
DWORD DvdvMenuUnit_AddPgc(DVDVHANDLE menuUnit, DVDVHANDLE* pgc);
DWORD DvdvPgc_GetPgcn(DVDVHANDLE pgc, DWORD* number);
// Title set n holds the disc's titles in the order they are added.
DWORD Dvdv_AddVts(DVDVHANDLE instance, const DvdvVtsAttributes* attributes, DVDVHANDLE* vts);
DWORD DvdvVts_AddTitle(DVDVHANDLE vts, DVDVHANDLE* title);
DWORD DvdvTitle_AddPgc(DVDVHANDLE title, DVDVHANDLE* pgc);
// The VOB's cells become the PGC's programs, one cell each.
DWORD DvdvPgc_AddPrograms(DVDVHANDLE pgc, DVDVHANDLE vob);
// Commands may name titles, title sets and PGCs that exist only later;
// pre, post (and no cell) commands of a PGC hold at most 128 together.
DWORD DvdvPgc_SetNvCmd(DVDVHANDLE pgc, DWORD which, DWORD count, const BYTE* commands);
DWORD Dvdv_SetFirstPlayCmd(DVDVHANDLE instance, DWORD reserved, DWORD count, const BYTE* commands);
DWORD DvdvVts_AddVob(DVDVHANDLE vts, DVDVHANDLE* vob);
DWORD DvdvMenu_AddVob(DVDVHANDLE menu, DVDVHANDLE* vob);
// Cell starts in 27 MHz from the title's first picture; each cell starts
// at the GOP nearest its time. A menu VOB is one cell.
DWORD DvdvVob_SetCellPosition(DVDVHANDLE vob, DWORD count, const LONGLONG* starts);
DWORD DvdvVob_SetVideoStream(DVDVHANDLE vob, DvdvReadCallback callback, void* user, const DvdvVideoDescription* video);
DWORD DvdvVob_AddAudioStream(DVDVHANDLE vob, DvdvReadCallback callback, void* user, const DvdvAudioDescription* audio,
    BOOL toLpcm);
// Program-stream bytes without time stamps, demultiplexed by Calvex.
DWORD DvdvVob_SetSystemStream(DVDVHANDLE vob, DWORD reserved, DvdvReadCallback callback, void* user,
    const DvdvVideoDescription* video, const DvdvAudioDescription* audio, BOOL toLpcm);
DWORD DvdvVob_AddSubPictureStream(DVDVHANDLE vob, DvdvSubPictureReadCallback callback, void* user,
    const DvdvSubPictureDescription* description);
DWORD DvdvVob_AddHighlightInfo(DVDVHANDLE vob, const DvdvHighlightInfo* highlight);
// 16 entries of Y, Cr, Cb, 0.
DWORD DvdvPgc_SetColorPalette(DVDVHANDLE pgc, const BYTE* palette);
DWORD DvdvPgc_AddProgram(DVDVHANDLE pgc, DVDVHANDLE* program);
DWORD DvdvPg_AddCellInfo(DVDVHANDLE program, DVDVHANDLE vob, DWORD cellNumber, DVDVHANDLE* cell);
DWORD DvdvCell_SetStillTime(DVDVHANDLE cell, DWORD seconds);
// For the PGC's sub-picture stream `stream`: the VOB stream shown on a 4:3,
// wide, letterbox and pan-scan display, each -1 for none.
DWORD DvdvPgc_SetSpstCtl(DVDVHANDLE pgc, DWORD stream, LONG fourThree, LONG wide, LONG letterbox, LONG panScan);
// Writes `outputFolder`/VIDEO_TS and an empty AUDIO_TS; the callbacks come
// on this thread. The folder is written beside under another name and
// renamed at the end, so a stop or failure leaves no VIDEO_TS behind.
DWORD Dvdv_Build(DVDVHANDLE instance, LPCWSTR outputFolder, DvdvProgressCallback callback, void* user);

// Registers "Calvex.dll" in the program's folder with its entries.
HMODULE RegisterCalvexModule();
