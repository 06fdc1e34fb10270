#pragma once
// The list frame: the child window that fills most of an ingest program's
// main dialog, split into three views: the folder view on the left, and on
// the right the contents view above the metadata view. The inner splitter
// keeps the metadata pane's height while the frame is resized and can hide
// the pane. The frame keeps the layout in the settings ("Profiles"), routes
// the view commands of the menus and of its accelerators, and moves the
// keyboard focus around its ring of four windows (the folder list, the
// contents tab strip, the contents list, the metadata list), handing it to
// the dialog (WM_NEXTDLGCTL) at either end.
//
// The views are the programs' own, derived from the bases in LFListView.h;
// the frame reaches what they do beyond the bases through the interfaces
// below, when a view has them.

#include "ingest/listframe/LFListView.h"
#include "ingest/listframe/SplitterWndEx.h"
#include "platform/ui/CmdUI.h"

#include <array>
#include <functional>

constexpr UINT WM_FOLDER_SELECTED = WM_APP + 1;
constexpr UINT WM_GET_LIST_FRAME = WM_APP + 2;
constexpr UINT WM_CONTENTS_CHANGED = WM_APP + 3;
constexpr UINT WM_UPDATE_CONTROLS = WM_APP + 4;
constexpr UINT WM_RELAYOUT_VIEWS = WM_APP + 14;

// The frame's commands.
constexpr UINT ID_LF_ADD_FOLDER = 32828;
constexpr UINT ID_LF_DELETE_FOLDER = 32829;
constexpr UINT ID_LF_DETAIL_VIEW = 32835;
constexpr UINT ID_LF_LIST_VIEW = 32836;
constexpr UINT ID_LF_METADATA_VIEW = 32837;
constexpr UINT ID_LF_REFRESH = 32838;
constexpr UINT ID_LF_HIDE_METADATA_VIEW = 32840;
constexpr UINT ID_LF_PLAY = 32844;
constexpr UINT ID_LF_SELECT_ALL = 32847;
constexpr UINT ID_LF_REFRESH_DEVICES = 32856;
constexpr UINT ID_LF_ICON_SIZE = 32872;
constexpr UINT ID_LF_NEXT_VIEW = 32906;
constexpr UINT ID_LF_PREVIOUS_VIEW = 32907;
// The frame's accelerator table in the program's resources.
constexpr UINT IDR_LIST_FRAME_ACCEL = 145;

// What the frame asks of the folder view.
class ILFFolderView {
public:
    virtual ~ILFFolderView() = default;
    virtual CString GetSelectedPath() const = 0;
    virtual void AddFolder(const CString& folder) = 0;
};

// What the frame asks of the contents view (a CLFTabListView, whose first
// tab is the playlists').
class ILFContentsView {
public:
    virtual ~ILFContentsView() = default;
    virtual void LoadFolder(const CString& folder) = 0;
    // The folder shown loaded again.
    virtual void Reload() = 0;
    // Report view or icon view, the items arranged and sorted again.
    virtual void SetReportView(bool report) = 0;
    virtual void ToggleThumbnailSize() = 0;
    virtual bool SmallThumbnails() const = 0;
    // The item data of the one selected item; false for none or several.
    virtual bool SingleSelectedItem(LPARAM& item) const = 0;
};

// What the frame asks of the metadata view.
class ILFMetadataView {
public:
    virtual ~ILFMetadataView() = default;
    // The item to show; `none` for nothing.
    virtual void SetItem(LPARAM item, bool none) = 0;
};

// What differs between the programs that use the frame.
struct CListFrameConfig {
    const CRuntimeClass* folderView { RUNTIME_CLASS(CLFListView) };
    const CRuntimeClass* contentsView { RUNTIME_CLASS(CLFTabListView) };
    const CRuntimeClass* metadataView { RUNTIME_CLASS(CLFListView) };
    // Whether the metadata pane may show while this contents tab is
    // selected; by default on every tab but the first (the playlists').
    std::function<bool(int tab)> metadataOnTab { [](int tab) { return tab != 0; } };
    // The folder picker of Add folder: true with the folder chosen.
    std::function<bool(CWnd* owner, CString& folder)> pickFolder;
};

class CListFrame : public CFrameWnd {
public:
    explicit CListFrame(CListFrameConfig config = {});

    // The frame as a tab-stop child of `parent` over `rect`, without a
    // client edge, in the skin control class.
    BOOL Create(const RECT& rect, CWnd* parent);

    BOOL OnCreateClient(LPCREATESTRUCT create, CCreateContext* context) override;
    // Places the panes after the settings (the main dialog calls it once
    // it has placed the frame).
    void LoadLayout();
    // Writes the panes' sizes and the metadata flag to the settings.
    void SaveLayout();
    // Hides or shows the metadata pane after the flag and the contents
    // tab; WM_UPDATE_CONTROLS goes to the main window on a change.
    void Relayout();

    bool MetadataVisible() const { return m_bMetadataVisible; }
    CSplitterWndEx& OuterSplitter() { return m_wndSplitter; }
    CSplitterWndEx& InnerSplitter() { return m_wndSplitter2; }
    CLFListView* FolderView() const { return m_pFolderView; }
    CLFTabListView* ContentsView() const { return m_pContentsView; }
    CLFListView* MetadataView() const { return m_pMetadataView; }
    // The window WM_UPDATE_CONTROLS and WM_NEXTDLGCTL go to: the
    // top-level window the frame lies in.
    HWND MainWindow() const;

    int OnCreate(LPCREATESTRUCT create);
    void OnDestroy();
    void OnSetFocus(CWnd* oldWnd);
    BOOL OnEraseBkgnd(CDC* dc);
    LRESULT OnFolderSelected(WPARAM, LPARAM);
    LRESULT OnContentsChanged(WPARAM, LPARAM);
    LRESULT OnRelayoutViews(WPARAM, LPARAM);
    void OnRefresh();
    void OnDetailView();
    void OnListView();
    void OnMetadataView();
    void OnHideMetadataView();
    void OnAddFolder();
    void OnRefreshDevices();
    void OnIconSize();
    void OnNextView();
    void OnPreviousView();
    void OnUpdateDetailView(CCmdUI* cmd);
    void OnUpdateListView(CCmdUI* cmd);
    void OnUpdateMetadataView(CCmdUI* cmd);
    void OnUpdateIconSize(CCmdUI* cmd);
    DECLARE_MESSAGE_MAP()

private:
    ILFContentsView* Contents() const;
    int ContentsTab() const;
    bool ReportView() const;
    void SetContentsView(bool report);
    // Focus to the next (+1) or previous (-1) window of the ring.
    void CycleFocus(int step);

    CSplitterWndEx m_wndSplitter;
    CSplitterWndEx m_wndSplitter2;
    std::array<HWND, 4> m_focusRing {};
    CLFListView* m_pFolderView { nullptr };
    CLFTabListView* m_pContentsView { nullptr };
    CLFListView* m_pMetadataView { nullptr };
    bool m_bMetadataVisible { true };
    CListFrameConfig m_config;
};

// The list frame of the thread's main window (WM_GET_LIST_FRAME), or null.
CListFrame* GetListFrame();
