#pragma once
// The skinned dialog whose controls follow its size: each anchored control
// says how its two vertical and its two horizontal edges follow a change of
// the client area, every resize moves them all in one batch, and the window
// is never made smaller than it was when first shown.

#include "makerlibs/vekgui/VekGuiDialog.h"

#include <memory>
#include <vector>

// How an edge pair follows the change d of the client width or height (N
// and F the registered near and far edges; h(d) = d - d/2, q(d) = d - d/4,
// truncating toward zero). Any other value keeps the control's present
// edges on that axis.
enum AnchorMode : int {
    ANCHOR_KEEP = 0,           // N, F
    ANCHOR_STRETCH = 1,        // N, F + d
    ANCHOR_FAR = 2,            // far edge - size, F + d
    ANCHOR_HALF_NEAR = 3,      // N + h(d), F + d
    ANCHOR_HALF_GROW = 4,      // N, F + h(d)
    ANCHOR_HALF_MOVE = 5,      // N + h(d), F + h(d)
    ANCHOR_QUARTER_NEAR = 6,   // N + q(d), F + d
    ANCHOR_QUARTER_GROW = 7,   // N, F + q(d)
    ANCHOR_QUARTER_MOVE = 8,   // N + q(d), F + q(d)
    ANCHOR_QUARTER_GROW_2 = 9, // as 7
};

class CResizableDialog : public CVekGuiDialog {
public:
    // One anchored control: its modes, its distances to the reference
    // client edges and its rectangle (client coordinates) at registration.
    class CControlPosInfo {
    public:
        virtual ~CControlPosInfo() = default;

        int m_nID { 0 }; // 0 for an anchor registered by window
        int m_nVertMode { 0 };
        int m_nHorzMode { 0 };
        int m_nLeft { 0 };
        int m_nTop { 0 };
        int m_nRight { 0 };
        int m_nBottom { 0 };
        RECT m_rect {};
        CWnd* m_pWnd { nullptr };
    };

    // No parent; the skinned dialog style word 5.
    explicit CResizableDialog(UINT templateId);
    ~CResizableDialog() override;

    // The child control with that ID; one that names no child records
    // nothing. Vertical mode first.
    void AddAnchor(int id, int vertMode, int horzMode);
    // A child window that stretches both ways; none registers nothing.
    void AddAnchor(CWnd* wnd);

    // The base's, then the window's size becomes the minimum size.
    BOOL OnInitDialog() override;

    int GetMinWidth() const { return m_nMinWidth; }
    int GetMinHeight() const { return m_nMinHeight; }
    size_t AnchorCount() const { return m_anchors.size(); }

    void OnSize(UINT type, int cx, int cy);
    void OnGetMinMaxInfo(MINMAXINFO* info);
    DECLARE_MESSAGE_MAP()

private:
    void Register(std::unique_ptr<CControlPosInfo> info, HWND control);

    std::vector<std::unique_ptr<CControlPosInfo>> m_anchors;
    int m_nMinWidth { 0 };
    int m_nMinHeight { 0 };
    RECT m_rcReference {};
};

// The child's window rectangle in the parent's client coordinates.
RECT ChildRectInClient(HWND child, HWND parent);

// The edges (near, far) of one axis after a change of `delta`: `registered`
// and `current` are the registered and present edges, `currentSize` the
// size mode 2 keeps.
struct AnchorEdges {
    int nearEdge;
    int farEdge;
};
AnchorEdges AnchorAxis(int mode, int delta, AnchorEdges registered, AnchorEdges current, int keptSize);
