#pragma once
// What the programs ask of a volume. There are no drive letters: a volume
// is whatever file system holds the path given, so any folder or file on it
// stands for its root.

#include "platform/base/CString.h"
#include "platform/base/WinTypes.h"

// The bytes per sector of the volume that holds `path`: the logical block
// size of the block device behind it, or 512 where there is none (tmpfs,
// network and FUSE file systems). 0 with the last error set when the path
// cannot be examined.
//
// SUITE_SECTOR_SIZE in the environment (a positive decimal number) stands
// in for every volume's answer, so that tests can present sector sizes no
// real disk has.
DWORD GetVolumeSectorSize(const CString& path);

union ULARGE_INTEGER {
    struct {
        DWORD LowPart;
        DWORD HighPart;
    } u;
    ULONGLONG QuadPart;
};

// The bytes of the volume that holds `directory` (a folder or file on it;
// null or empty: the current folder): free to the caller (what the file
// system lets this user write), its size, and free in all. Any pointer may
// be null. FALSE with the last error set when the path cannot be examined.
//
// SUITE_FREE_SPACE in the environment, "<bytes>:<folder>", claims that at
// most <bytes> are free on <folder> and everything below it, so that tests
// reach the low-space paths without filling a disk; other paths and a
// value that does not parse keep the file system's answers.
BOOL GetDiskFreeSpaceExW(LPCWSTR directory, ULARGE_INTEGER* freeToCaller, ULARGE_INTEGER* totalBytes,
    ULARGE_INTEGER* totalFreeBytes);

// The same volume in clusters: a cluster is the file system's allocation
// unit in whole sectors (GetVolumeSectorSize, its override included); the
// free clusters are those free to the caller, with SUITE_FREE_SPACE's claim.
// Counts past 32 bits are capped.
BOOL GetDiskFreeSpaceW(LPCWSTR directory, LPDWORD sectorsPerCluster, LPDWORD bytesPerSector, LPDWORD freeClusters,
    LPDWORD totalClusters);
