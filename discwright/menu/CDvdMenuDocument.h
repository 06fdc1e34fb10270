#pragma once
// The menu editor's document: it owns the menu model and the undo
// history and keeps the editor's position, the current menu page. It gives
// the application and the page canvas a flat view of all menu pages and
// the items of the current page, answers the model's and the items'
// questions about the document, and tells the disc author whether the
// menus are 16:9.
//
// User-interface thread only, except MovePage, FindPageIndex and
// InvalidateItemImages, which the disc build reaches through the canvas's
// RenderPageBitmap under the canvas lock.

#include "discwright/common/HostRecords.h"
#include "discwright/engine/CDvdvMenu.h"
#include "discwright/menu/CDvdMenuModel.h"
#include "discwright/menu/CUndoHistory.h"
#include "discwright/menu/IDvdMenuModelDocument.h"

#include <vector>

class CDvdMenuCanvas;
class CDvdMenuItem;
class CDvdMenuPage;
class CMenuItemImage;
class CTextEffectParam;
class IDvdMenuCanvasOwner;
class IDvdEncodeParamEditor;
class CBlobStream;
class CHostContent;

// Change codes of the main dialog's broadcast that the document follows.
constexpr int MENU_CHANGE_PAGES_INVALID = 22;
constexpr int MENU_CHANGE_PANELS = 19;
constexpr int MENU_CHANGE_SELECTION_PANELS = 29;
constexpr int MENU_CHANGE_EDITING_ALLOWED = 21;

// Titles, their sources and the editor's contents.
constexpr UINT IDS_UNTITLED_PROJECT = 11497;
constexpr UINT IDS_TV_SYSTEM_DIFFERS = 11513;
constexpr int MENU_CHANGE_TITLES = 13;
constexpr int MENU_CHANGE_TITLE_MENUS = 32;
constexpr LONG kMinEncodeBitrate = 2500000;
constexpr LONG kMaxAutoEncodeBitrate = 8000000;

class CDvdMenuDocument final : public IDvdMenuModelDocument, public IDvdvMenuDocument {
public:
    CDvdMenuDocument();
    ~CDvdMenuDocument() override;
    CDvdMenuDocument(const CDvdMenuDocument&) = delete;
    CDvdMenuDocument& operator=(const CDvdMenuDocument&) = delete;

    void OnChange(int change);

    // Pages. The flat sequence: the title menu's pages (unless it is off),
    // then each title's chapter-menu pages.
    int GetPageCount() const;
    // A negative index gives the current page; FALSE past the end.
    BOOL GetPageAt(int index, int* title, int* page) const;
    int FindPageIndex(int title, int page) const;
    BOOL HasCurrentPage() const;
    // Steps from the current page (relative) or from the first page. FALSE,
    // nothing changed, when the step leaves the sequence.
    BOOL MovePage(int steps, BOOL relative, BOOL apply, BOOL reload);
    // The canvas's redraw result; 0 without a canvas.
    BOOL SetViewSize(int width, int height);
    BOOL IsTitleMenuShown(BOOL storedOnly) const;
    BOOL IsMenuUsed() const { return m_model.IsMenuUsed(); }
    // The style's WIDTH and HEIGHT; 0 × 0 without a style.
    SIZE GetPageSize() const;
    CDvdMenuPage* GetCurrentPage() const;
    int GetCurrentPageIndex() const { return m_nCurrentPage; }
    // The position as given, unchecked (title -1 is the title menu).
    void SetCurrentPage(int title, int page)
    {
        m_nCurrentTitle = title;
        m_nCurrentPage = page;
    }

    // Items of the current page, by position in its list.
    int GetItemCount() const;
    CDvdMenuItem* GetItem(int index) const;
    // A new free item at the end; its position in `index`.
    CDvdMenuItem* AddItem(int* index);
    void RemoveItem(int index);
    BOOL IsPictureItem(int index) const;
    // The item's title or chapter among those the page shows; -1 for an
    // item of no title or chapter.
    int GetButtonOrdinal(int index) const;
    // The sub-button of that index; -1 when none.
    int FindSubButtonItem(int buttonIndex) const;
    // Every page but the current one lets its items' images go, so that
    // a build holds the pictures of one page at a time.
    BOOL InvalidateItemImages();

    // Selection, geometry and in-place editing of the current page's items.
    BOOL SetItemFlags(int index, DWORD flags);
    // Clears the bits on every item but `except` (-1: none); TRUE when any
    // item changed.
    BOOL ClearItemFlags(DWORD bits, int except);
    BOOL SelectItem(int index, BOOL select);
    int GetLastSelectedItem() const;
    int CountSelectedItems() const;
    void CollectFlagStates(DWORD bit, std::vector<BYTE>& states) const;
    // The topmost visible item that the rectangle hits and that has all the
    // required bits; -1 when none. Selected items count 5 pixels beyond
    // their edges; `inner` counts only the part 5 pixels inside them.
    int FindTopItemAt(const RECT& rect, DWORD required, BOOL inner) const;
    // TRUE when the set of items with the bit changed.
    BOOL SelectInRect(DWORD bit, const RECT& rect, BOOL clearFirst, BOOL single);
    void SetFlagInRect(const RECT& rect, DWORD bit, BOOL single);
    void SaveItemRects();
    BOOL RestoreItemRects();
    // Selected items go back inside the background (item 0); touching
    // buttons are flagged as overlapping.
    void MarkOverlappingButtons();
    int GetTextEditItem() const;
    BOOL EndTextEdit();
    BOOL ForwardTextEditInput(const char16_t* text, int count, const BYTE* attributes, BOOL commit);
    CString GetItemText(int index) const;
    BOOL SetItemText(int index, const CString& text);
    BOOL SetItemEffect(int index, const CTextEffectParam* param);
    CMenuItemImage* GetItemImage(int index, int which);
    CString GetItemPictureFile(int index) const;
    // The frames a picture item's thumbnail may come from: its title's or
    // chapter's, or its linked source's. FALSE for no picture item.
    BOOL GetItemThumbnailRange(int index, LONG* first, LONG* last) const;
    // The thumbnail frame as the time text of the movie it falls in; empty
    // without a source.
    CString GetItemThumbnailTime(int index) const;

    CDvdMenuModel& GetModel() { return m_model; }
    const CDvdMenuModel& GetModel() const { return m_model; }
    CUndoHistory& GetUndoHistory() { return m_undo; }
    // Null when the model has none (no window to draw on).
    CDvdMenuCanvas* GetCanvas() const { return m_pCanvas; }
    void SetOwner(IDvdMenuCanvasOwner* owner) { m_pOwner = owner; }
    IDvdMenuCanvasOwner* GetOwner() const { return m_pOwner; }

    BOOL IsEditingAllowed() const { return m_bEditingAllowed; }
    void SetEditingAllowed(BOOL allowed) { m_bEditingAllowed = allowed; }
    void SetChapterMenuMode(BOOL on) { m_bChapterMenuMode = on; }
    void SetImageOnly(BOOL on) { m_bImageOnly = on; }
    BOOL IsImageOnly() const { return m_bImageOnly; }
    SIZE GetViewSize() const { return SIZE { m_nViewWidth, m_nViewHeight }; }

    // IDvdMenuModelDocument (and the items' IDvdMenuItemDocument).
    int GetCurrentTitle() const override { return m_nCurrentTitle; }
    BOOL Is16x9() const override { return m_bWide; }
    SIZE GetStylePageSize() const override { return GetPageSize(); }
    CString GetStyleResourceFolder() const override { return m_model.GetStyleResourceFolder(); }
    BOOL IsAutoLayout() const override { return m_bAutoLayout; }
    void Set16x9(BOOL wide) override { m_bWide = wide; }
    void SetAutoLayout(BOOL automatic) override { m_bAutoLayout = automatic; }
    BOOL IsLumenMode() const override { return m_bChapterMenuMode; }
    std::unique_ptr<IDvdMenuCanvas> CreateCanvas(CDvdMenuModel* model) override;
    IDvdvMenuDocument* GetDiscDocument() override { return this; }

    // IDvdvMenuDocument.
    BOOL IsWide() const override { return m_bWide; }
    // The canvas's rendering; null without a canvas.
    HBITMAP RenderPageBitmap(int title, int page, int lines, int displayMode, BOOL buttonsOnly,
        BOOL software) override;

    // Titles, their sources and the editor's contents.
    // A file path or an editor content's record text, opened as the source
    // of a new title for the caller to add. A file of the other TV system
    // than the first title's throws CPinoException 11513.
    std::unique_ptr<CPinoDocModel> AddTitleFromFile(const CString& path);
    // The output parameters for DVD-Video; the result is whether the source
    // can go on the disc as it is. FALSE without a source.
    BOOL PrepareEncodeParams(CPinoDocModel* source, BOOL asIs, BOOL takeAudio);
    BOOL EditEncodeParameters(CPinoDocModel* source, HWND parent);
    void SetEncodeParamEditor(IDvdEncodeParamEditor* editor) { m_pEncodeEditor = editor; }
    // Bytes of all titles; their total duration (100-ns units) when asked.
    LONGLONG EstimateOutputSize(LONGLONG* totalDuration = nullptr);
    // TRUE when some title's video bitrate changed: a retry that lowers
    // nothing would build the same image again.
    BOOL SetEncodeBitrate(double factor, LONG bitrate);
    BOOL FitBitrateToDisc(LONGLONG capacity);
    BOOL ResetEncodeParams();
    BOOL GetSourceFiles(std::vector<CString>& files) const;
    // Whether a title's source or one of its movies lies in `folder`
    // (paths compared once resolved, folder by folder).
    BOOL IsSourceInFolder(const CString& folder) const;
    BOOL ReloadChaptersForMovie(CString newPath, CString moviePath);
    BOOL RefreshTitleNames();
    // FALSE when the snapshot or the editor's content list could not be
    // had; `changed` tells whether the editor's contents changed the model.
    BOOL SyncWithHostContents(CBlobStream* snapshot, BOOL synchronise, BOOL redraw, BOOL* changed = nullptr);
    void MergeChapterLists(const HostContentId& id, const std::vector<DWORD>& oldFrames,
        const std::vector<DWORD>& newFrames);
    BOOL GetFirstTitleDuration(LONGLONG* length, LONG* timecodeMode) const;
    // Old frame -1 adds a chapter, new frame -1 removes one, else it moves.
    BOOL ChangeChapterFrame(const HostContentId& id, LONG oldFrame, LONG newFrame);
    BOOL RequestTimelineExports(BOOL start);
    BOOL RefreshContentThumbnails(const HostContentId& id, DWORD frame);
    CString GetProjectPath() const { return m_model.m_strPath; }
    CString GetProjectTitle() const;
    void SetMasterProjectName(const CString& name) { m_model.SetMasterProjectName(name); }

private:
    // The first page of the sequence starts the title menu.
    BOOL SequenceStartsWithTitleMenu() const;
    // A title the page walks pass over (one chapter, chapter menus off).
    BOOL SkipsTitle(int title) const;
    // Pages of the title menu (-1) or of a title's chapter menu.
    int MenuPageCount(int title) const;
    void ClearItemStateFlags();
    // Of the titles and the editor's contents.
    bool FollowHostContent(int title, const CHostContent& current);

    // The flags come first: the model asks for them while it is made.
    BOOL m_bWide { FALSE };
    BOOL m_bAutoLayout { TRUE };
    BOOL m_bEditingAllowed { FALSE };
    BOOL m_bChapterMenuMode { FALSE };
    BOOL m_bImageOnly { FALSE };
    int m_nCurrentTitle { -1 };
    int m_nCurrentPage { 0 };
    int m_nViewWidth { 0 };
    int m_nViewHeight { 0 };
    IDvdMenuCanvasOwner* m_pOwner { nullptr };
    IDvdEncodeParamEditor* m_pEncodeEditor { nullptr };
    CDvdMenuCanvas* m_pCanvas { nullptr };
    CDvdMenuModel m_model;
    CUndoHistory m_undo;
};
