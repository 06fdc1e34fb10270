#pragma once
// The left pane of Serverlink's main frame: the connection tree, a skinned
// tree view made by the frame's splitter from its run-time class. Its
// nodes, messages and context menu come with the connection tree.

#include "makerlibs/vekgui/VekGuiViews.h"

#include <boost/shared_ptr.hpp>

class CQ7ConnDoc;

class CQ7cTreeView : public CVekGuiTreeView {
    DECLARE_DYNCREATE(CQ7cTreeView)
public:
    // The selected node's document, its kind (1 FTP, 2 SAN, 3 local
    // folder, 0 none) and its path ID (0 without a selected node). The
    // tree has no nodes yet, so nothing is selected.
    virtual boost::shared_ptr<CQ7ConnDoc> GetSelectedDoc() const { return {}; }
    virtual int GetSelectedKind() const { return 0; }
    virtual DWORD GetSelectedPathId() const { return 0; }
};
