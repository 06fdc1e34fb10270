#pragma once
// Documents for the connection tree's tests: a manager whose folders the
// test adds and removes (its enumerator is the framework's own, over them),
// that connects as told and notes its connects and disconnects; a list
// control that notes the folders it is asked to show; and a document of
// any kind with both and properties of the test's root path.

#include "serverlink/app/Q7ConnConnMan.h"
#include "serverlink/app/Q7ConnListView.h"
#include "serverlink/app/tests/StubConnListView.h"
#include "serverlink/app/SanItem.h"
#include "serverlink/app/common/tests/TestServerlinkApp.h"

#include <boost/make_shared.hpp>

#include <vector>

class CTreeTestDoc;

class CTreeTestMan : public CQ7ConnConnMan {
public:
    explicit CTreeTestMan(CQ7ConnDoc* doc) : CQ7ConnConnMan(doc) { }

    HRESULT Connect() override
    {
        ++connects;
        const Lock lock = LockItems();
        m_bConnected = TRUE;
        return S_OK;
    }
    HRESULT Disconnect(int) override
    {
        ++disconnects;
        const Lock lock = LockItems();
        m_bConnected = FALSE;
        return S_OK;
    }
    HRESULT Refresh(DWORD, int) override { return S_OK; }
    BOOL Check() override { return checks; }
    void CreateEnumerator(boost::shared_ptr<CQ7ConnEnumHierarchy>& out) override
    {
        out.reset();
        if (!enumerates)
            return;
        ItemPtr root;
        GetRootItem(root);
        // The SAN tree shows both kinds of bin.
        out.reset(new CQ7ConnEnumFolders(this, root, GetDoc()->GetKind() == kConnDocSan ? kSanBin | kSanSmartBin
                                                                                         : kConnItemFolder));
        if (FAILED(out->Reset()))
            out.reset();
    }
    void SetConnected(bool connected)
    {
        const Lock lock = LockItems();
        m_bConnected = connected ? TRUE : FALSE;
    }

    // A folder below `parent` (0: the top folder) named `relative` (the
    // whole path below the root); its path ID. A SAN folder is a bin of
    // `sanKind` named by its last name.
    DWORD AddFolder(DWORD parent, LPCWSTR relative, int sanKind = kSanBin)
    {
        const Lock lock = LockItems();
        const ItemPtr under = Folder(parent);
        CString path;
        GetDoc()->MakeVirtualPath(path, relative, TRUE);
        const DWORD id = GetVirtualPathId(path);
        ItemPtr item;
        if (GetDoc()->GetKind() == kConnDocSan) {
            auto bin = boost::make_shared<CSanBinItem>(path, sanKind, id);
            CString name(relative);
            bin->GetRecord()->Name = name.Mid(name.ReverseFind(u'/') + 1);
            item = bin;
        } else {
            item = boost::make_shared<CQ7ConnManItem>(kConnItemFolder, path, id);
        }
        under->m_children[id] = item;
        m_items[id] = item;
        return id;
    }
    // The folder leaves its parent's children (the item map keeps it, as a
    // listing does until it forgets it).
    void RemoveFolder(DWORD parent, DWORD id)
    {
        const Lock lock = LockItems();
        Folder(parent)->m_children.erase(id);
    }

    BOOL checks { TRUE };
    bool enumerates { true };
    int connects { 0 };
    int disconnects { 0 };

private:
    // The folder of `id` (0: the top folder), the lock held.
    ItemPtr Folder(DWORD id)
    {
        ItemPtr folder;
        if (id == 0)
            GetRootItem(folder);
        else
            folder = m_items.at(id);
        return folder;
    }
};

class CTreeTestList : public CStubConnListView {
public:
    using CStubConnListView::CStubConnListView;
    HRESULT ShowFolder(DWORD id) override
    {
        shownFolders.push_back(id);
        return S_OK;
    }
    std::vector<DWORD> shownFolders;
};

class CTreeTestDoc : public CQ7ConnDoc {
public:
    // An empty root path makes properties that are not valid.
    CTreeTestDoc(int kind, LPCWSTR rootPath)
        : CQ7ConnDoc(kind, kind == kConnDocFtp ? kFtpDocName : kind == kConnDocSan ? kSanDocName : kLocalDocName)
    {
        SetParts(boost::make_shared<CTreeTestMan>(this), boost::make_shared<CTreeTestList>(this),
            boost::make_shared<CTestConnProp>(this, rootPath));
    }
    ~CTreeTestDoc() override { ReleaseParts(); }
    HRESULT ProcessSelection() override { return S_OK; }
    HRESULT CreateListCtrl(HWND parent, BOOL show) override
    {
        return CreateConnListWindow(GetListCtrl().get(), parent, show);
    }

    CTreeTestMan& Man() const { return static_cast<CTreeTestMan&>(*GetConnMan()); }
    CTreeTestList& List() const { return static_cast<CTreeTestList&>(*GetListCtrl()); }
    CTestConnProp& Prop() const { return static_cast<CTestConnProp&>(*GetProp()); }
    DWORD RootId() const { return GetPathId(u"", TRUE); }
};
