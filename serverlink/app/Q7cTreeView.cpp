#include "serverlink/app/Q7cTreeView.h"

IMPLEMENT_DYNCREATE(CQ7cTreeView, CVekGuiTreeView)
