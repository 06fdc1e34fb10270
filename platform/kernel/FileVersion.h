#pragma once
// The version information of files, answered from the version resources of
// the program's own resource scripts and of its modules (FindVersionResource
// in Modules.h). Any other file has none.
//
// The block GetFileVersionInfoW fills is the layer's own: only
// VerQueryValueW reads it. Its values:
//   "\"                                  VS_FIXEDFILEINFO
//   "\VarFileInfo\Translation"           the WORD pairs (language, code page)
//   "\StringFileInfo\<key>\<name>"       a text; the length counts its
//                                        characters and the terminator
// Sub-blocks compare without case; "/" is no separator.

#include "platform/base/WinTypes.h"

constexpr DWORD ERROR_RESOURCE_DATA_NOT_FOUND = 1812;
constexpr DWORD ERROR_RESOURCE_TYPE_NOT_FOUND = 1813;

constexpr DWORD VS_FFI_SIGNATURE = 0xFEEF04BD;
constexpr DWORD VS_FFI_STRUCVERSION = 0x00010000;

struct VS_FIXEDFILEINFO {
    DWORD dwSignature;
    DWORD dwStrucVersion;
    DWORD dwFileVersionMS;
    DWORD dwFileVersionLS;
    DWORD dwProductVersionMS;
    DWORD dwProductVersionLS;
    DWORD dwFileFlagsMask;
    DWORD dwFileFlags;
    DWORD dwFileOS;
    DWORD dwFileType;
    DWORD dwFileSubtype;
    DWORD dwFileDateMS;
    DWORD dwFileDateLS;
};
static_assert(sizeof(VS_FIXEDFILEINFO) == 52);

// The bytes GetFileVersionInfoW needs; 0 with ERROR_FILE_NOT_FOUND for a
// path that names nothing, ERROR_RESOURCE_TYPE_NOT_FOUND for a file without
// version information. `handle` (may be null) is set to 0.
DWORD GetFileVersionInfoSizeW(LPCWSTR path, LPDWORD handle);
// FALSE with ERROR_INSUFFICIENT_BUFFER when `length` is below the size,
// else as GetFileVersionInfoSizeW.
BOOL GetFileVersionInfoW(LPCWSTR path, DWORD handle, DWORD length, LPVOID data);
// Points *value into the block; FALSE (*value null, *length 0) for a
// sub-block the block does not hold or a block that is not one.
BOOL VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* value, UINT* length);
