#pragma once
// A Tarrow medium read into memory: every folder below "Clips" as a clip,
// then every file below "Playlists" as an edit list resolved against those
// clips, each list in the file system's order. Loaded on a worker thread
// that has called CoInitialize, then only read; the contents view reads
// the two lists directly.

#include "ingest/packtake/TarrowItem.h"

#include <vector>

class CTarrowFileManager : public CRefObject {
public:
    // Empties both lists, then reads the medium at `root` (a separator
    // added when it has none). E_INVALIDARG for an empty root; a medium
    // without "Clips" or "Playlists" loads with that list empty.
    HRESULT Load(const CString& folder);
    // Each folder N below root + "Clips" read through its document, N with
    // every ".tqz" as ".xml"; the clips that do not load are left out.
    HRESULT LoadClips();
    // Each file below root + "Playlists"; those that do not load are left
    // out.
    HRESULT LoadPlaylists();

    CString root;
    CTarrowClipList clips;
    std::vector<PTypedRefObject<CTarrowItemPlaylist>> playlists;
};
