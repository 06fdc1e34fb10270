#pragma once
// One screen of a menu: a page of the title menu (owned by the model) or
// of one title's chapter menu (owned by the title). A page owns its items:
// the fixed ones (background, page label, PREV, NEXT, TOP, UP) and, for
// each title or chapter it shows, a button, a sub-button and a label. It
// derives them from the current style; what the user edits stays in the
// items.
//
// A title or chapter is numbered over its whole menu; its items have index
// number + MENU_INDEX_FIRST and its slot on its page is number modulo the
// buttons per page.

#include "discwright/menu/CDvdMenuItemList.h"
#include "platform/base/CString.h"
#include "platform/base/WinTypes.h"

#include <vector>

class CBlobStream;
class CDvdMenuButtonSetInfo;
class CDvdMenuChapterInfo;
class CDvdMenuModel;
class CDvdMenuStyle;
class CDvdMenuTitleInfo;
class IDvdMenuModelDocument;
class IPinoDocModel;

constexpr DWORD MENU_PAGE_RECORD_TAG = 0x1020;

// UpdateButtons' role selector.
constexpr int MENU_UPDATE_ALL = -1;
constexpr int MENU_UPDATE_BUTTON = 0;
constexpr int MENU_UPDATE_SUB_BUTTON = 1;
constexpr int MENU_UPDATE_LABEL = 2;

// A title's or chapter's three item roles, in the order they are visited.
constexpr int MENU_BUTTON_ROLES[3] = { MENU_ROLE_BUTTON, MENU_ROLE_SUB_BUTTON, MENU_ROLE_FREE };
int MenuUpdateSelectorOfRole(int role);

class CDvdMenuPage {
public:
    explicit CDvdMenuPage(IDvdMenuModelDocument* document);
    virtual ~CDvdMenuPage() = default;
    CDvdMenuPage(const CDvdMenuPage&) = delete;
    CDvdMenuPage& operator=(const CDvdMenuPage&) = delete;

    virtual IDvdMenuModelDocument* GetDocument() const { return m_pDocument; }
    virtual CDvdMenuModel* GetModel() const = 0;
    virtual int GetButtonCount() const = 0;
    // Position in its menu's page list; -1 when absent.
    virtual int GetPageIndex() const { return -1; }
    virtual int GetPageCount() const = 0;
    virtual BOOL IsTitleMenu() const = 0;
    virtual CDvdMenuTitleInfo* GetTitleAt(int slot) const = 0;
    virtual CDvdMenuChapterInfo* GetChapterAt(int slot) const = 0;
    virtual CDvdMenuButtonSetInfo* GetButtonInfoAt(int slot) const = 0;
    virtual CString GetCaption() const = 0;

    // Makes the missing fixed items and refreshes them: rectangles from the
    // style with `rects`, looks too with `looks`; with only `variant` a
    // default background switches to the picture of the current shape.
    // Without a style the page loses all its items.
    void UpdateItems(BOOL rects, BOOL looks, BOOL variant);
    // Full: every button of the page is rebuilt from its button set; else
    // only the sub-buttons' visibility and picture.
    void UpdateButtonItems(BOOL full);
    // Makes the missing items of `number` and applies the slot's button
    // set; with `keep` the font and rectangle stay. FALSE when nothing
    // could be done (no style, a slot not on this page).
    BOOL UpdateButtons(int number, int selector, BOOL keep);
    // The style's rectangles for the fixed items and the items of the
    // numbers from `first` on; contents stay.
    void RelayoutItems(int first);
    void InvalidateTextItems();
    CDvdMenuItem* FindItem(int role, int index, int skip = 0) const;
    // The slot showing `info`, or -1.
    int IndexOfButtonInfo(const CDvdMenuButtonSetInfo* info) const;

    // The page record: a header and the item list's record.
    DWORD SaveToBlob(CBlobStream* stream, BOOL write) const;
    // FALSE for a null stream; TRUE without change for a record equal to
    // the page's own. Otherwise the items are read and linked again to the
    // sources of the titles or chapters they show. Throws CPinoException
    // 11502 or 11503 for a record refused, the page then as it was.
    BOOL LoadFromBlob(CBlobStream* stream);
    // Reads a page record as LoadFromBlob would, into nothing: throws what
    // it would throw.
    static void CheckRecord(CBlobStream& stream, IDvdMenuModelDocument* document);
    // Items pointing at `from` point at `to` instead (see CDvdMenuItem).
    void ReplaceItemSource(const IPinoDocModel* from, IPinoDocModel* to);

    CDvdMenuItemList& GetItemList() { return m_items; }
    const CDvdMenuItemList& GetItemList() const { return m_items; }
    // The six fixed items; null when missing.
    CDvdMenuItem* GetBackgroundItem() const { return FindItem(MENU_ROLE_FREE, MENU_INDEX_FIXED, 0); }
    CDvdMenuItem* GetPageLabelItem() const { return FindItem(MENU_ROLE_FREE, MENU_INDEX_FIXED, 1); }
    CDvdMenuItem* GetNavigationItem(int role) const { return FindItem(role, MENU_INDEX_FIXED, 0); }

protected:
    // The page's style; null without one.
    CDvdMenuStyle* Style() const;
    int ButtonsPerPage() const;
    // Buttons on page `page` for `count` numbers with `perPage` a page.
    static int ButtonsOnPage(int page, int count, int perPage);

private:
    // An item of the role and index, made when missing (`made` tells).
    CDvdMenuItem* Obtain(int role, int index, int skip, bool& made);
    // The style's rectangle for a button role at a slot; without THUMBNAIL
    // the button and label trade places.
    static RECT ButtonRoleRect(const CDvdMenuStyle& style, int slot, int role);
    void PlaceFixedItems(const CDvdMenuStyle& style);
    BOOL SubButtonVisible(int number) const;
    // After a restore: each button shows its title's or chapter's source.
    void LinkItemSources();

    CDvdMenuItemList m_items;
    IDvdMenuModelDocument* m_pDocument;
};

class CDvdTitleMenuPage : public CDvdMenuPage {
public:
    CDvdTitleMenuPage(CDvdMenuModel* model, IDvdMenuModelDocument* document);

    CDvdMenuModel* GetModel() const override { return m_pModel; }
    int GetButtonCount() const override;
    int GetPageIndex() const override;
    int GetPageCount() const override;
    BOOL IsTitleMenu() const override { return TRUE; }
    CDvdMenuTitleInfo* GetTitleAt(int slot) const override;
    CDvdMenuChapterInfo* GetChapterAt(int) const override { return nullptr; }
    CDvdMenuButtonSetInfo* GetButtonInfoAt(int slot) const override;
    CString GetCaption() const override;

private:
    CDvdMenuModel* m_pModel;
};

class CDvdChapterMenuPage : public CDvdMenuPage {
public:
    CDvdChapterMenuPage(CDvdMenuTitleInfo* title, IDvdMenuModelDocument* document);

    CDvdMenuModel* GetModel() const override;
    int GetButtonCount() const override;
    int GetPageIndex() const override;
    int GetPageCount() const override;
    BOOL IsTitleMenu() const override { return FALSE; }
    CDvdMenuTitleInfo* GetTitleAt(int) const override { return nullptr; }
    CDvdMenuChapterInfo* GetChapterAt(int slot) const override;
    CDvdMenuButtonSetInfo* GetButtonInfoAt(int slot) const override;
    CString GetCaption() const override;

    CDvdMenuTitleInfo* GetTitle() const { return m_pTitle; }

private:
    CDvdMenuTitleInfo* m_pTitle;
};

// The walks a menu's page list shares between the title menu and a chapter
// menu. `count` is the number of titles or chapters.
namespace MenuPages {
// The (skip + 1)-th item of the role and index over the pages, and its page.
CDvdMenuItem* FindItem(const std::vector<CDvdMenuPage*>& pages, int role, int index, CDvdMenuPage** page, int skip);
// Moves each number's three items to the page its number falls on.
void RelocateButtons(const std::vector<CDvdMenuPage*>& pages, int count, int perPage);
// Pages a menu of `count` numbers needs; 0 when `perPage` is 0.
int PagesNeeded(int count, int perPage);
// Items (role, j + 3) take the contents of (role, j + 3 + step) for the
// given numbers, in the given order; default chapter labels renumbered
// when `renumber`.
void ShiftContents(const std::vector<CDvdMenuPage*>& pages, int from, int to, int step, bool renumber);
// Deletes the three items of `number` from wherever they are.
void DeleteButtonItems(const std::vector<CDvdMenuPage*>& pages, int number);
} // namespace MenuPages
