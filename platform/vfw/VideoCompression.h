#pragma once
// A subset of Video for Windows' compression manager over the codecs the
// program registers (there is no system list of codecs here): a codec is a
// driver procedure installed with ICInstall under a type and a handler;
// ICLocate, ICOpen, ICGetInfo, ICSendMessage and ICClose reach it as they
// reach an installed codec on Windows (docs/platform-vfw.md).
//
// Four-character codes match without regard to ASCII case ("VIDC" finds a
// codec installed as "vidc"), as the compression manager folds them.
// Registration and instances are per process; every call may come from any
// thread, and a driver procedure is called without any lock held.

#include "platform/base/WinTypes.h"
#include "platform/gdi/Bitmaps.h"

#include <cstdint>

using FOURCC = DWORD;
using LPBITMAPINFOHEADER = BITMAPINFOHEADER*;
struct HIC__;
using HIC = HIC__*;
struct HDRVR__;
using HDRVR = HDRVR__*;

constexpr FOURCC mmioFOURCC(char a, char b, char c, char d)
{
    return static_cast<FOURCC>(static_cast<BYTE>(a)) | (static_cast<FOURCC>(static_cast<BYTE>(b)) << 8)
        | (static_cast<FOURCC>(static_cast<BYTE>(c)) << 16) | (static_cast<FOURCC>(static_cast<BYTE>(d)) << 24);
}

constexpr FOURCC ICTYPE_VIDEO = mmioFOURCC('v', 'i', 'd', 'c');

constexpr WORD ICMODE_COMPRESS = 1;
constexpr WORD ICMODE_DECOMPRESS = 2;
constexpr WORD ICMODE_QUERY = 4;

constexpr LRESULT ICERR_OK = 0;
constexpr LRESULT ICERR_UNSUPPORTED = -1;
constexpr LRESULT ICERR_BADFORMAT = -2;
constexpr LRESULT ICERR_MEMORY = -3;
constexpr LRESULT ICERR_INTERNAL = -4;
constexpr LRESULT ICERR_BADFLAGS = -5;
constexpr LRESULT ICERR_BADPARAM = -6;
constexpr LRESULT ICERR_ABORT = -10;
constexpr LRESULT ICERR_ERROR = -100;

// The driver messages a codec answers.
constexpr UINT DRV_LOAD = 0x0001;
constexpr UINT DRV_OPEN = 0x0003;
constexpr UINT DRV_CLOSE = 0x0004;
constexpr UINT DRV_FREE = 0x0006;
constexpr UINT DRV_USER = 0x4000;
constexpr UINT ICM_USER = DRV_USER;
constexpr UINT ICM_RESERVED = DRV_USER + 0x1000;
constexpr UINT ICM_GETINFO = ICM_RESERVED + 2;
// lParam1: the owner window (HWND) for the dialog, or -1 to ask whether
// there is one (ICERR_OK: yes).
constexpr UINT ICM_CONFIGURE = ICM_RESERVED + 10;
// lParam1: the input BITMAPINFOHEADER, lParam2: the output one or null.
constexpr UINT ICM_COMPRESS_QUERY = ICM_USER + 6;
constexpr UINT ICM_DECOMPRESS_QUERY = ICM_USER + 11;

// What ICGetInfo fills: the texts are UTF-16.
struct ICINFO {
    DWORD dwSize { sizeof(ICINFO) };
    DWORD fccType { 0 };
    DWORD fccHandler { 0 };
    DWORD dwFlags { 0 };
    DWORD dwVersion { 0 };
    DWORD dwVersionICM { 0x0104 };
    WCHAR szName[16] {};
    WCHAR szDescription[128] {};
    WCHAR szDriver[128] {};
};
static_assert(sizeof(ICINFO) == 568);

// What DRV_OPEN carries in lParam2; the codec sets dwError.
struct ICOPEN {
    DWORD dwSize { sizeof(ICOPEN) };
    DWORD fccType { 0 };
    DWORD fccHandler { 0 };
    DWORD dwVersion { 0x0104 };
    DWORD dwFlags { 0 }; // the ICMODE_ value
    LRESULT dwError { ICERR_OK };
};

// The codec's procedure. DRV_OPEN answers the instance's id (0 refuses the
// open); later messages come with that id.
using DRIVERPROC = LRESULT (*)(DWORD_PTR driverId, HDRVR driver, UINT message, LPARAM lParam1, LPARAM lParam2);

constexpr UINT ICINSTALL_FUNCTION = 0x0001;

// Installs the procedure given in `lParam` (with ICINSTALL_FUNCTION, the
// only form) for the type and handler; installing the same pair again
// replaces the procedure for later opens. FALSE for a null procedure or
// other flags.
BOOL ICInstall(DWORD fccType, DWORD fccHandler, LPARAM lParam, LPSTR description, UINT flags);
// Takes the pair's codec away for later opens; open instances keep it.
BOOL ICRemove(DWORD fccType, DWORD fccHandler, UINT flags);

// An instance of the codec installed for the pair; null when there is none
// or it refuses the open.
HIC ICOpen(DWORD fccType, DWORD fccHandler, UINT mode);
// The first codec of the type (of that handler, or of any with handler 0)
// that opens in `mode` and takes the formats (ICM_COMPRESS_QUERY for
// ICMODE_COMPRESS, ICM_DECOMPRESS_QUERY for ICMODE_DECOMPRESS); null when
// none does.
HIC ICLocate(DWORD fccType, DWORD fccHandler, LPBITMAPINFOHEADER input, LPBITMAPINFOHEADER output, WORD mode);
// The bytes the codec filled (at most `size`); 0 for an unknown instance.
LRESULT ICGetInfo(HIC hic, ICINFO* info, DWORD size);
// The codec's answer; ICERR_BADPARAM for an unknown instance.
LRESULT ICSendMessage(HIC hic, UINT message, DWORD_PTR lParam1, DWORD_PTR lParam2);
// Ends the instance (DRV_CLOSE); ICERR_BADPARAM for an unknown one.
LRESULT ICClose(HIC hic);
