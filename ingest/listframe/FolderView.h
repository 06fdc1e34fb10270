#pragma once
// The folder view: the list frame's left pane, one column of the places
// clips are taken from. The program's cards (the device scan) come first,
// each as "root [label]" with its index in the scan as the row's data, then
// the folders the user added, with -1. The user's folders and the selected
// row's text are kept in the profile's "FolderList" section; a change of
// selection tells the list frame (WM_FOLDER_SELECTED), whose contents view
// then loads GetSelectedPath. The main window registers the view's window
// for the shell's volume notices (WM_SHELL_CHANGE).
//
// "Selected" is the row that is both focused and selected. Row texts are
// compared exactly: two folders whose names differ in case are two folders.

#include "ingest/cardtake/GFDevice.h"
#include "ingest/listframe/ListFrame.h"

constexpr UINT WM_SHELL_CHANGE = WM_APP + 7;
// The view's context menu in the program's resources.
constexpr UINT IDR_FOLDER_MENU = 140;

class CLFFolderView : public CLFListView, public ILFFolderView {
    DECLARE_DYNCREATE(CLFFolderView)
public:
    CLFFolderView();

    // Fills the list: the devices, the stored folders, the stored selection
    // (a stored device row gives way to row 0).
    void OnInitialUpdate();
    // The selected user folder as entered, a device row's root, or empty.
    CString GetSelectedPath() const override;
    // Selects the row of that text, or appends the folder and selects it.
    void AddFolder(const CString& folder) override;
    // Writes the folders and the selection; nothing before the first fill.
    void SaveFolderList();
    // Scans the devices again; the selection keeps its text when it can,
    // else goes to row 0.
    void RefreshDevices();
    // Tells the frame when the selected user folder lies below `path`.
    void CheckSelectionRemoved(const CString& path);

    CGFDeviceManager& Devices() { return m_devices; }

    int OnCreate(LPCREATESTRUCT create);
    void OnSize(UINT type, int cx, int cy);
    void OnDestroy();
    void OnItemChanged(NMHDR* header, LRESULT* result);
    void OnContextMenu(CWnd* window, CPoint point);
    void OnDeleteFolder();
    void OnUpdateDeleteFolder(CCmdUI* cmd);
    LRESULT OnShellChange(WPARAM lists, LPARAM event);
    DECLARE_MESSAGE_MAP()

private:
    int SelectedRow() const;
    void SelectRow(int row);
    bool IsDeviceRow(int row) const;
    int InsertRow(int row, const CString& text, INT_PTR data);
    void PostFolderSelected();

    CGFDeviceManager m_devices;
    // Set by the first fill: a view that goes before it has nothing of the
    // user's to save, and must not write its empty list over the profile.
    bool m_bFilled { false };
};
