// The main dialog's change broadcast, its own reaction to each change, the
// sequence that follows a model made, opened or replaced, and undo and
// redo over the document's history of whole-model snapshots.

#include "discwright/app/CDlgDVDMenu.h"

#include "discwright/app/DlgDVDMenuTargets.h"
#include "discwright/app/item/CDlgDVDMenuItem.h"
#include "discwright/engine/CPinoDocModel.h"
#include "discwright/engine/EngineExceptions.h"
#include "discwright/engine/HostLink.h"
#include "discwright/menu/CDvdMenuCanvas.h"
#include "discwright/menu/CDvdMenuItem.h"
#include "discwright/menu/CUndoHistory.h"

#include <new>
#include <vector>

// The codes the engines and the item dialog name for themselves are the
// broadcast's.
static_assert(MENU_CHANGE_SELECTION == DVDMENU_CHANGE_SELECTION && MENU_CHANGE_GEOMETRY == DVDMENU_CHANGE_KEYS_MOVED);
static_assert(MENU_CHANGE_PANELS == DVDMENU_CHANGE_ITEM_CHOSEN && MENU_CHANGE_SELECTION_PANELS == DVDMENU_CHANGE_ITEMS_CHOSEN);
// The two sides often differ in name for one value: what the canvas side calls
// MENU_CHANGE_PAGES_INVALID arrives in OnNotifyChange as DVDMENU_CHANGE_ASPECT. Renumbering one
// side alone stops the build here instead of sending a change to the wrong case.
static_assert(MENU_CHANGE_EDITING_ALLOWED == DVDMENU_CHANGE_PAGE_SHOWN && MENU_CHANGE_PAGES_INVALID == DVDMENU_CHANGE_ASPECT);
static_assert(MENU_CHANGE_TITLES == DVDMENU_CHANGE_MENU_PAGES && MENU_CHANGE_TITLE_MENUS == DVDMENU_CHANGE_CHAPTER_LABELS);
static_assert(ITEM_CHANGE_MODEL_CLEARED == DVDMENU_CHANGE_MODEL_CLEARED && ITEM_CHANGE_ITEM == DVDMENU_CHANGE_ITEM);
static_assert(ITEM_CHANGE_PROJECT_OPENED == DVDMENU_CHANGE_PROJECT_OPENED && ITEM_CHANGE_ITEM_REMOVED == DVDMENU_CHANGE_ITEM_REMOVED);
static_assert(ITEM_CHANGE_MODEL_REPLACED == DVDMENU_CHANGE_MODEL_REPLACED && ITEM_CHANGE_MODEL_RESTORED == DVDMENU_CHANGE_MODEL_RESTORED);
static_assert(ITEM_CHANGE_DIALOG_SHOWN == DVDMENU_CHANGE_ITEM_DIALOG_SHOWN && ITEM_CHANGE_KEYS_MOVED == DVDMENU_CHANGE_KEYS_MOVED);
// The undo action numbers are paired in the same way, because OnUndoSnapshot compares the number
// it is sent with the UNDO_ names.
static_assert(ITEM_UNDO_EDITED == UNDO_ITEM_EDITED && ITEM_UNDO_ADDED == UNDO_ITEM_ADDED);
static_assert(MENU_SNAPSHOT_MOVED == UNDO_ITEM_MOVED && MENU_SNAPSHOT_RESIZED == UNDO_ITEM_RESIZED);

namespace {

using namespace dvdmenu;

// Item flag bits: selected and hot.
constexpr DWORD kItemChosenFlags = MENU_ITEM_SELECTED | MENU_ITEM_HOT;

// In milliseconds, as SetTimer takes it.
constexpr UINT_PTR kHostSyncPeriod = 300;

// Gives null for a null page as well as for a page that does not implement the interface, so
// callers test the result and not the page.
IDvdMenuChangeTarget* TargetOf(CWnd* page) { return dynamic_cast<IDvdMenuChangeTarget*>(page); }

// A code missing from this list never reaches the edit page through NotifyTargets.
// DVDMENU_CHANGE_MODEL_RESTORED passes, for example, while DVDMENU_CHANGE_MODEL_REPLACED does not,
// so a new code the page must handle has to be added here too.
bool EditPageFollows(int code)
{
    switch (code) {
    case DVDMENU_CHANGE_MENU_PAGE:
    case DVDMENU_CHANGE_SELECTION:
    case DVDMENU_CHANGE_ITEM:
    case DVDMENU_CHANGE_KEYS_MOVED:
    case DVDMENU_CHANGE_PAGE_SHOWN:
    case DVDMENU_CHANGE_MODEL_RESTORED:
    case DVDMENU_CHANGE_UNDO_HISTORY:
    case DVDMENU_CHANGE_ITEMS_CHOSEN:
    case DVDMENU_CHANGE_ITEM_REMOVED:
        return true;
    default:
        return false;
    }
}

} // namespace

// The broadcast.

void CDlgDVDMenu::NotifyChange(int code, int param, CWnd* sender) { NotifyTargets(code, param, sender, kTargetAll); }

// Takes the parameter at full width, which a change carrying a pointer needs:
// DVDMENU_CHANGE_ITEMS_CHOSEN passes the address of a vector, and an int would cut it short in a
// 64-bit build.
void CDlgDVDMenu::NotifyChange(int change, LPARAM parameter, CWnd* sender)
{
    NotifyTargets(change, parameter, sender, kTargetAll);
}

// With no sender nobody is skipped, so the dialog's own OnNotifyChange runs as well.
void CDlgDVDMenu::NotifyChange(int change, LPARAM parameter) { NotifyTargets(change, parameter, nullptr, kTargetAll); }

// Goes straight to the one page: the code range that NotifyTargets applies to it is not tested,
// and neither the dialog nor the document hears of the change.
void CDlgDVDMenu::StyleNotifyChange(int change, LPARAM parameter)
{
    if (IDvdMenuChangeTarget* page = TargetOf(m_pStylePage.get()))
        page->OnNotifyChange(change, parameter);
}

void CDlgDVDMenu::CommandNotifyChange(int change, LPARAM parameter)
{
    if (IDvdMenuChangeTarget* page = TargetOf(m_pCommandPage.get()))
        page->OnNotifyChange(change, parameter);
}

void CDlgDVDMenu::EditViewNotifyChange(int change, LPARAM parameter)
{
    if (IDvdMenuChangeTarget* page = TargetOf(m_pEditPage.get()))
        page->OnNotifyChange(change, parameter);
}

// Delivers synchronously, the dialog first, so that its page and selection state is up to date
// when the pages read it. That reaction may broadcast in turn, and the inner broadcast then
// finishes before the outer one goes on: for DVDMENU_CHANGE_MENU_PAGE with 1, the pages get the
// code with 0 first and with 1 afterwards. The sender is skipped to keep it from reacting to its
// own change.
void CDlgDVDMenu::NotifyTargets(int code, LPARAM param, CWnd* sender, UINT targets)
{
    const auto send = [&](UINT target, CWnd* page, bool follows) {
        if ((targets & target) == 0 || page == nullptr || page == sender || !follows)
            return;
        if (IDvdMenuChangeTarget* listener = TargetOf(page))
            listener->OnNotifyChange(code, param);
    };
    if ((targets & kTargetMain) != 0 && sender != this)
        OnNotifyChange(code, param);
    // The range is tested on the number itself, so renumbering a change can silently cut this page
    // off. Code 32 still arrives here and 33 does not; the command page below takes 9 to 24.
    send(kTargetStyle, m_pStylePage.get(), code >= 1 && code <= 32);
    send(kTargetMovie, m_pFilePage.get(), true);
    // The dialog object can exist before its window does, hence the handle test besides the null
    // test.
    if ((targets & kTargetItem) != 0 && m_pItemDialog != nullptr && sender != m_pItemDialog.get()
        && m_pItemDialog->GetSafeHwnd() != nullptr)
        m_pItemDialog->OnNotifyChange(code, param);
    send(kTargetEdit, m_pEditPage.get(), EditPageFollows(code));
    send(kTargetCommand, m_pCommandPage.get(), code >= 9 && code <= 24);
    // The document comes last, gets the code without its parameter, and is told whoever the sender
    // is.
    if ((targets & kTargetDocument) != 0)
        m_Doc.OnChange(code);
}

void CDlgDVDMenu::OnNotifyChange(int code, LPARAM param)
{
    // Good for indexes and counts. A case whose parameter is a pointer must read param instead,
    // since this cast can drop its upper half.
    const int value = static_cast<int>(param);
    const auto refreshTitles = [this] {
        ShowPage(-1, TRUE);
        m_burn.EnableWindow(m_Doc.GetModel().GetTitleCount() > 0);
        UpdatePageButtons();
        UpdateSizeGauge(FALSE);
        PostMessage(WM_DVDMENU_REFRESH);
    };
    switch (code) {
    case DVDMENU_CHANGE_TITLE_ADDED:
        ShowPage(-1, TRUE);
        refreshTitles();
        break;
    case DVDMENU_CHANGE_TITLE_REMOVED:
        m_Doc.MovePage(0, FALSE, TRUE, FALSE);
        m_Doc.InvalidateItemImages();
        m_burn.EnableWindow(m_Doc.GetModel().GetTitleCount() > 0);
        // Both page numbers are capped before ShowPage runs: a user on a later page returns to the
        // movie page, and one on an earlier page stays there.
        if (m_nFurthestPage > DVDMENU_PAGE_MOVIE)
            m_nFurthestPage = DVDMENU_PAGE_MOVIE;
        if (m_nPage > DVDMENU_PAGE_MOVIE)
            m_nPage = DVDMENU_PAGE_MOVIE;
        ShowPage(-1, TRUE);
        UpdatePageButtons();
        UpdateSizeGauge(FALSE);
        PostMessage(WM_DVDMENU_REFRESH);
        break;
    case DVDMENU_CHANGE_TITLES_REORDERED:
    case DVDMENU_CHANGE_TITLES_7:
        refreshTitles();
        break;
    case DVDMENU_CHANGE_STYLE_APPLIED:
    case DVDMENU_CHANGE_BUTTON_LAYOUT:
        UpdatePageButtons();
        PostMessage(WM_DVDMENU_REFRESH);
        break;
    case DVDMENU_CHANGE_MENU_PAGE:
        // A nonzero value is a request to move by that much, while 0 merely announces that the
        // page has changed. The move is announced with 0 and with this dialog as sender, so the
        // request is neither repeated nor handled here again.
        if (value != 0) {
            m_Doc.MovePage(value, TRUE, TRUE, FALSE);
            m_Doc.InvalidateItemImages();
            NotifyChange(DVDMENU_CHANGE_MENU_PAGE, 0, this);
            NotifyChange(DVDMENU_CHANGE_SELECTION, -1, this);
            UpdatePageButtons();
            if (m_pItemDialog != nullptr && m_pItemDialog->GetSafeHwnd() != nullptr)
                m_pItemDialog->ShowWindow(SW_HIDE);
        } else {
            UpdatePageButtons();
        }
        PostMessage(WM_DVDMENU_REFRESH);
        break;
    case DVDMENU_CHANGE_MODEL_CLEARED:
        m_nPage = m_nFurthestPage = DVDMENU_PAGE_START;
        ShowPage(-1, TRUE);
        OnModelLoaded(DVDMENU_CHANGE_MODEL_REPLACED);
        break;
    case DVDMENU_CHANGE_PROJECT_OPENED:
        OnModelLoaded(code);
        break;
    case DVDMENU_CHANGE_MENU_SWITCHED:
        // A project loaded with the menu off keeps only its initial
        // snapshot: switching the menu on is the first thing to undo.
        if (m_Doc.GetModel().m_bEnableMenu && m_Doc.GetUndoHistory().GetCurrent() < 1 && m_bMenuWasOff) {
            // Cleared before the push, so switching the menu off and on again does not record this
            // step a second time.
            m_bMenuWasOff = 0;
            PushSnapshot(UNDO_MENU_CHANGED);
            NotifyTargets(DVDMENU_CHANGE_UNDO_HISTORY, 0, this, kTargetStyle | kTargetItem | kTargetEdit);
        }
        ShowPage(-1, TRUE);
        UpdatePageButtons();
        PostMessage(WM_DVDMENU_REFRESH);
        break;
    case DVDMENU_CHANGE_MENU_PAGES:
        EnsureCurrentPage();
        UpdatePageButtons();
        PostMessage(WM_DVDMENU_REFRESH);
        break;
    case DVDMENU_CHANGE_TITLE_SIZE:
        UpdateSizeGauge(FALSE);
        break;
    case DVDMENU_CHANGE_MEDIA_CAPACITY:
        SelectMediaForSize(value);
        break;
    case DVDMENU_CHANGE_ITEM:
    case DVDMENU_CHANGE_PAGE_SHOWN:
        PostMessage(WM_DVDMENU_REFRESH);
        break;
    case DVDMENU_CHANGE_ITEM_DIALOG_SHOWN:
        ApplyPageControls(value);
        break;
    case DVDMENU_CHANGE_ITEM_CHOSEN:
        m_Doc.ClearItemFlags(kItemChosenFlags, -1);
        // A negative value means that no item is chosen; the flags are cleared above and none is
        // set.
        if (value >= 0)
            m_Doc.SelectItem(value, TRUE);
        NotifyChange(DVDMENU_CHANGE_SELECTION, value, this);
        // Choosing an item of another kind leaves the item dialog's item as it was.
        if (IsTextOrPicture(m_Doc.GetItem(value)))
            m_nItemDialogItem = value;
        break;
    case DVDMENU_CHANGE_OPEN_ITEM:
        NotifyChange(DVDMENU_CHANGE_SELECTION, value, this);
        if (IsTextOrPicture(m_Doc.GetItem(value))) {
            if (m_pItemDialog != nullptr && m_pItemDialog->GetSafeHwnd() != nullptr)
                m_pItemDialog->ShowWindow(SW_SHOW);
            m_nItemDialogItem = value;
        }
        break;
    case DVDMENU_CHANGE_ASPECT: {
        // The canvas is hidden while the pages are laid out for the new aspect, and shown again
        // only if it was visible before.
        const BOOL canvasShown = m_canvasStatic.IsWindowVisible();
        if (canvasShown)
            m_canvasStatic.ShowWindow(SW_HIDE);
        LayoutPages();
        if (canvasShown)
            m_canvasStatic.ShowWindow(SW_SHOW);
        PostMessage(WM_DVDMENU_REFRESH);
        break;
    }
    case DVDMENU_CHANGE_MODEL_REPLACED:
        OnModelLoaded(code);
        break;
    case DVDMENU_CHANGE_MODEL_RESTORED:
        PostMessage(WM_DVDMENU_RELAYOUT);
        break;
    case DVDMENU_CHANGE_RELAYOUT:
        EnsureCurrentPage();
        ShowPage(-1, FALSE);
        UpdateWindowTitle();
        UpdatePageButtons();
        UpdateSizeGauge(FALSE);
        PostMessage(WM_DVDMENU_REFRESH);
        break;
    case DVDMENU_CHANGE_CANVAS_SIZE:
        ResizeCanvas();
        // Set when a project has been opened. The state that QueryClose compares with is taken
        // again after the first canvas sizing, so that what the sizing changes in the model does
        // not count as an edit. Clearing the flag keeps later resizes from moving that baseline.
        if (m_bResumeDirty) {
            UpdateSizeGauge(FALSE);
            m_ResumeBlob.Free();
            m_Doc.GetModel().SaveToBlob(&m_ResumeBlob, TRUE);
            m_bResumeDirty = 0;
        }
        break;
    case DVDMENU_CHANGE_HOST_DATA:
        RefreshCanvas();
        break;
    case DVDMENU_CHANGE_ITEMS_CHOSEN: {
        m_Doc.ClearItemFlags(kItemChosenFlags, -1);
        // The parameter is the address of the caller's vector, so this change must be sent
        // directly and not posted: the vector has to outlive the call. A null pointer leaves no
        // item chosen.
        if (const auto* items = reinterpret_cast<const std::vector<int>*>(param))
            for (int item : *items)
                m_Doc.SelectItem(item, TRUE);
        break;
    }
    default:
        // 8, 11, 17, 26, 30, 31, 32 and 36: nothing of the dialog's own.
        break;
    }
}

// The model-loaded sequence.

void CDlgDVDMenu::OnModelLoaded(int code)
{
    // 1, 2.
    m_nPage = m_Doc.IsMenuUsed() ? DVDMENU_PAGE_EDIT : DVDMENU_PAGE_STYLE;
    // A loaded model starts with the furthest page at its last value; removing a title later
    // brings it back to the movie page.
    m_nFurthestPage = DVDMENU_PAGE_WRITE;
    UpdateSizeGauge(TRUE);
    // 3, 4.
    ResetUndoHistory();
    // Arms the DVDMENU_CHANGE_MENU_SWITCHED case, which records the first switching on as an undo
    // step.
    if (!m_Doc.GetModel().m_bEnableMenu)
        m_bMenuWasOff = 1;
    // 5.
    ShowPage(-1, TRUE);
    UpdateWindowTitle();
    UpdateSizeGauge(FALSE);
    // 6. What the editor is told on closing is compared with this.
    m_ResumeBlob.Free();
    // The first save feeds the resync, which may merge the editor's contents into the model. The
    // blob is then freed and saved again, because a baseline from before the merge would make an
    // untouched project look changed on closing.
    m_Doc.GetModel().SaveToBlob(&m_ResumeBlob, TRUE);
    ResyncModel(&m_ResumeBlob);
    m_ResumeBlob.Free();
    m_Doc.GetModel().SaveToBlob(&m_ResumeBlob, TRUE);
    // 7.
    if (code == DVDMENU_CHANGE_PROJECT_OPENED)
        m_bResumeDirty = 1;
    // 8.
    ShowPage(-1, TRUE);
    ShowPage(-1, TRUE);
    m_burn.EnableWindow(m_Doc.GetModel().GetTitleCount() > 0);
    UpdatePageButtons();
    UpdateSizeGauge(FALSE);
    PostMessage(WM_DVDMENU_REFRESH);
}

// Brings the model to the snapshot's state, matched with the editor's contents. On failure the
// model is cleared, so that no half-restored one is left, and FALSE is returned. `changed` may be
// null; otherwise it receives 1 if contents were merged and 0 if not.
BOOL CDlgDVDMenu::ResyncModel(CBlobStream* snapshot, int resume, int* changed)
{
    g_bHostSyncPending = TRUE;
    BOOL merged = FALSE;
    const BOOL result = m_Doc.SyncWithHostContents(snapshot, TRUE, resume, &merged);
    if (changed != nullptr)
        *changed = merged ? 1 : 0;
    if (!result)
        m_Doc.GetModel().Clear();
    // Started on success and failure alike. Setting a timer that is already running restarts it,
    // so resyncs at 0 and 200 ms give the first tick at about 500 ms.
    SetTimer(DVDMENU_TIMER_HOST_SYNC, kHostSyncPeriod);
    return result;
}

// Throws at the title limit, and returns null when the document yields no title without throwing;
// callers have to handle both. The limit is tested before the file is opened, so a full project
// costs no reading. Ownership of the new title passes to the model.
CDvdMenuTitleInfo* CDlgDVDMenu::AddSourceAsTitle(const CString& source)
{
    CDvdMenuModel& model = m_Doc.GetModel();
    if (model.GetTitleCount() >= DVD_MENU_MAX_TITLES)
        throw new CPinoException(IDS_TOO_MANY_TITLES);
    std::unique_ptr<CPinoDocModel> title = m_Doc.AddTitleFromFile(source);
    if (title == nullptr)
        return nullptr;
    return model.AddTitle(std::move(title));
}

// Undo.

void CDlgDVDMenu::ResetUndoHistory()
{
    m_Doc.GetUndoHistory().Trim(0, FALSE);
    PushSnapshot(UNDO_INITIAL);
}

// Saves the whole model as one undo step. When memory runs out the failure is returned and nothing
// is pushed, so the history never gets an empty snapshot that an undo would then restore.
HRESULT CDlgDVDMenu::PushSnapshot(int action)
{
    try {
        CBlobStreamPtr snapshot(new CBlobStream(TRUE));
        // A snapshot whose buffer could not be had holds no bytes.
        if (m_Doc.GetModel().SaveToBlob(snapshot.get(), TRUE) == 0 || snapshot->GetData() == nullptr)
            return E_OUTOFMEMORY;
        // The history owns the snapshot from here on.
        m_Doc.GetUndoHistory().Push(snapshot.release(), action);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

LRESULT CDlgDVDMenu::OnUndoSnapshot(WPARAM action, LPARAM)
{
    // The item dialog records its edit when it closes.
    if ((action == UNDO_ITEM_MOVED || action == UNDO_ITEM_RESIZED) && IsItemPanelVisible())
        return 0;
    const HRESULT result = PushSnapshot(static_cast<int>(action));
    if (FAILED(result))
        return result;
    // Sent only after a successful push. The dialog itself, the movie page, the command page and
    // the document are left out.
    NotifyTargets(DVDMENU_CHANGE_UNDO_HISTORY, 0, nullptr, kTargetStyle | kTargetItem | kTargetEdit);
    return 0;
}

// Shared by undo and redo. It does not free the snapshot and pushes none of its own. A failed
// resync is not reported: the model is then empty, and the pages are told to show that.
void CDlgDVDMenu::RestoreSnapshot(CBlobStream* snapshot)
{
    ResyncModel(snapshot);
    // Posted, so the layout work in OnRelayout waits until the pages below have taken in the
    // restored model.
    PostMessage(WM_DVDMENU_RELAYOUT);
    // The item dialog starts again from its first tab when it is next shown.
    if (m_pItemDialog != nullptr && m_pItemDialog->GetSafeHwnd() != nullptr)
        m_pItemDialog->Tabs().SetCurSel(0);
    // The dialog is not among the targets, since its own reaction would post the same relayout a
    // second time.
    NotifyTargets(DVDMENU_CHANGE_MODEL_RESTORED, 0, nullptr,
        kTargetStyle | kTargetMovie | kTargetCommand | kTargetItem | kTargetEdit);
}

LRESULT CDlgDVDMenu::OnUndo(WPARAM, LPARAM)
{
    // Null means there is no earlier step, and the command then does nothing.
    if (CBlobStream* snapshot = m_Doc.GetUndoHistory().StepBack())
        RestoreSnapshot(snapshot);
    return 0;
}

LRESULT CDlgDVDMenu::OnRedo(WPARAM, LPARAM)
{
    if (CBlobStream* snapshot = m_Doc.GetUndoHistory().StepForward())
        RestoreSnapshot(snapshot);
    return 0;
}

LRESULT CDlgDVDMenu::OnRelayout(WPARAM, LPARAM)
{
    // Comes first because the restored model may have fewer menu pages than the one just shown,
    // and the steps below rely on a valid current page.
    EnsureCurrentPage();
    ShowPage(-1, FALSE);
    UpdateWindowTitle();
    UpdatePageButtons();
    UpdateSizeGauge(FALSE);
    PostMessage(WM_DVDMENU_REFRESH);
    // The dialog has no part in this broadcast: its DVDMENU_CHANGE_RELAYOUT case would go through
    // the same steps again.
    NotifyTargets(DVDMENU_CHANGE_RELAYOUT, 0, this, kTargetStyle | kTargetItem);
    return 0;
}
