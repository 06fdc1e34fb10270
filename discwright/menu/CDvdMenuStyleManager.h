#pragma once
// The library of installed menu styles: every .style file of the style
// folder, grouped by GROUP (compared without letter case, named as first
// read, in order of first appearance), each group in load order. The
// application reads the two arrays directly for its group tabs and lists.
//
// Each style is read from its cache file when that is current (its
// last-write time equal to the style file's, which the library sets after
// writing it), else from its INI file, after which the cache is written.

#include "discwright/menu/CDvdMenuStyle.h"

#include "platform/base/CString.h"

#include <memory>
#include <vector>

class CDvdMenuStyleManager {
public:
    CDvdMenuStyleManager() = default;
    CDvdMenuStyleManager(const CDvdMenuStyleManager&) = delete;
    CDvdMenuStyleManager& operator=(const CDvdMenuStyleManager&) = delete;
    virtual ~CDvdMenuStyleManager() { Clear(); }

    void Clear();
    // The first group of that name, without regard to letter case; -1.
    int FindGroup(const CString& name) const;
    // Empties the library and loads every "*.style" of GetStyleFolder, or of
    // `folder`. A style that fails in any way is left out.
    void ScanStyleFolder();
    void ScanStyleFolder(const CString& folder);
    void LoadStyle(const CString& path);
    // The cache's bytes (a length word and the record) made into a style
    // and filed; FALSE when the record is refused. A record cut short throws
    // CPinoException 11502 (nothing is filed then).
    BOOL AddFromCache(const CString& path, const BYTE* bytes, DWORD size);
    // The style file read and filed; null when it is refused.
    CDvdMenuStyle* AddFromFile(const CString& path);

    // The cache file of a style file: its name with "style" cut off and
    // "bin" put on, in GetStyleCacheFolder; empty without a cache folder.
    static CString GetCachePath(const CString& stylePath);

    std::vector<CString> m_groupNames;
    std::vector<std::vector<std::unique_ptr<CDvdMenuStyle>>> m_groups;

private:
    CDvdMenuStyle* File(std::unique_ptr<CDvdMenuStyle> style);
    BOOL LoadFromCache(const CString& path, const CString& cachePath, const FILETIME& styleTime);
    void WriteCacheFile(const CDvdMenuStyle& style, const CString& cachePath, const FILETIME& styleTime);
};

extern CDvdMenuStyleManager g_DvdMenuStyleManager;
