#pragma once
// A menu style: an INI file (.style) with a folder of pictures beside it.
// It gives the page size, the 4:3 and 16:9 backgrounds, three highlight
// colour sets, the four navigation buttons, the page label and the button
// sets: at fixed places (a fixed style) or one template set repeated in a
// grid of rows and columns that the user sizes (a grid style).
//
// A style is filled by exactly one of Load, ReadCache or CopyFrom; a grid
// style then changes only through SetButtonLayout.

#include "discwright/menu/CDvdMenuButtonItem.h"
#include "discwright/menu/CDvdMenuButtonSet.h"
#include "discwright/menu/CDvdMenuColorSet.h"
#include "discwright/menu/CDvdMenuTextItem.h"

#include "platform/base/CRect.h"
#include "platform/base/CString.h"
#include "platform/gdi/DeviceContext.h"

#include <memory>

class CBlobStream;
class CIniArchive;

// Bounds of what a style may ask for: a fixed style's BUTTON_SET_COUNT, and
// each of a grid's maximum rows and columns (so that their product, the
// number of sets, stays small).
constexpr LONG DVD_MENU_STYLE_MAX_BUTTON_SETS = 99;
constexpr LONG DVD_MENU_STYLE_MAX_GRID = 99;

enum DvdMenuNavButton { NAV_PREV = 0, NAV_NEXT = 1, NAV_TOP = 2, NAV_UP = 3, NAV_BUTTON_COUNT = 4 };
constexpr int DVD_MENU_COLOR_SET_COUNT = 3;

// The program's folder followed by "DVDMenuStyle/".
CString GetStyleFolder();
// Where the style caches are kept, below the user's application-data
// folder (made with its parents when missing); empty when there is none.
CString GetStyleCacheFolder();

class CDvdMenuStyle {
public:
    CDvdMenuStyle();
    CDvdMenuStyle(const CDvdMenuStyle& source);
    CDvdMenuStyle& operator=(const CDvdMenuStyle&) = delete;
    virtual ~CDvdMenuStyle();

    void SetPath(const CString& path) { m_strPath = path; }
    const CString& GetPath() const { return m_strPath; }

    // Stores the path and reads the file; FALSE when it is refused.
    BOOL Load(const CString& path);
    BOOL ReadStyleFile(CIniArchive& archive);

    // The folder of the style file, then the file's title, then a separator:
    // Blue.style has its pictures in Blue/ beside it. Picture names in the
    // file are relative to it.
    CString GetResourceFolder() const;

    // Every field; each copied item belongs to this style.
    void CopyFrom(const CDvdMenuStyle& source);

    // The list picture stretched (halftone) into an 80 × 60 bitmap
    // compatible with `dc`, which the caller deletes; null when the picture
    // does not load.
    HBITMAP CreateThumbnail(HDC dc) const;

    bool IsFixed() const { return m_bFixed != 0; }
    // Fixed: the count read; grid: rows × columns.
    int GetButtonSetCount() const;
    CDvdMenuButtonSet* GetButtonSet(int index);
    const CDvdMenuButtonSet* GetButtonSet(int index) const;
    const CDvdMenuButtonSet* GetTemplateSet() const { return m_pTemplateSet.get(); }

    // Lays a grid style out in rows × columns cells of the button-set area
    // (each clamped to 1..maximum); FALSE for a fixed style.
    BOOL SetButtonLayout(int rows, int columns);
    // FALSE for a fixed style; else the largest grid.
    BOOL GetMaxRowCol(int& rows, int& columns) const;
    // How many template sets fit the area; FALSE unless at least 1 × 1.
    BOOL FitButtonGrid(int& columns, int& rows) const;
    // The rectangle of one piece of a page. Slot 2 holds the page's fixed
    // pieces: index 0 is the whole page (fixed index 0) or the page label
    // (fixed index 1), indexes 3 to 6 the previous, next, top and up
    // buttons. Slot 3 + n is button set n (modulo the count): index 0 its
    // label, 1 its button face, 2 its sub button, with 0 and 1 traded when
    // the style has no THUMBNAIL. Anything else is empty.
    RECT GetPartRect(int slot, int part, int fixedPart) const;

    // The style record of the cache file (see CDvdMenuStyleCache.cpp).
    DWORD WriteCache(CBlobStream* stream, BOOL twoPasses) const;
    // Reads the record from the stream's start into this freshly made
    // style, whose path is already set. A record cut short throws
    // CPinoException 11502.
    BOOL ReadCache(CBlobStream* stream);

    LONG m_nMajorVersion { 1 };
    LONG m_nMinorVersion { 0 };
    CString m_strGroup { u"Normal" };
    CString m_strName;
    LONG m_nWidth { 640 };
    LONG m_nHeight { 480 };
    CDvdMenuColorSet m_colorSets[DVD_MENU_COLOR_SET_COUNT];
    CString m_strBackground;
    CString m_strWideBackground;
    CString m_strThumbnail;
    CRect m_rcButtonSetArea;
    CDvdMenuButtonItem m_navButtons[NAV_BUTTON_COUNT];
    CDvdMenuTextItem m_pageLabel;
    LONG m_bFixed { 0 };
    LONG m_nMaxRows { 0 };
    LONG m_nMaxCols { 0 };
    LONG m_nRows { 0 };
    LONG m_nCols { 0 };

private:
    BOOL ReadGridSets(CIniArchive& archive);
    BOOL ReadFixedSets(CIniArchive& archive);
    void NewButtonSets(int count);
    void WriteCacheRecord(CBlobStream& s) const;
    // The version tests of the cache record: minor at least 1 or 2 (or a
    // major above 2).
    bool AtLeastMinor(int minor) const { return m_nMajorVersion > 2 || m_nMinorVersion >= minor; }

    CString m_strPath;
    std::unique_ptr<CDvdMenuButtonSet> m_pTemplateSet;
    LONG m_nButtonSetCount { 0 };
    std::unique_ptr<CDvdMenuButtonSet[]> m_pButtonSets;
};
