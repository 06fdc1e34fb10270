#pragma once
// The DVD menu project in memory: the ordered titles, the pages of the
// title menu, the current style, the project-wide options and the canvas
// that draws the pages. The model keeps the pages consistent with the
// titles: adding, removing or moving titles and changing the style or the
// button layout derive the pages and place the buttons again, while the
// user's edits of a title's button travel with the title.

#include "discwright/menu/CDvdMenuPage.h"
#include "discwright/menu/CDvdMenuStyle.h"
#include "discwright/menu/CDvdMenuTitleInfo.h"
#include "discwright/menu/IDvdMenuModelDocument.h"
#include "platform/base/CString.h"

#include <map>
#include <memory>
#include <vector>

class CPinoDocModel;

constexpr int DVD_MENU_MAX_TITLES = 99;
// "Too many titles. (Max 99)"
constexpr UINT IDS_TOO_MANY_TITLES = 11521;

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
    int GetButtonsPerPage() const;
    CDvdTitleMenuPage* GetTitleMenuPageOf(int title) const;
    CDvdMenuItem* FindTitleMenuItem(int index, int role, CDvdMenuPage** page = nullptr, int skip = 0) const;
    // FALSE without a style or when the style refuses the layout.
    BOOL SetButtonLayout(int rows, int columns);

    void RebuildAll(BOOL rects, BOOL looks);
    // The backgrounds follow a change of the 16:9 flag.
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
    // Empty without a style.
    CString GetTitleMenuCaption() const;
    CString GetStyleResourceFolder() const;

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
    std::map<CString, CString> m_fileNameMap;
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
    void RefreshAfterMenuSwitch();

    IDvdMenuModelDocument* m_pDocument;
    std::vector<std::unique_ptr<CDvdMenuTitleInfo>> m_titles;
    std::unique_ptr<IDvdMenuCanvas> m_pCanvas;
    std::unique_ptr<CDvdMenuStyle> m_pStyle;
    CString m_strMasterProjectName;
    std::vector<std::unique_ptr<CDvdTitleMenuPage>> m_pages;
    BOOL m_bModified { FALSE };
};
