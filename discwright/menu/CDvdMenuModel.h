#pragma once
// The DVD menu project in memory: the ordered titles, the pages of the
// title menu, the current style, the project-wide options and the canvas
// that draws the pages. The model keeps the pages consistent with the
// titles: adding, removing or moving titles and changing the style or the
// button layout derive the pages and place the buttons again, while the
// user's edits of a title's button travel with the title.

#include "discwright/engine/FileUtils.h"
#include "discwright/menu/CDvdMenuPage.h"
#include "discwright/menu/CDvdMenuStyle.h"
#include "discwright/menu/CDvdMenuTitleInfo.h"
#include "discwright/menu/IDvdMenuModelDocument.h"
#include "platform/base/CString.h"

#include <map>
#include <memory>
#include <vector>

class CBlobStream;
class CDvdvAuthor;
class CIniArchive;
class CPinoDocModel;
class IPinoDocModel;

constexpr int DVD_MENU_MAX_TITLES = 99;
// "Too many titles. (Max 99)"
constexpr UINT IDS_TOO_MANY_TITLES = 11521;
// "Can not save the DVD Menu Project File."
constexpr UINT IDS_CANNOT_SAVE_MENU_PROJECT = 11495;
// "Can not find style files."
constexpr UINT IDS_STYLE_NOT_FOUND = 11504;
// "Orvane Discwright DVD Project File"
constexpr UINT IDS_MENU_PROJECT_DESCRIPTION = 11514;
// "Can not read style information."
constexpr UINT IDS_CANNOT_READ_STYLE = 11515;

constexpr DWORD MENU_MODEL_RECORD_TAG = 0x1000;
// The snapshot's style kinds.
constexpr DWORD MENU_SNAPSHOT_NO_STYLE = 1;
constexpr DWORD MENU_SNAPSHOT_GRID_STYLE = 2;
constexpr DWORD MENU_SNAPSHOT_FIXED_STYLE = 3;

// A title of a project file that could not be read and was left out.
struct CLeftOutTitle {
    int number { 0 };   // its place in the file, from 0
    CString source;     // PROJECT_FILENAME as the file has it
    CString reason;     // what reading it said
};

class CDvdMenuModel {
public:
    // The document makes the canvas, which the model owns.
    explicit CDvdMenuModel(IDvdMenuModelDocument* document);
    virtual ~CDvdMenuModel();
    CDvdMenuModel(const CDvdMenuModel&) = delete;
    CDvdMenuModel& operator=(const CDvdMenuModel&) = delete;

    // Deletes titles and pages, lays the style out at its largest grid and
    // restores the defaults (MASTERPROJECTNAME stays).
    void Clear();

    const CString& GetMasterProjectName() const { return m_strMasterProjectName; }
    // An empty name is not taken.
    void SetMasterProjectName(const CString& name);

    // A ".qmp" or ".dwj" path is read as an edit-list project, ".imc" as a
    // skip-point list, anything else as one movie. Throws CPinoException
    // 11250 for a source without frames, and what the readers throw.
    static std::unique_ptr<CPinoDocModel> CreateSourceModel(const CString& path);

    // The new title, which owns `source`. Throws CPinoException 11521 when
    // the model holds 99 titles already; nothing is added then.
    CDvdMenuTitleInfo* AddTitle(std::unique_ptr<CPinoDocModel> source);
    // Nothing for an index that does not exist.
    void RemoveTitle(int index);
    // The target is clamped; the pages stay (the caller exchanges the
    // buttons' contents with ExchangeTitleButtons).
    void MoveTitle(int from, int to);
    // Takes ownership; nothing when `style` is the style already.
    void SetStyle(std::unique_ptr<CDvdMenuStyle> style, BOOL reload);
    CDvdMenuStyle* GetStyle() const { return m_pStyle.get(); }
    void DeleteTitleMenuPages() { m_pages.clear(); }

    // Title -1: the title menu's page; otherwise that title's chapter-menu
    // page. Null when there is none.
    CDvdMenuPage* GetPage(int title, int page) const;
    // Titles on a title-menu page: the style's, but never more than the
    // page's highlight holds with their sub-buttons and the navigation
    // buttons (GetButtonRoom), so that no title is drawn without a button.
    int GetButtonsPerPage() const;
    // Chapters on a chapter-menu page, likewise.
    int GetChapterButtonsPerPage() const;
    // The buttons a page's highlight holds in each display mode: 36 in
    // the one group of a 4:3 menu, 18 in each of the two of a 16:9 menu.
    int GetButtonRoom() const;
    CDvdTitleMenuPage* GetTitleMenuPageOf(int title) const;
    CDvdMenuItem* FindTitleMenuItem(int index, int role, CDvdMenuPage** page = nullptr, int skip = 0) const;
    // FALSE without a style or when the style refuses the layout.
    BOOL SetButtonLayout(int rows, int columns);

    void RebuildAll(BOOL rects, BOOL looks);
    // The backgrounds follow a change of the 16:9 flag, and so do the
    // pages when the buttons a page holds changed with it.
    void RebuildAllPages();
    void InvalidateAllPages();
    void RebuildTitleMenuPages(BOOL rects, BOOL looks);
    void RelocateTitleButtons();
    void InsertTitleButtons(int index);
    // After title `index` was deleted.
    void RemoveTitleButtons(int index);
    // Contents swap; rectangles and indexes stay where they were.
    void ExchangeTitleButtons(int a, int b);

    void SetSubButtonEnabled(BOOL enabled);
    void SetTitleMenuEnabled(BOOL enabled);
    void SetChapterMenuEnabled(BOOL enabled);
    BOOL IsMenuUsed() const;
    // Fills the author: one title per model title with the play options,
    // and for every menu page a DVD menu page with its buttons (from the
    // canvas) and highlight colours (from the style). FALSE, with what was
    // added so far left in the author, when the canvas cannot build a
    // page's buttons; a page with more buttons than its highlight holds
    // throws CPinoException naming it. Without a style or with the menus
    // off only titles.
    BOOL BuildDvdVideo(CDvdvAuthor& author) const;
    // Empty without a style.
    CString GetTitleMenuCaption() const;
    CString GetStyleResourceFolder() const;

    // The whole-model snapshot (undo and redo, the editor's resume state).
    DWORD SaveToBlob(CBlobStream* stream, BOOL write) const;
    // FALSE only for a null stream. A snapshot equal to the model changes
    // nothing. The whole record is checked and its style loaded before
    // anything changes: a refused one throws CPinoException 11502, 11503,
    // 11504 or 11515 and leaves the model as it was. A title that cannot
    // be restored (its movie gone) is reported and skipped, `failed` set;
    // with a list its place holds an empty title (no source, no chapters)
    // and its index is added, for the caller to remove.
    BOOL LoadFromBlob(CBlobStream* stream, BOOL redraw, std::vector<int>* failedTitles = nullptr,
        BOOL* failed = nullptr);

    // The menu project file (.qmp). SaveProject writes the whole file under
    // a temporary name, flushes it and renames it over the old one, which
    // stays as path + ".bak"; any failure throws CPinoException 11495 with
    // the old file as it was and the model unsaved.
    void SaveProject(const CString& path);
    // Throws 11218 or 11219 for the path, 11502, 11503, 11504 or 11515 for
    // the file, the model then cleared.
    void OpenProject(const CString& path);
    void WriteProject(CIniArchive& archive) const;
    // A title whose source is missing (and not found again), cannot be
    // read or is no plain file is left out and listed in GetLeftOutTitles;
    // the others load.
    void ReadProject(CIniArchive& archive);
    // The titles the last ReadProject left out, in the file's order.
    const std::vector<CLeftOutTitle>& GetLeftOutTitles() const { return m_leftOutTitles; }
    // Finds a title's missing source: beside the project file, in a folder
    // the user pointed to for the same old folder, or by asking the user.
    // TRUE with `path` set to the file; FALSE when it is not to be had.
    BOOL LocateSourceFile(CIniArchive& archive, CString& path);

    // The items of every page that show `from` show `to` instead.
    void ReplaceItemSource(const IPinoDocModel* from, IPinoDocModel* to);

    IDvdMenuModelDocument* GetDocument() const { return m_pDocument; }
    IDvdMenuCanvas* GetCanvas() const { return m_pCanvas.get(); }
    int GetTitleCount() const { return static_cast<int>(m_titles.size()); }
    CDvdMenuTitleInfo* GetTitle(int index) const;
    int IndexOfTitle(const CDvdMenuTitleInfo* title) const;
    int GetTitleMenuPageCount() const { return static_cast<int>(m_pages.size()); }
    int IndexOfTitleMenuPage(const CDvdTitleMenuPage* page) const;
    BOOL IsModified() const { return m_bModified; }
    void SetModified(BOOL modified = TRUE) { m_bModified = modified; }

    CString m_strPath;
    CString m_strBackground;
    CString m_strWideBackground;
    LONG m_nFirstPlay { 0 };
    LONG m_nLastPlay { 0 };
    LONG m_nNextPlay { 0 };
    CRelocationMap m_fileNameMap;
    BOOL m_bEnableMenu { TRUE };
    BOOL m_bEnableTitleMenu { TRUE };
    BOOL m_bEnableChapterMenu { FALSE };
    BOOL m_bEnableSubButton { TRUE };
    BOOL m_bAutoEncode { TRUE };

private:
    std::vector<CDvdMenuPage*> PageList() const;
    // Every page of every menu.
    std::vector<CDvdMenuPage*> AllPages() const;
    void RestoreDefaults();
    int StyleButtonsPerPage() const;
    // Lays the pages out again when the titles or chapters a page holds
    // are no longer what they were laid out with.
    void FollowButtonRoom();
    void RefreshAfterMenuSwitch();
    // The chapter menus' navigation once every title is in place.
    void RefreshChapterNavigation();
    // The style file of that name in the style folder, read. Only a bare
    // "*.style" name is taken; 11504 when it is not there, 11515 when it
    // cannot be read.
    static std::unique_ptr<CDvdMenuStyle> LoadStyleNamed(const CString& name);
    // Removes a title whose items may still show its source.
    void DropTitle(size_t index, std::unique_ptr<CDvdMenuTitleInfo> replacement);

    IDvdMenuModelDocument* m_pDocument;
    std::vector<std::unique_ptr<CDvdMenuTitleInfo>> m_titles;
    std::unique_ptr<IDvdMenuCanvas> m_pCanvas;
    std::unique_ptr<CDvdMenuStyle> m_pStyle;
    CString m_strMasterProjectName;
    std::vector<std::unique_ptr<CDvdTitleMenuPage>> m_pages;
    BOOL m_bModified { FALSE };
    std::vector<CLeftOutTitle> m_leftOutTitles;
    // What the pages were last laid out with (-1: not yet).
    int m_nLaidOutTitlesPerPage { -1 };
    int m_nLaidOutChaptersPerPage { -1 };
};
