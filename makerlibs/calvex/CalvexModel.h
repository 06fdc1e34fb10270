#pragma once
// The tree the calls build inside one instance, and what the build learns
// of each VOB's layout. The instance owns every object; its handle table
// maps the caller's 32-bit handles to them.

#include "makerlibs/calvex/Calvex.h"

#include <array>
#include <memory>
#include <optional>
#include <vector>

using CNavCommand = std::array<BYTE, DVDV_COMMAND_BYTES>;

enum class CObjectKind { Menu, LanguageUnit, MenuUnit, Pgc, Vts, Title, Vob, Program, Cell };

struct CMenuModel;
struct CVtsModel;
struct CVobModel;
struct CTitleModel;
struct CMenuUnitModel;
struct CPgcModel;

// One VOB stream's source, as the calls registered it.
struct CVideoSource {
    DvdvReadCallback callback { nullptr };
    void* user { nullptr };
    DvdvVideoDescription description;
};
struct CAudioSource {
    DvdvReadCallback callback { nullptr };
    void* user { nullptr };
    DvdvAudioDescription description;
    bool toLpcm { false };
};
struct CSubPictureSource {
    DvdvSubPictureReadCallback callback { nullptr };
    void* user { nullptr };
    DvdvSubPictureDescription description;
};

// Where one VOBU landed, relative to its VOBS.
struct CVobuLayout {
    DWORD sector { 0 };
    DWORD lastSector { 0 };
    LONGLONG startPts { 0 }; // 90 kHz
    LONGLONG endPts { 0 };
    DWORD cell { 0 };        // 0-based within the VOB
};

struct CCellLayout {
    DWORD firstSector { 0 };
    DWORD lastVobuSector { 0 };
    DWORD lastSector { 0 };
    LONGLONG startPts { 0 };
    LONGLONG endPts { 0 };
    size_t firstVobu { 0 };
    size_t vobuCount { 0 };
};

struct CVobLayout {
    bool written { false };
    bool pal { false };
    LONGLONG pictures { 0 };
    std::vector<CVobuLayout> vobus;
    std::vector<CCellLayout> cells;
};

struct CVobModel {
    bool inMenu { false };
    // The owner: a menu VOB's menu, or a title VOB's title set.
    CMenuModel* menu { nullptr };
    CVtsModel* titleSet { nullptr };
    DWORD id { 0 };                     // 1-based within its VOBS
    std::vector<LONGLONG> cellStarts;   // 27 MHz
    std::optional<CVideoSource> video;
    std::vector<CAudioSource> audio;
    std::optional<CAudioSource> systemAudio; // with `system`
    bool system { false };
    CVideoSource systemStream;          // the program-stream callback and its video
    std::vector<CSubPictureSource> subPictures;
    std::optional<DvdvHighlightInfo> highlight;
    CVobLayout layout;
};

struct CCellModel {
    CVobModel* vob { nullptr };
    DWORD cellNumber { 1 };             // 1-based within the VOB
    DWORD stillTime { 0 };
};

struct CProgramModel {
    CPgcModel* pgc { nullptr };
    std::vector<std::unique_ptr<CCellModel>> cells;
};

struct CPgcModel {
    DWORD number { 0 };                 // 1-based within its menu or title set
    CMenuUnitModel* unit { nullptr };   // menu PGCs
    CTitleModel* title { nullptr };     // title PGCs
    std::vector<CNavCommand> pre;
    std::vector<CNavCommand> post;
    std::optional<std::array<BYTE, 64>> palette;
    std::array<DWORD, 32> subPictureControl {};
    DWORD subPictureControlSet { 0 };   // bit n: entry n was set by the caller
    std::vector<std::unique_ptr<CProgramModel>> programs;
    CVobModel* programsOf { nullptr };  // DvdvPgc_AddPrograms
};

struct CMenuUnitModel {
    CMenuModel* menu { nullptr };
    DWORD type { DVDV_MENU_NONE };
    std::vector<CPgcModel*> pgcs;
};

struct CLanguageUnitModel {
    DWORD code { DVDV_LANGUAGE_DEFAULT };
    CMenuModel* menu { nullptr };
    std::vector<std::unique_ptr<CMenuUnitModel>> units;
};

struct CMenuModel {
    CVtsModel* vts { nullptr };         // null for the VMG menu
    DvdvMenuAttributes attributes;
    std::vector<std::unique_ptr<CLanguageUnitModel>> languageUnits;
    std::vector<std::unique_ptr<CPgcModel>> pgcs; // in creation order, numbered so
    std::vector<std::unique_ptr<CVobModel>> vobs;
};

struct CTitleModel {
    CVtsModel* vts { nullptr };
    DWORD number { 0 };                 // within the title set
    std::vector<std::unique_ptr<CPgcModel>> pgcs;
};

struct CVtsModel {
    DWORD number { 0 };
    DvdvVtsAttributes attributes;
    std::unique_ptr<CMenuModel> menu;
    std::vector<std::unique_ptr<CTitleModel>> titles;
    std::vector<std::unique_ptr<CVobModel>> vobs;
    DWORD pgcCount { 0 };
};

struct CInstanceModel {
    std::unique_ptr<CMenuModel> vmgMenu;
    std::vector<std::unique_ptr<CVtsModel>> titleSets;
    std::vector<CNavCommand> firstPlay;
    bool building { false };
    bool built { false };
};
