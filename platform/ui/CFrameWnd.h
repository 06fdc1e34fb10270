#pragma once
// MFC's frame window, as the programs use it: a child frame inside a
// dialog whose client area is one window with the id AFX_IDW_PANE_FIRST
// (a view or a splitter of views), laid over the whole client area.
//
// Frames live on the heap: the object deletes itself after its window's
// last message (PostNcDestroy), as MFC's does, and a Create that fails
// leaves no frame behind either (the object is gone).

#include "platform/ui/Accelerators.h"
#include "platform/ui/CWnd.h"

class CView;

// The id of a frame's client window (and of a static splitter's first pane).
constexpr UINT AFX_IDW_PANE_FIRST = 0xE900;
constexpr UINT AFX_IDW_PANE_LAST = 0xE9FF;

// What a frame passes on to the views it makes.
struct CCreateContext {
    const CRuntimeClass* m_pNewViewClass { nullptr };
    CView* m_pLastView { nullptr };
    class CFrameWnd* m_pCurrentFrame { nullptr };
};

class CFrameWnd : public CWnd {
    DECLARE_DYNCREATE(CFrameWnd)
public:
    CFrameWnd() = default;
    ~CFrameWnd() override;

    // A null class is the framework's; a menu named for a child frame is
    // loaded (from AfxGetResourceHandle) and its handle is only the child
    // id, as for any child window. The frame takes WS_EX_CLIENTEDGE besides
    // `exStyle`; the context goes to OnCreateClient.
    virtual BOOL Create(LPCWSTR className, LPCWSTR windowName, DWORD style, const RECT& rect, CWnd* parent = nullptr,
        LPCWSTR menuName = nullptr, DWORD exStyle = 0, CCreateContext* context = nullptr);

    // WM_CREATE: the default handling, then OnCreateClient with the
    // creation context and a first RecalcLayout; -1 when the client fails.
    int OnCreate(LPCREATESTRUCT create);
    // Makes the context's view class (when it names one) as the client.
    virtual BOOL OnCreateClient(LPCREATESTRUCT create, CCreateContext* context);
    // A view of the context's class, a child with the id; null on failure.
    CWnd* CreateView(CCreateContext* context, UINT id = AFX_IDW_PANE_FIRST);
    // The client window over the whole client area.
    virtual void RecalcLayout(BOOL notify = TRUE);

    void OnSize(UINT type, int cx, int cy);
    void PostNcDestroy() override;

    // The view commands go to first; null for none, and null once that
    // view's window is gone.
    void SetActiveView(CView* view);
    CView* GetActiveView() const;
    // The frame's accelerators (m_hAccelTable) take a key meant for the
    // frame or any window inside it before that window sees it.
    // Before the command goes, its update handler runs; a command it
    // disables is dropped (the key is taken all the same).
    BOOL PreTranslateMessage(MSG* msg) override;
    // A menu's or an accelerator's command (and its update) goes to the
    // active view first, then to the frame's own handlers.
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    // A pop-up about to show has its items updated by the handlers.
    LRESULT OnInitMenuPopup(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()

protected:
    // The menu Create loaded, destroyed with the frame.
    HMENU m_hMenuDefault { nullptr };
    // The frame's accelerators, destroyed with the frame; none by default.
    HACCEL m_hAccelTable { nullptr };
    // Create adds WS_EX_CLIENTEDGE while this is set.
    bool m_bClientEdge { true };
    HWND m_hWndActiveView { nullptr };

private:
    // Set when the object goes, while Create waits to know.
    bool* m_pDeleted { nullptr };
};

// The framework's class for frames, views and splitters: double clicks,
// the arrow cursor, the window colour as background.
LPCWSTR AfxFrameOrViewClassName();
