/*
 * Keeps the folder path setting of a local document and turns its selected list rows into
 * conversion tasks. The document makes a manager, a list control and a settings object that each
 * point back to it, and hands them to its base. Processing a selection goes from rows to path IDs,
 * through the manager to the items, and from their records to the task manager; the main window is
 * told last, by a posted message.
 */
#include "serverlink/app/LocalDoc.h"

#include "serverlink/app/Q7cView.h"
#include "serverlink/app/RegValues.h"
#include "serverlink/app/ServerlinkDlg.h"
#include "serverlink/app/common/PathJoin.h"

#include "serverlink/engine/TaskMan.h"

#include "platform/base/WinError.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Window.h"

#include <boost/make_shared.hpp>

namespace {

constexpr const char16_t* kValuePath = u"Path";

} // namespace

CLocalProp::CLocalProp(CLocalDoc* doc)
    : CQ7ConnDocItemHelper(doc)
{
}

HRESULT CLocalProp::Save(HKEY key)
{
    SetRegText(key, kValuePath, SettingText(m_path));
    return S_OK;
}

HRESULT CLocalProp::Load(HKEY key)
{
    if (!LoadRegText(key, kValuePath, m_path))
        SetSettingText(m_path, u"");
    return S_OK;
}

BOOL CLocalProp::IsSame(const CQ7ConnProp* other) const
{
    return IsSameRootPath(other, false);
}

void CLocalProp::GetRootPath(CString& out) const
{
    if (!IsValid()) {
        out.Empty();
        return;
    }
    // Works on a copy, so the stored path keeps its backslashes: D:\Media\Clips comes out as
    // D:/Media/Clips/.
    CString path(m_path);
    path.Replace(u'\\', u'/');
    out = AppendSeparator(path, u'/');
}

BOOL CLocalProp::IsValid() const
{
    return m_path[0] != 0;
}

CLocalDoc::CLocalDoc()
    : CQ7ConnDocHelper(kConnDocLocal, kLocalDocName)
{
    AttachParts(boost::make_shared<CLocalConnMan>(this), boost::make_shared<CLocalListCtrl>(this),
        boost::make_shared<CLocalProp>(this));
}

CLocalDoc::~CLocalDoc() = default;

HRESULT CLocalDoc::ProcessSelection()
{
    IServerlinkApp* app = GetServerlinkApp();
    const HWND main = app != nullptr ? app->GetMainWindow() : nullptr;
    CLocalListCtrl* list = GetTypedListCtrl();
    if (list == nullptr || list->GetSafeHwnd() == nullptr || list->GetSelectedCount() == 0) {
        if (main != nullptr)
            PostMessageW(main, UM_CONVERTFILES, 0, 0);
        return 0;
    }
    std::vector<CString> paths;
    std::vector<DWORD> ids;
    for (int row = list->GetNextItem(-1, LVNI_SELECTED); row != -1; row = list->GetNextItem(row, LVNI_SELECTED)) {
        const auto id = static_cast<DWORD>(list->GetItemData(row));
        CQ7ConnManItem::Ptr item;
        GetTypedConnMan()->GetItem(id, item);
        if (!item || item->m_nKind != kConnItemFile)
            continue;
        // The record is shared with other threads, so its path is copied under the manager's lock.
        // The lock ends with each pass, so the tasks below are queued without this function
        // holding it.
        const auto lock = GetTypedConnMan()->LockItems();
        paths.push_back(item->GetData<tagLOCALFILEITEM>()->path);
        ids.push_back(id);
    }
    if (CTaskMan* tasks = app != nullptr ? app->GetTaskMan() : nullptr)
        for (size_t i = 0; i < paths.size(); ++i)
            tasks->AddLocalTask(paths[i], ids[i]);
    if (main != nullptr)
        PostMessageW(main, UM_TASKSADDED, 0, 0);
    return 0;
}
