#pragma once
// The local-folder document (kind 3): the media files of one folder.

#include "serverlink/app/LocalConnMan.h"
#include "serverlink/app/LocalListCtrl.h"
#include "serverlink/app/common/ServerlinkServices.h"

class CLocalDoc;

class CLocalProp : public CQ7ConnDocItemHelper<CQ7ConnProp, CLocalDoc> {
public:
    // An empty path.
    explicit CLocalProp(CLocalDoc* doc);

    // "Path", REG_SZ with its terminator. S_OK.
    HRESULT Save(HKEY key) override;
    // A "Path" that cannot be read whole leaves the path empty. S_OK.
    HRESULT Load(HKEY key) override;
    // Same kind and root paths equal exactly: folder names differ by case
    // here, so /media/Clips and /media/clips are two folders.
    BOOL IsSame(const CQ7ConnProp* other) const override;
    // The path with '/' for '\' and a final '/'; empty when not valid.
    void GetRootPath(CString& out) const override;
    // The path is set.
    BOOL IsValid() const override;

    WCHAR m_path[260] {};
};

class CLocalDoc : public CQ7ConnDocHelper<CLocalConnMan, CLocalListCtrl, CLocalProp> {
public:
    CLocalDoc();
    ~CLocalDoc() override;
    // Without a selected row the main window is asked for files to convert
    // (UM_CONVERTFILES); else each selected file, in row order, is queued
    // as a conversion task with its path ID as the task's ID, and the main
    // window hears UM_TASKSADDED. Rows whose item went are skipped. 0.
    HRESULT ProcessSelection() override;
};
