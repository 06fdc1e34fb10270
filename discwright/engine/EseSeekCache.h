#pragma once
// The seek cache file beside a source ("<source>.ese"): the seek index and
// how far the background build came, trusted only while the source keeps
// its size and last-write time.
//
//   u32 magic 0x4D50534B, u32 version 1, i64 index cursor, u64 source size,
//   FILETIME of the source's first part, u32 n, n × 24-byte entries
//   (all little-endian).
//
// The file comes from disk, so besides magic, version, size and time the
// reader checks that the count fits the bytes there are, that the entries
// run sorted by start with start <= end and offsets inside the source, that
// nothing trails, and that the cursor lies within the stream; then the
// caller confirms every entry against the stream itself (its GOP there and
// where it starts). A file that fails any check is ignored (and the index
// rebuilt by use), never trusted.
//
// A save writes a temporary file beside the source and renames it over the
// cache, so that a link planted at the cache's name is replaced, never
// followed, and a save cut short leaves the old file whole.

#include "discwright/engine/CMpegSeekInfo.h"
#include "platform/base/CString.h"

#include <functional>

class CEseSeekCache {
public:
    static constexpr DWORD kMagic = 0x4D50534B;
    static constexpr DWORD kVersion = 1;
    static constexpr LONGLONG kBuildNotStarted = -1;

    // The cache file's name for a source.
    static CString PathFor(const CString& sourcePath);

    // Writes the file (replacing what is there); false when it could not be
    // written. Clears the index's modified flag only when it was written,
    // so that a failed save is tried again.
    static bool Save(const CString& sourcePath, LONGLONG cursor, ULONGLONG sourceSize, const FILETIME& sourceTime,
        CMpegSeekInfo& index);

    // Checks the file against the source as it is now (`streamEnd` is the
    // stream's end in ticks, ticks per frame × frames) and each entry with
    // `confirm` when given; only when every check passes are the index
    // replaced and the cursor set.
    static bool Load(const CString& sourcePath, ULONGLONG sourceSize, const FILETIME& sourceTime, LONGLONG streamEnd,
        CMpegSeekInfo& index, LONGLONG& cursor, const std::function<bool(const tagSEEK_INFO&)>& confirm = {});
};
