#pragma once
// The item setting dialog (template 452): a modeless, resizable window the
// main dialog makes once and shows for each item edit. Its "Item" tab holds
// the item body, its "Effect" tab the effect pages. Every page writes into
// the item at once; OK keeps the edit and Cancel puts the item back as its
// snapshot holds it. The edit is recorded for undo by posting
// WM_DVDMENU_SNAPSHOT to the main dialog.
//
// An edit runs from the dialog being shown (or another item chosen while it
// is shown) to OK or Cancel. Any other end (a page change, the model
// cleared, opened, replaced or restored) forgets the edited and the added
// item: the item added for the edit stays on its page, and a later OK or
// Cancel touches no item of another edit or model.

#include "discwright/common/CMoveDlgItem.h"
#include "discwright/app/item/CDlgDVDMenuItemBody.h"
#include "discwright/app/item/CDlgDVDMenuItemEffect.h"
#include "discwright/engine/CBlobStream.h"
#include "makerlibs/vekgui/VekGuiDialog.h"

#include <memory>

class CDvdMenuItem;
class IDvdMenuItemDialogOwner;

constexpr UINT IDD_DVD_MENU_ITEM = 452;
constexpr UINT IDS_ITEM_TAB_ITEM = 12770;
constexpr UINT IDS_ITEM_TAB_EFFECT = 12771;
// The smallest size the dialog can be given, in pixels.
constexpr LONG kItemDialogMinWidth = 555;
constexpr LONG kItemDialogMinHeight = 320;

class CDlgDVDMenuItem : public CVekGuiDialog {
public:
    explicit CDlgDVDMenuItem(IDvdMenuItemDialogOwner* owner);
    ~CDlgDVDMenuItem() override;

    // The window, hidden, owned by `parent` (the main dialog).
    BOOL Create(CWnd* parent);
    void DoDataExchange(CDataExchange* dx) override;
    BOOL PreTranslateMessage(MSG* msg) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

    // The main dialog's broadcast, for every change this dialog did not send.
    void OnNotifyChange(int code, LPARAM param);
    // Tab 0 shows the body page, tab 1 the effect page.
    void ShowCurrentPage();
    // The item as it is now becomes the snapshot; with onlyIfChanged only
    // when its bytes differ from the snapshot's, recorded as an edit then.
    void TakeSnapshot(BOOL onlyIfChanged);
    // The item back from the snapshot, with its flags.
    void RestoreSnapshot();
    // The text and picture pages and the edge, shadow and emboss pages to the top of
    // their siblings, neither moved, sized nor redrawn; the main dialog's
    // RaiseItemDialogPages comes here.
    void RaisePages();
    // The body's and the effect page's tab controls to the top, as a page's
    // Tab key begins; null while a page is missing.
    void RaiseTabs();
    CWnd* GetBodyTabs();
    CWnd* GetEffectTabs();
    // A page's PreTranslateMessage: the item dialog's keys with both tab
    // controls raised around Tab.
    BOOL TranslatePageMessage(CDialog& page, MSG* msg);

    CDlgDVDMenuItemBody* GetBody() { return m_pBody.get(); }
    CDlgDVDMenuItemEffect* GetEffect() { return m_pEffect.get(); }
    CVekGuiTabCtrl& Tabs() { return m_tab; }
    const CBlobStream& GetSnapshot() const { return m_snapshot; }
    DWORD GetSavedFlags() const { return m_dwSavedFlags; }

    // Written by the main dialog when it opens the dialog for an item.
    int m_nCurrentItem { -1 };
    int m_nAddedItem { -1 };

    void OnSize(UINT type, int cx, int cy);
    void OnTabChange(NMHDR* header, LRESULT* result);
    void OnShowWindow(BOOL show, UINT status);
    void OnGetMinMaxInfo(MINMAXINFO* info);
    DECLARE_MESSAGE_MAP()

private:
    CDvdMenuItem* CurrentItem() const;
    void PostSnapshot(WPARAM action) const;
    // The added item leaves its page.
    void RemoveAddedItem();
    // An edit ending without OK or Cancel.
    void ForgetEdit();

    IDvdMenuItemDialogOwner* m_pOwner { nullptr };
    CMoveDlgItem m_mover;
    std::unique_ptr<CDlgDVDMenuItemBody> m_pBody;
    std::unique_ptr<CDlgDVDMenuItemEffect> m_pEffect;
    CBlobStream m_snapshot { TRUE };
    DWORD m_dwSavedFlags { 0 };
    // Set while OK or Cancel hides the dialog: that hide ends the edit itself.
    BOOL m_bClosing { FALSE };

    CVekGuiButton m_ok;
    CVekGuiButton m_cancel;
    CVekGuiTabCtrl m_tab;
};
