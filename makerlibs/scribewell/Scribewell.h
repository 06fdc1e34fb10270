#pragma once
// Scribewell, the maker's disc recorder, as the programs call it: it lists
// the recording drives, opens a recorder on one, tells what medium is in
// it, its write speeds, erases and ejects it, and writes a VIDEO_TS folder
// as a DVD-Video disc, reporting progress through a callback on a thread
// of its own.
//
// Real drives go through libburn. File drives, declared per user under
// kScribewellKey (see docs/makerlib-scribewell.md), stand for a drive with
// a medium: the disc is written into the file through libburn's "stdio:"
// drives, so the whole write road runs without a burner.
//
// The entries are exported by name from the module "Scribewell.dll"; the
// callers bind them at run time through the module table (see
// kScribewellEntryNames). Texts are UTF-8.

#include "platform/base/WinTypes.h"

#include <cstddef>

constexpr const char16_t* kScribewellModuleName = u"Scribewell.dll";

// The per-user settings: ScanDrives (REG_DWORD, default 1; 0 lists no real
// drive) and one subkey "FileDrives\<n>" per file drive, n = 0, 1, ...
constexpr const char16_t* kScribewellKey = u"Software\\ORVANE\\Scribewell";

using DRHANDLE = DWORD; // 0 is no recorder

// The results of the calls (DiscWriteResult in the low 16 bits).
constexpr DWORD DR_RESULT_SUCCESS = 0;
constexpr DWORD DR_RESULT_FAILED = 1;          // other error, see DR_GetLastError
constexpr DWORD DR_RESULT_NOT_BLANK = 2;
constexpr DWORD DR_RESULT_NO_SPACE = 3;
constexpr DWORD DR_RESULT_NO_DRIVE = 4;        // no such drive or recorder, or the drive is gone
constexpr DWORD DR_RESULT_NO_FILE = 5;         // the folder or VIDEO_TS.IFO is not there
constexpr DWORD DR_RESULT_BAD_MEDIUM = 6;      // no medium, or one that cannot take the operation
constexpr DWORD DR_RESULT_WRITE_ERROR = 7;
constexpr DWORD DR_RESULT_READ_ERROR = 8;      // a file of the folder cannot be read
constexpr DWORD DR_RESULT_BAD_PARAMETER = 9;
constexpr DWORD DR_RESULT_STOPPED = 10;        // the callback answered FALSE
constexpr DWORD DR_RESULT_BUSY = 13;           // not initialised, or another operation runs on the recorder

// Medium types of DiscInfoRecord and capability bits of DriveInfoRecord.
constexpr DWORD DR_MEDIUM_NONE = 0;
constexpr DWORD DR_MEDIUM_CD_ROM = 0x1;
constexpr DWORD DR_MEDIUM_CD_R = 0x2;
constexpr DWORD DR_MEDIUM_CD_RW = 0x4;
constexpr DWORD DR_MEDIUM_DVD_ROM = 0x10;
constexpr DWORD DR_MEDIUM_DVD_R = 0x20;
constexpr DWORD DR_MEDIUM_DVD_RW = 0x40;
constexpr DWORD DR_MEDIUM_DVD_RAM = 0x80;
constexpr DWORD DR_MEDIUM_DVD_PLUS_R = 0x100;
constexpr DWORD DR_MEDIUM_DVD_PLUS_RW = 0x200;
constexpr DWORD DR_MEDIUM_DVD_PLUS_R_DL = 0x400;
constexpr DWORD DR_MEDIUM_DVD_R_DL = 0x800;
// The DVD types a DVD-Video disc can be written on, and the rewritable ones.
constexpr DWORD DR_MEDIUM_WRITABLE_DVD = 0x20 | 0x40 | 0x100 | 0x200 | 0x400 | 0x800;
constexpr DWORD DR_MEDIUM_REWRITABLE_DVD = 0x40 | 0x200;

// Progress stages of the callback.
constexpr DWORD DR_STAGE_INITIALIZING = 0;
constexpr DWORD DR_STAGE_RESET = 1;
constexpr DWORD DR_STAGE_PREPARING = 2;   // the drive prepares the write
constexpr DWORD DR_STAGE_LEAD_IN = 3;
constexpr DWORD DR_STAGE_WRITING = 4;     // done and total in sectors
constexpr DWORD DR_STAGE_CLOSING = 5;
constexpr DWORD DR_STAGE_ERASE_START = 6;
constexpr DWORD DR_STAGE_ERASING = 7;     // done and total in steps

// The record the callback's data points to, for every stage.
struct DrProgress {
    DWORD done { 0 };
    DWORD total { 0 };
};
// Called on Scribewell's thread; FALSE stops the work where it can stop.
using DrProgressCallback = BOOL (*)(DWORD stage, void* data, void* context);

struct DriveInfoRecord {
    DWORD reserved { 0 };
    char driveLetter { 0 };      // always 0 here: drives have no letters
    BYTE hostAdapter { 0 };
    BYTE target { 0 };
    BYTE unit { 0 };
    char vendor[9] {};
    char product[17] {};
    char revision[6] {};
    DWORD capabilities { 0 };    // medium type bits the drive can use
};
static_assert(sizeof(DriveInfoRecord) == 44);
static_assert(offsetof(DriveInfoRecord, vendor) == 8 && offsetof(DriveInfoRecord, product) == 0x11
    && offsetof(DriveInfoRecord, revision) == 0x22 && offsetof(DriveInfoRecord, capabilities) == 0x28);

struct DiscInfoRecord {
    DWORD mediumType { DR_MEDIUM_NONE };
    DWORD blank { 0 };
    DWORD erasable { 0 };
    DWORD profile { 0 };         // the MMC profile number (0xFFFF for a file drive)
    DWORD usedSectors { 0 };
    DWORD freeSectors { 0 };
    // The capacity in bytes is capacityUnits x unitSize, always taken in
    // 64 bits: a DVD holds more than 2^32 bytes.
    DWORD capacityUnits { 0 };
    DWORD unitSize { 0 };
    DWORD reserved { 0 };
};
static_assert(sizeof(DiscInfoRecord) == 36);

inline ULONGLONG DiscCapacity(const DiscInfoRecord& info)
{
    return ULONGLONG { info.capacityUnits } * info.unitSize;
}

struct BurnParams {
    DWORD testWrite { 0 };       // 1: simulate the write, nothing is written
    DWORD writeSpeed { 0 };      // kB/s as DR_GetWriteSpeedCaps listed it; 0xFFFFFFFF the fastest
};
static_assert(sizeof(BurnParams) == 8);

constexpr DWORD DR_SPEED_MAX = 0xFFFFFFFF;

// The last failure: recorded is 0 when there was none; the three code
// bytes are the result and, for a system error, its errno (high, low).
struct DrErrorRecord {
    BYTE recorded { 0 };
    BYTE code[3] {};
    DWORD result { 0 };
    char description[512] {};
};

using PfnDrInitialize = DWORD (*)();
using PfnDrTerminate = DWORD (*)();
using PfnDrGetDriveCount = DWORD (*)();
using PfnDrGetDriveInfo = DWORD (*)(DWORD index, DriveInfoRecord* info);
using PfnDrOpenRecHandle = DRHANDLE (*)(DWORD index);
using PfnDrCloseRecHandle = DWORD (*)(DRHANDLE recorder);
using PfnDrTestReady = BOOL (*)(DRHANDLE recorder);
using PfnDrGetDiscInfo = DWORD (*)(DRHANDLE recorder, DiscInfoRecord* info);
using PfnDrGetWriteSpeedCaps = DWORD (*)(DRHANDLE recorder, DWORD* speeds, DWORD bytes);
using PfnDrEraseDisc = DWORD (*)(DRHANDLE recorder, DWORD fast, DrProgressCallback callback, void* context);
using PfnDrEjectMedia = DWORD (*)(DRHANDLE recorder);
using PfnDrBurnVideoTsFolder = DWORD (*)(DRHANDLE recorder, const BurnParams* params, LPCSTR folder, LPCSTR label,
    DrProgressCallback callback, void* context);
using PfnDrCheckVideoTsFolderSize = DWORD (*)(DRHANDLE recorder, LPCSTR folder, DWORD* needed, DWORD* free);
using PfnDrGetLastError = DWORD (*)(DRHANDLE recorder, DrErrorRecord* error);

enum ScribewellEntry : int {
    SCRIBEWELL_INITIALIZE,
    SCRIBEWELL_TERMINATE,
    SCRIBEWELL_GET_DRIVE_COUNT,
    SCRIBEWELL_GET_DRIVE_INFO,
    SCRIBEWELL_OPEN_REC_HANDLE,
    SCRIBEWELL_CLOSE_REC_HANDLE,
    SCRIBEWELL_TEST_READY,
    SCRIBEWELL_GET_DISC_INFO,
    SCRIBEWELL_GET_WRITE_SPEED_CAPS,
    SCRIBEWELL_ERASE_DISC,
    SCRIBEWELL_EJECT_MEDIA,
    SCRIBEWELL_BURN_VIDEO_TS_FOLDER,
    SCRIBEWELL_CHECK_VIDEO_TS_FOLDER_SIZE,
    SCRIBEWELL_GET_LAST_ERROR,
    SCRIBEWELL_ENTRY_COUNT,
};
constexpr const char* kScribewellEntryNames[SCRIBEWELL_ENTRY_COUNT + 1] = {
    "DR_Initialize",
    "DR_Terminate",
    "DR_GetDriveCount",
    "DR_GetDriveInfo",
    "DR_OpenRecHandle",
    "DR_CloseRecHandle",
    "DR_TestReady",
    "DR_GetDiscInfo",
    "DR_GetWriteSpeedCaps",
    "DR_EraseDisc",
    "DR_EjectMedia",
    "DR_BurnVideoTsFolder",
    "DR_CheckVideoTsFolderSize",
    "DR_GetLastError",
    nullptr,
};

// Starts libburn, reads the settings and lists the drives: the real ones
// first (unless ScanDrives is 0), then the file drives. Calls nest; the
// last DR_Terminate closes every recorder, after waiting for operations
// still running, and stops libburn.
DWORD DR_Initialize();
DWORD DR_Terminate();
DWORD DR_GetDriveCount();
// 0, or DR_RESULT_NO_DRIVE for an index out of range.
DWORD DR_GetDriveInfo(DWORD index, DriveInfoRecord* info);
// A recorder on the drive (a real drive is taken for this process), 0 on failure.
DRHANDLE DR_OpenRecHandle(DWORD index);
DWORD DR_CloseRecHandle(DRHANDLE recorder);
// Non-zero when a medium is in the drive.
BOOL DR_TestReady(DRHANDLE recorder);
// The medium; all zero when there is none.
DWORD DR_GetDiscInfo(DRHANDLE recorder, DiscInfoRecord* info);
// Up to bytes / 4 speeds in kB/s, fastest first, ended by 0 when room is left.
DWORD DR_GetWriteSpeedCaps(DRHANDLE recorder, DWORD* speeds, DWORD bytes);
// Erases a rewritable medium (stages 6 and 7); `fast` erases only what
// makes the medium blank. Once the drive erases, FALSE cannot stop it.
DWORD DR_EraseDisc(DRHANDLE recorder, DWORD fast, DrProgressCallback callback, void* context);
DWORD DR_EjectMedia(DRHANDLE recorder);
// Writes the DVD-Video image of the VIDEO_TS folder onto the blank medium,
// blocking until the write ends; the callback runs on Scribewell's thread.
DWORD DR_BurnVideoTsFolder(DRHANDLE recorder, const BurnParams* params, LPCSTR folder, LPCSTR label,
    DrProgressCallback callback, void* context);
// The sectors the folder's image needs and those the medium offers.
DWORD DR_CheckVideoTsFolderSize(DRHANDLE recorder, LPCSTR folder, DWORD* needed, DWORD* free);
// The recorder's last failure (or, for an unknown recorder, the library's).
DWORD DR_GetLastError(DRHANDLE recorder, DrErrorRecord* error);

// Registers "Scribewell.dll" in the program's folder with its entries.
HMODULE RegisterScribewellModule();
