#pragma once
// The left pane of Serverlink's main frame: the connection tree, a skinned
// tree view made by the frame's splitter from its run-time class. Its
// nodes, messages and context menu come with the connection tree.

#include "makerlibs/vekgui/VekGuiViews.h"

class CQ7cTreeView : public CVekGuiTreeView {
    DECLARE_DYNCREATE(CQ7cTreeView)
};
